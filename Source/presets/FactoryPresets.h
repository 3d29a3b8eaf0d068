#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

class TzOrlenzaAudioProcessor;

namespace orlenza
{
/** A factory preset: a short id (its file name, e.g. "vocal-presence"), the label hosts show,
    one line about it, and the parameters it sets in their own units. Every parameter it does
    not name stays at its default. */
struct FactoryPreset
{
    juce::String id, label, about;
    std::vector<std::pair<juce::String, float>> values;
};

/** Reads a preset's text: "key = value" lines, '#' comments. The keys are "label", "about" and
    parameter ids; each value must lie on its parameter's range and step. */
juce::Result parseFactoryPreset (const juce::String& id, const juce::String& text, FactoryPreset& preset);

/** The presets built into the program, in the order of their ids. Their texts are checked when
    the program is built, so reading them here cannot fail. */
const std::vector<FactoryPreset>& factoryPresets();

/** The preset with this id, or nullptr. */
const FactoryPreset* findFactoryPreset (const juce::String& id);

/** Puts every parameter at its default, then at the preset's values, as a host would set them. */
void applyFactoryPreset (TzOrlenzaAudioProcessor& processor, const FactoryPreset& preset);

/** The texts behind factoryPresets(), one per file of the preset folder (generated at build time). */
struct FactoryPresetText
{
    const char* id;
    const char* text;
};
extern const std::vector<FactoryPresetText> factoryPresetTexts;
} // namespace orlenza
