#pragma once

#include <juce_graphics/juce_graphics.h>
#include <memory>

class TzOrlenzaAudioProcessor;

namespace orlenza::render
{
/** PNG for .png, JPEG for .jpg and .jpeg. Throws UsageError for any other extension. */
std::unique_ptr<juce::ImageFileFormat> snapshotFormatFor (const juce::File& file);

/** Draws the processor's editor, as it shows the current parameter values, to a PNG or JPEG
    file, by its extension. Throws ToolError. */
void writeEditorSnapshot (TzOrlenzaAudioProcessor& processor, const juce::File& file, float scale);
} // namespace orlenza::render
