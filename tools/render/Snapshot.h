#pragma once

#include <juce_core/juce_core.h>

class TzOrlenzaAudioProcessor;

namespace orlenza::render
{
/** Draws the processor's editor, as it shows the current parameter values, to a PNG file.
    Throws ToolError. */
void writeEditorSnapshot (TzOrlenzaAudioProcessor& processor, const juce::File& file, float scale);
} // namespace orlenza::render
