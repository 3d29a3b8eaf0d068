/*
 * Turns preset texts of "key = value" lines into FactoryPreset records and applies them to a
 * processor. Parsing checks every key against the parameter catalogue and every value against that
 * parameter's range and step, failing with a message that names the line. factoryPresets parses
 * the built-in texts once, keeps only those that parse and sorts them by id. findFactoryPreset
 * looks one up by id, and applyFactoryPreset sets every catalogued parameter, using its default
 * where the preset gives no value.
 */
#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace orlenza
{
namespace
{
const ParameterInfo* findParameter (const juce::String& id)
{
    for (const auto& parameter : parameterCatalogue)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

/** The value must be one the parameter holds as it is: inside the range and on its step. */
bool isLegalValue (const ParameterInfo& parameter, float value)
{
    const auto spec = rangeSpecOf (parameter.kind);
    if (value < spec.minimum || value > spec.maximum)
        return false;

    // Steps such as 0.01 are not exact in binary: on the grid means within rounding of it.
    const juce::NormalisableRange<float> range (spec.minimum, spec.maximum, spec.step, spec.skew);
    // The tolerance scales with the span, so with range 0 to 10 and step 0.5 it is 1e-5: 2.5
    // passes, while 2.6 snaps to 2.5, differs by 0.1 and fails.
    return std::abs (range.snapToLegalValue (value) - value) <= 1.0e-6f * (spec.maximum - spec.minimum);
}
} // namespace

juce::Result parseFactoryPreset (const juce::String& id, const juce::String& text, FactoryPreset& preset)
{
    // The preset is cleared first, so a failed parse leaves no values or label from an earlier
    // use, though the id is still set.
    preset = {};
    preset.id = id;

    if (id.isEmpty() || ! id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-"))
        return juce::Result::fail ("preset id \"" + id + "\" must be lower-case letters, digits and '-'");

    juce::StringArray seen;
    const auto lines = juce::StringArray::fromLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        // A '#' starts a comment anywhere on a line, so a value can never contain '#'.
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        const auto where = id + ", line " + juce::String (i + 1) + ": ";
        const auto equals = line.indexOfChar ('=');
        // This rejects a line with no '=' (index -1) and a line starting with '=' (an empty key).
        if (equals <= 0)
            return juce::Result::fail (where + "expected key = value");

        const auto key = line.substring (0, equals).trim();
        const auto value = line.substring (equals + 1).trim();

        // The duplicate check runs before the key is looked at, so label and about may each appear
        // only once, just like parameters.
        if (seen.contains (key))
            return juce::Result::fail (where + "\"" + key + "\" given twice");
        seen.add (key);

        if (key == "label")
        {
            // Labels end up in quoted strings of host files: keep them to plain printable text.
            if (value.isEmpty() || value.containsAnyOf ("\"\\<>&") || value.length() > 40)
                return juce::Result::fail (where + "the label must be 1 to 40 characters without quotes, '\\', '<', '>' or '&'");
            preset.label = value;
            continue;
        }

        if (key == "about")
        {
            if (value.containsAnyOf ("\"\\<>&"))
                return juce::Result::fail (where + "the description must not contain quotes, '\\', '<', '>' or '&'");
            preset.about = value;
            continue;
        }

        const auto* parameter = findParameter (key);
        if (parameter == nullptr)
            return juce::Result::fail (where + "no parameter \"" + key + "\"");

        double parsed = 0.0;
        if (! parsePlainNumber (value, parsed))
            return juce::Result::fail (where + "\"" + value + "\" is not a number");
        // The value is narrowed to float before the check, so the value checked is exactly the
        // value stored.
        const auto number = (float) parsed;

        if (! isLegalValue (*parameter, number))
        {
            const auto spec = rangeSpecOf (parameter->kind);
            return juce::Result::fail (where + key + " = " + value + " is not a value of the parameter (" + juce::String (spec.minimum)
                                       + " to " + juce::String (spec.maximum) + ", step " + juce::String (spec.step) + ")");
        }

        preset.values.emplace_back (key, number);
    }

    // Only the label is required; a preset with no parameter lines is valid and applies all
    // defaults.
    if (preset.label.isEmpty())
        return juce::Result::fail (id + ": no label");

    return juce::Result::ok();
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // The list is built on the first call only. Texts that fail to parse are dropped in release
    // builds, and sorting by id makes the order independent of the text table.
    static const std::vector<FactoryPreset> presets = []
    {
        std::vector<FactoryPreset> result;
        for (const auto& text : factoryPresetTexts)
        {
            FactoryPreset preset;
            const auto parsed = parseFactoryPreset (text.id, juce::String::fromUTF8 (text.text), preset);
            jassertquiet (parsed.wasOk());
            if (parsed.wasOk())
                result.push_back (std::move (preset));
        }
        std::sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.id < b.id; });
        return result;
    }();
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& id)
{
    for (const auto& preset : factoryPresets())
        if (preset.id == id)
            return &preset;
    return nullptr;
}

void applyFactoryPreset (TzOrlenzaAudioProcessor& processor, const FactoryPreset& preset)
{
    // Every catalogued parameter is written, not just those in the preset, so applying a preset
    // also undoes earlier changes to the other parameters.
    for (const auto& info : parameterCatalogue)
    {
        auto* parameter = processor.parameters.getParameter (info.id);
        float value = info.defaultValue;

        for (const auto& [id, presetValue] : preset.values)
            if (id == info.id)
                value = presetValue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}
} // namespace orlenza
