#include "ParameterControl.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>

namespace orlenza::render
{
namespace
{
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> previous ((size_t) y.length() + 1), current (previous.size());

    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        current[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const auto substitution = previous[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[(size_t) j] = std::min ({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1, substitution });
        }
        std::swap (previous, current);
    }
    return previous.back();
}

juce::RangedAudioParameter& parameterFor (TzOrlenzaAudioProcessor& processor, const juce::String& id)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        return *parameter;

    throw ToolError ("unknown parameter \"" + id + "\" (did you mean \"" + nearestParameterId (id)
                     + "\"? --list-params shows them all)");
}

bool valueChanged (float requested, float actual, const juce::NormalisableRange<float>& range)
{
    // The round trip through the normalised value costs a few ulps even on the grid; only a
    // change well above that is the parameter's doing.
    return std::abs (requested - actual) > 1.0e-6f * (range.end - range.start);
}

std::unique_ptr<juce::XmlElement> readStateXml (const juce::File& file, juce::MemoryBlock& block, bool& isBinary)
{
    if (! file.existsAsFile())
        throw ToolError ("state file " + file.getFullPathName() + " does not exist");
    if (! file.loadFileAsData (block))
        throw ToolError ("cannot read state file " + file.getFullPathName());

    isBinary = block.getSize() >= 4 && std::memcmp (block.getData(), "VC2!", 4) == 0;

    if (isBinary)
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    return juce::parseXML (block.toString());
}
} // namespace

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
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();

    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        if (const auto distance = editDistance (id, parameter.id); distance < bestDistance)
        {
            bestDistance = distance;
            best = parameter.id;
        }
    }
    return best;
}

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

        double number = 0.0;
        if (! orlenza::parsePlainNumber (text, number))
            throw ToolError ("malformed value \"" + text + "\" for " + id + ": expected a number in plain units");

        const auto requested = (float) number;
        const auto actual = setPlainValue (processor, id, requested);
        const auto& range = parameter.getNormalisableRange();

        if (valueChanged (requested, actual, range))
            warnings << ("orlenza-render: warning: " + id + "=" + text + " became " + parameter.getCurrentValueAsText()
                         + " (range " + formatValue (range.start) + " to " + formatValue (range.end)
                         + ", step " + formatValue (range.interval) + ")\n").toStdString();
    }
}

void loadState (TzOrlenzaAudioProcessor& processor, const juce::File& file, std::ostream& warnings)
{
    juce::MemoryBlock block;
    bool isBinary = false;
    const auto xml = readStateXml (file, block, isBinary);
    const auto name = file.getFullPathName();

    if (xml == nullptr)
        throw ToolError ("state file " + name + (isBinary ? " is a damaged state block" : " is neither a state block nor XML"));

    const auto rootType = processor.parameters.state.getType().toString();
    if (! xml->getTagName().equalsIgnoreCase (rootType))
        throw ToolError ("state file " + name + " holds <" + xml->getTagName() + ">, not <" + rootType + ">");

    // Values are checked as --set checks them: a plain number, and a warning where the
    // parameter's range or step changes it.
    std::vector<std::pair<juce::String, double>> requested;
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (processor.parameters.getParameter (id) == nullptr)
        {
            warnings << ("orlenza-render: warning: state file names no parameter \"" + id + "\"; ignored\n").toStdString();
            continue;
        }

        if (! child->hasAttribute ("value"))
            continue;

        const auto text = child->getStringAttribute ("value");
        double number = 0.0;
        if (! orlenza::parsePlainNumber (text, number))
            throw ToolError ("state file " + name + ": malformed value \"" + text + "\" for " + id + ": expected a number in plain units");
        requested.emplace_back (id, number);
    }

    // Restore through the same entry point a host uses; XML text is wrapped the way a host
    // would have stored it.
    if (! isBinary)
    {
        block.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    }
    processor.setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& [id, number] : requested)
    {
        auto& parameter = parameterFor (processor, id);
        const auto& range = parameter.getNormalisableRange();
        if (valueChanged ((float) number, parameter.convertFrom0to1 (parameter.getValue()), range))
            warnings << ("orlenza-render: warning: state file " + name + ": " + id + "=" + formatValue ((float) number)
                         + " became " + parameter.getCurrentValueAsText() + " (range " + formatValue (range.start) + " to "
                         + formatValue (range.end) + ", step " + formatValue (range.interval) + ")\n").toStdString();
    }
}

void saveState (TzOrlenzaAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    writeFileSafely (file, [&] (juce::OutputStream& out)
                     { return out.write (block.getData(), block.getSize()); });
}

void listParameters (std::ostream& out)
{
    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        const auto limits = orlenza::rangeSpecOf (parameter.kind);
        auto range = formatValue (limits.minimum) + " to " + formatValue (limits.maximum) + ", step " + formatValue (limits.step);
        if (! juce::exactlyEqual (limits.skew, 1.0f))
            range << ", skew " << formatValue (limits.skew);

        out << std::left << std::setw (20) << parameter.id.toStdString() << std::setw (24) << parameter.name.toStdString()
            << std::setw (34) << range.toStdString() << "default " << formatValue (parameter.defaultValue).toStdString() << "\n";
    }
}

juce::String formatValue (float value)
{
    char text[32];
    for (int decimals = 0; decimals <= 9; ++decimals)
    {
        std::snprintf (text, sizeof (text), "%.*f", decimals, (double) value);
        if (juce::exactlyEqual (std::strtof (text, nullptr), value))
            break;
    }
    return text;
}
} // namespace orlenza::render
