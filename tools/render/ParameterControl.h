#pragma once

#include <juce_core/juce_core.h>
#include <ostream>
#include <utility>
#include <vector>

class TzOrlenzaAudioProcessor;

namespace orlenza::render
{
/** The catalogue id closest to a mistyped one (edit distance, ignoring case). */
juce::String nearestParameterId (const juce::String& id);

/** The candidate closest to `text` in edit distance, case aside. */
juce::String nearestOf (const juce::String& text, const juce::StringArray& candidates);

/** Sets a parameter from a plain value, as a host would. Returns the value the parameter
    actually took after snapping and clamping. Throws ToolError for an unknown id. */
float setPlainValue (TzOrlenzaAudioProcessor& processor, const juce::String& id, float value);

/** Applies "--set id=value" pairs in order. A value is a number in the parameter's units,
    optionally followed by the unit (dB, Hz, k or kHz, %), a colour or compressor type name, on or
    off for a switch, or off for a band frequency. Values that snapping or clamping changed are
    reported on `warnings`. Throws ToolError for an unknown id or a value it cannot read. */
void applySettings (TzOrlenzaAudioProcessor& processor,
                    const std::vector<std::pair<juce::String, juce::String>>& settings,
                    std::ostream& warnings);

/** Restores a state file: the binary block written by getStateInformation, its XML text, a
    .vstpreset or an LV2 preset (.ttl). Values are read as applySettings reads them.
    Throws ToolError when the file cannot be read or would not restore. */
void loadState (TzOrlenzaAudioProcessor& processor, const juce::File& file, std::ostream& warnings);

/** Writes the processor's binary state block, replacing the file only on success. */
void saveState (TzOrlenzaAudioProcessor& processor, const juce::File& file);

/** One line per parameter in catalogue order: id, name, range and unit, default, and what the
    values mean where a number alone does not say it. */
void listParameters (std::ostream& out);

/** One line per parameter in catalogue order: id, name and the processor's value in its units. */
void showSettings (TzOrlenzaAudioProcessor& processor, std::ostream& out);

/** A number in the shortest form that reads back as the same float. */
juce::String formatValue (float value);

/** A value rounded to the decimals of the parameter's step, trailing zeros dropped: "1.3", "-1.1", "250". */
juce::String formatAtStep (float value, float step);
} // namespace orlenza::render
