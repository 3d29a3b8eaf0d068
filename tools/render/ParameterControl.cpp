/*
 * Turns parameter text from the command line or a state file into processor parameter values, and
 * prints parameters and values for people to read. Each value passes through readValueText, which
 * uses the parameter's catalogue entry and accepts plain numbers, unit suffixes, choice names and
 * on/off. The value is then set on the hosted parameter, and warnSnapped reports it whenever the
 * hosted range or step moved it. loadState rewrites the state XML's values as plain numbers,
 * restores the state as a host would, and then makes the same comparison. Unknown ids throw
 * ToolError with the nearest catalogue id by edit distance.
 */
#include "ParameterControl.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "PluginProcessor.h"
#include "presets/PresetFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orlenza::render
{
namespace
{
// Case-insensitive edit distance that keeps only two rows of the table; for example, "gain"
// against "gian" costs 2, because a swap counts as two substitutions.
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    // A row holds, for each prefix of y, the cost of turning the part of x read so far into it; it
    // has y.length()+1 columns.
    std::vector<int> previous ((size_t) y.length() + 1), current (previous.size());

    // Turning an empty prefix of x into j characters of y takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        // Turning i characters of x into an empty prefix of y takes i deletions.
        current[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const auto substitution = previous[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[(size_t) j] = std::min ({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1, substitution });
        }
        // After the swap, previous holds the finished row, so previous.back() is the answer. An
        // empty x skips this loop and yields y.length().
        std::swap (previous, current);
    }
    return previous.back();
}

// Looks the id up among the processor's parameters, but the suggestion comes from the catalogue's
// ids.
juce::RangedAudioParameter& parameterFor (TzOrlenzaAudioProcessor& processor, const juce::String& id)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        return *parameter;

    throw ToolError ("unknown parameter \"" + id + "\" (did you mean \"" + nearestParameterId (id)
                     + "\"? --list-params shows them all)");
}

/** The warning for a value the parameter's range or step changed: what was asked, what it became. */
void warnSnapped (std::ostream& warnings, const juce::String& where, const juce::String& asked, const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // Reports the value the parameter actually holds after its own snapping, not the value that
    // was asked for.
    const auto value = range.convertFrom0to1 (parameter.getValue());
    // The "switches the band off" note applies only to ids containing "FilterFreq" whose resulting
    // value is below bandOffBelowHz.
    const bool bandOff = parameter.getParameterID().contains ("FilterFreq") && value < orlenza::bandOffBelowHz;
    warnings << ("orlenza-render: warning: " + where + asked + " became " + parameter.getCurrentValueAsText()
                 + (bandOff ? ", which switches the band off" : "") + " (range "
                 + formatValue (range.start) + " to " + formatValue (range.end) + ", step " + formatValue (range.interval) + ")\n")
                    .toStdString();
}

// The tolerance scales with the span of the range: for a 20 to 20000 range it is about 0.02, so
// rounding error is not reported as a change.
bool valueChanged (float requested, float actual, const juce::NormalisableRange<float>& range)
{
    // The round trip through the normalised value costs a few ulps even on the grid; only a
    // change well above that is the parameter's doing.
    return std::abs (requested - actual) > 1.0e-6f * (range.end - range.start);
}

/** The state file's contents as the plug-in's state XML: a binary state block (as a host or
    --save-state stores it), its XML text, a .vstpreset or an LV2 preset (.ttl). */
std::unique_ptr<juce::XmlElement> readStateXml (const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        throw ToolError ("state file " + name + " does not exist");

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        throw ToolError ("cannot read state file " + name);

    // Checks the length first, so a file shorter than the magic is never compared past its end.
    const auto startsWith = [&] (const char* magic)
    { return block.getSize() >= std::strlen (magic) && std::memcmp (block.getData(), magic, std::strlen (magic)) == 0; };

    juce::String form = "state block";
    // A VST3 preset is recognised by its content; an LV2 preset by its extension, or by text that
    // starts with "@prefix" once leading whitespace is skipped.
    if (startsWith ("VST3"))
    {
        juce::MemoryBlock componentState;
        if (const auto result = orlenza::readVst3PresetFile (block, componentState); result.failed())
            throw ToolError ("state file " + name + " " + result.getErrorMessage());
        // Replacing the block with the inner state lets the "VC2!" check below handle all three
        // forms the same way.
        block = componentState;
        form = "VST3 preset";
    }
    else if (file.hasFileExtension ("ttl") || block.toString().trimStart().startsWith ("@prefix"))
    {
        juce::MemoryBlock state;
        if (const auto result = orlenza::readLv2PresetState (block.toString(), state); result.failed())
            throw ToolError ("state file " + name + " " + result.getErrorMessage());
        block = state;
        form = "LV2 preset";
    }

    // The plug-in's block (also inside the presets): "VC2!", a size, the XML text. A VST3 host
    // may have appended its own data after it; the size leaves that out.
    if (block.getSize() >= 4 && std::memcmp (block.getData(), "VC2!", 4) == 0)
    {
        // getXmlFromBinary returns nothing when the framed data does not parse, and that case is
        // reported as damaged.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            return xml;
        throw ToolError ("state file " + name + " holds a damaged " + form);
    }
    // Only a bare file may hold XML text; a preset whose inner block lacks the "VC2!" frame is
    // rejected here.
    if (form != "state block")
        throw ToolError ("state file " + name + " is a " + form + " that holds no Orlenza state block");

    if (auto xml = juce::parseXML (block.toString()))
        return xml;
    throw ToolError ("state file " + name + " is neither a state block nor XML, a .vstpreset or an LV2 preset (.ttl)");
}

// Linear search of the catalogue, with the same message as parameterFor, so either lookup reports
// an unknown id the same way.
const orlenza::ParameterInfo& catalogueEntryFor (const juce::String& id)
{
    for (const auto& parameter : orlenza::parameterCatalogue)
        if (parameter.id == id)
            return parameter;
    throw ToolError ("unknown parameter \"" + id + "\" (did you mean \"" + nearestParameterId (id)
                     + "\"? --list-params shows them all)");
}

// Empty when choiceNamesOf gives no list; otherwise holds exactly numChoiceNames names, in index
// order.
juce::StringArray choiceNames (const orlenza::ParameterInfo& parameter)
{
    juce::StringArray names;
    if (const auto* list = orlenza::choiceNamesOf (parameter))
        for (int i = 0; i < orlenza::numChoiceNames; ++i)
            names.add (list[i]);
    return names;
}

/** What a value for `parameter` may look like, for error messages. */
juce::String expectedForm (const orlenza::ParameterInfo& parameter)
{
    const juce::String unit = orlenza::unitOf (parameter.kind);
    switch (parameter.kind)
    {
        case orlenza::RangeKind::Switch:       return "0 or 1 (off or on)";
        case orlenza::RangeKind::BandSelector: return "a band index from 0 to 3";
        case orlenza::RangeKind::ModeSelector: return "0 to 4 or a name: " + choiceNames (parameter).joinIntoString (", ");
        case orlenza::RangeKind::Frequency:    return "a frequency in Hz, e.g. 250, 250Hz, 1.5k or 1.5kHz, or off";
        case orlenza::RangeKind::Quality:      return "a plain number, e.g. 0.7";
        case orlenza::RangeKind::Gain:
        case orlenza::RangeKind::Drive:
        case orlenza::RangeKind::Pan:
        case orlenza::RangeKind::Percent:      break;
    }
    // For kinds that leave the switch: with a unit U this reads "a number in U, e.g. 3 or 3U".
    return "a number in " + unit + ", e.g. 3 or 3" + unit;
}

struct UnitSuffix
{
    const char* text; // as typed, case aside
    const char* unit; // the unit it measures in
    double factor;    // to that unit's plain value
};

// Longer suffixes first, so that "kHz" is not read as "k" followed by junk.
constexpr UnitSuffix unitSuffixes[] { { "khz", "Hz", 1000.0 }, { "hz", "Hz", 1.0 }, { "k", "Hz", 1000.0 },
                                      { "db", "dB", 1.0 },     { "%", "%", 1.0 },    { "ms", "ms", 1.0 },
                                      { "s", "s", 1.0 } };

/** The plain value `text` gives `parameter`: a number in its own units, optionally followed by
    that unit, or a name where the editor shows one. Throws ToolError, prefixed by `where`. */
double readValueText (const orlenza::ParameterInfo& parameter, const juce::String& text, const juce::String& where)
{
    const auto trimmed = text.trim();
    const auto& id = parameter.id;

    double number = 0.0;
    // A plain number is tried first, so a choice parameter given "2" gets 2 directly; the
    // parameter's own range limits it later.
    if (orlenza::parsePlainNumber (trimmed, number))
        return number;

    // A parameter with names accepts a non-number only as one of them, matched without case and
    // returned as its index; units and on/off are never tried for it.
    if (const auto names = choiceNames (parameter); ! names.isEmpty())
    {
        for (int i = 0; i < names.size(); ++i)
            if (trimmed.equalsIgnoreCase (names[i]))
                return i;
        throw ToolError (where + "unknown value \"" + text + "\" for " + id + " (did you mean \"" + nearestOf (trimmed, names)
                         + "\"?): expected " + expectedForm (parameter));
    }

    // on and off are words only for switches; for other kinds they fall through to the suffix
    // search and are reported as malformed.
    if (parameter.kind == orlenza::RangeKind::Switch && (trimmed.equalsIgnoreCase ("on") || trimmed.equalsIgnoreCase ("off")))
        return trimmed.equalsIgnoreCase ("on") ? 1.0 : 0.0;

    // "off" picks the bottom of the frequency range, which valuesNote describes as the band being
    // off.
    if (parameter.kind == orlenza::RangeKind::Frequency && trimmed.equalsIgnoreCase ("off"))
        return orlenza::rangeSpecOf (parameter.kind).minimum;

    // The first suffix the text ends with decides. "khz" must come before "hz" and "ms" before
    // "s": otherwise "1.5kHz" would leave "1.5k" and "10ms" would leave "10m", neither would
    // parse, and the break would report the value as malformed.
    for (const auto& suffix : unitSuffixes)
    {
        if (! trimmed.endsWithIgnoreCase (suffix.text))
            continue;
        // A space before the unit is allowed: in "3 dB" the "3 " left over is trimmed to "3".
        if (! orlenza::parsePlainNumber (trimmed.dropLastCharacters ((int) std::strlen (suffix.text)).trimEnd(), number))
            break;

        const juce::String unit = orlenza::unitOf (parameter.kind);
        if (unit != suffix.unit)
            throw ToolError (where + "value \"" + text + "\" for " + id + " is in " + suffix.unit + ", but " + id + " takes "
                             + expectedForm (parameter));
        // For example, "1.5k" gives 1.5 × 1000 = 1500 Hz.
        return number * suffix.factor;
    }

    throw ToolError (where + "malformed value \"" + text + "\" for " + id + ": expected " + expectedForm (parameter));
}

juce::String rangeText (const orlenza::ParameterInfo& parameter)
{
    const auto limits = orlenza::rangeSpecOf (parameter.kind);
    const juce::String unit = orlenza::unitOf (parameter.kind);
    // Built from the catalogue's range spec, not from the hosted parameter's range.
    auto text = formatValue (limits.minimum) + " to " + formatValue (limits.maximum) + (unit.isEmpty() ? "" : " " + unit)
                + ", step " + formatValue (limits.step);
    // The skew is shown only when it is not exactly 1.
    if (! juce::exactlyEqual (limits.skew, 1.0f))
        text << ", skew " << formatValue (limits.skew);
    return text;
}

/** What the values mean where a number alone does not say it. */
juce::String valuesNote (const orlenza::ParameterInfo& parameter)
{
    // Each name is prefixed with its index, for example "0 first, 1 second".
    juce::StringArray names = choiceNames (parameter);
    for (int i = 0; i < names.size(); ++i)
        names.set (i, juce::String (i) + " " + names[i]);

    switch (parameter.kind)
    {
        case orlenza::RangeKind::Switch:       return "0 off, 1 on";
        case orlenza::RangeKind::BandSelector: return "the band the editor shows: its buttons 1 to 4";
        case orlenza::RangeKind::ModeSelector: return names.joinIntoString (", ");
        case orlenza::RangeKind::Frequency:    return formatValue (orlenza::rangeSpecOf (parameter.kind).minimum) + " Hz: the band is off";
        case orlenza::RangeKind::Quality:
        case orlenza::RangeKind::Gain:
        case orlenza::RangeKind::Drive:
        case orlenza::RangeKind::Pan:
        case orlenza::RangeKind::Percent:      break;
    }
    return {};
}
} // namespace

// Keeps the first candidate with the smallest distance, because the comparison is strict; an empty
// candidate list gives an empty string.
juce::String nearestOf (const juce::String& text, const juce::StringArray& candidates)
{
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& candidate : candidates)
        if (const auto distance = editDistance (text, candidate); distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    return best;
}

juce::String nearestParameterId (const juce::String& id)
{
    juce::StringArray ids;
    for (const auto& parameter : orlenza::parameterCatalogue)
        ids.add (parameter.id);
    return nearestOf (id, ids);
}

// Converts the plain value to the normalised range, sets it with host notification, and reads back
// the plain value left after the parameter's own snapping; callers compare that value against what
// they asked for.
float setPlainValue (TzOrlenzaAudioProcessor& processor, const juce::String& id, float value)
{
    auto& parameter = parameterFor (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    return parameter.convertFrom0to1 (parameter.getValue());
}

void applySettings (TzOrlenzaAudioProcessor& processor,
                    const std::vector<std::pair<juce::String, juce::String>>& settings,
                    std::ostream& warnings)
{
    for (const auto& [id, text] : settings)
    {
        auto& parameter = parameterFor (processor, id);
        // Parses with the catalogue entry; the empty prefix means messages name no file.
        const auto requested = (float) readValueText (catalogueEntryFor (id), text, {});
        const auto actual = setPlainValue (processor, id, requested);
        const auto& range = parameter.getNormalisableRange();

        if (valueChanged (requested, actual, range))
            warnSnapped (warnings, {}, id + "=" + text, parameter);
    }
}

void loadState (TzOrlenzaAudioProcessor& processor, const juce::File& file, std::ostream& warnings)
{
    const auto xml = readStateXml (file);
    const auto name = file.getFullPathName();

    // The root tag must match the type of the processor's state tree, ignoring case.
    const auto rootType = processor.parameters.state.getType().toString();
    if (! xml->getTagName().equalsIgnoreCase (rootType))
        throw ToolError ("state file " + name + " holds <" + xml->getTagName() + ">, not <" + rootType + ">");

    // Values are checked and read as --set reads them (a word where the editor shows one, a
    // unit), and written back as plain numbers for the processor; a warning follows where the
    // parameter's range or step changes one.
    std::vector<std::pair<juce::String, double>> requested;
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (processor.parameters.getParameter (id) == nullptr)
        {
            warnings << ("orlenza-render: warning: state file names no parameter \"" + id + "\"; ignored\n").toStdString();
            continue;
        }

        // A child without a value attribute is passed on unchanged and is not checked afterwards.
        if (! child->hasAttribute ("value"))
            continue;

        const auto number = readValueText (catalogueEntryFor (id), child->getStringAttribute ("value"), "state file " + name + ": ");
        // Writes the parsed number back in place, so the processor receives, say, 1500 rather than
        // "1.5k", and a name rather than its index.
        child->setAttribute ("value", number);
        requested.emplace_back (id, number);
    }

    // Restored through the same entry point a host uses, as a host would have stored it.
    juce::MemoryBlock block;
    // Builds the same "VC2!"-framed block that readStateXml unpacks, and restores it through
    // setStateInformation.
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // Compares only after the whole state is restored, so each warning reflects the final value.
    for (const auto& [id, number] : requested)
    {
        auto& parameter = parameterFor (processor, id);
        const auto& range = parameter.getNormalisableRange();
        if (valueChanged ((float) number, parameter.convertFrom0to1 (parameter.getValue()), range))
            warnSnapped (warnings, "state file " + name + ": ", id + "=" + formatValue ((float) number), parameter);
    }
}

void saveState (TzOrlenzaAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Goes through writeFileSafely, so an existing file is replaced only after the whole block is
    // written; a failed write returns false, which leaves the file as it was.
    writeFileSafely (file, [&] (juce::OutputStream& out)
                     { return out.write (block.getData(), block.getSize()); });
}

juce::String describeValue (const orlenza::ParameterInfo& parameter, float value)
{
    const auto number = formatAtStep (value, orlenza::rangeSpecOf (parameter.kind).step);
    const juce::String unit = orlenza::unitOf (parameter.kind);
    const auto names = choiceNames (parameter);
    // Truncated toward zero. For a band selector it is shown one-based, so a value of 2 reads "2
    // (band 3)".
    const auto index = (int) value;

    switch (parameter.kind)
    {
        // Values from 0.5 upward read as on.
        case orlenza::RangeKind::Switch:       return number + (value >= 0.5f ? " (on)" : " (off)");
        case orlenza::RangeKind::BandSelector: return number + " (band " + juce::String (index + 1) + ")";
        case orlenza::RangeKind::ModeSelector: return number + " (" + names[juce::jlimit (0, names.size() - 1, index)] + ")";
        case orlenza::RangeKind::Frequency:    return number + " Hz" + (value < orlenza::bandOffBelowHz ? " (off)" : "");
        case orlenza::RangeKind::Quality:
        case orlenza::RangeKind::Gain:
        case orlenza::RangeKind::Drive:
        case orlenza::RangeKind::Pan:
        case orlenza::RangeKind::Percent:      break;
    }
    return unit.isEmpty() ? number : number + " " + unit;
}

void listParameters (std::ostream& out)
{
    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        // Fixed column widths of 20, 24, 38 and 22; trimEnd drops the padding when the note is
        // empty.
        const auto line = parameter.id.paddedRight (' ', 20) + parameter.name.paddedRight (' ', 24)
                          + rangeText (parameter).paddedRight (' ', 38)
                          + ("default " + describeValue (parameter, parameter.defaultValue)).paddedRight (' ', 22)
                          + valuesNote (parameter);
        out << line.trimEnd() << "\n";
    }
}

void showSettings (TzOrlenzaAudioProcessor& processor, std::ostream& out)
{
    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        // Walks the catalogue and reads each hosted value, so a catalogue id missing from the
        // processor throws here.
        auto& hosted = parameterFor (processor, parameter.id);
        out << parameter.id.paddedRight (' ', 20) + parameter.name.paddedRight (' ', 24)
                   + describeValue (parameter, hosted.convertFrom0to1 (hosted.getValue()))
            << "\n";
    }
}

juce::String formatAtStep (float value, float step)
{
    // Rounded to the decimals the step has, trailing zeros dropped: a value on the grid reads as
    // the step's multiple ("1.3", not the 1.2999992 the float holds).
    const auto stepText = formatValue (step);
    const auto point = stepText.indexOfChar ('.');
    // A zero, negative or NaN step has no decimals to follow, so the value is printed at its
    // shortest exact form instead.
    if (! (step > 0.0f))
        return formatValue (value);
    const auto decimals = point >= 0 ? stepText.length() - point - 1 : 0;

    char text[48];
    std::snprintf (text, sizeof (text), "%.*f", decimals, (double) value);
    juce::String result (text);
    // Zeros are trimmed only after a decimal point, so "10" stays "10" while "2.0" becomes "2".
    if (result.containsChar ('.'))
        result = result.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A small negative value rounded to no decimals prints as "-0", which is shown as "0".
    return result == "-0" ? juce::String ("0") : result;
}

juce::String formatValue (float value)
{
    char text[32];
    // Uses the fewest decimals, from 0 to 9, whose text reads back to exactly the same float; for
    // example, 0.25f needs two. If none of these match, the nine-decimal text is kept.
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        std::snprintf (text, sizeof (text), "%.*f", decimals, (double) value);
        if (juce::exactlyEqual (std::strtof (text, nullptr), value))
            break;
    }
    return text;
}
} // namespace orlenza::render
