/*
 * Writes an image of the processor's editor to a PNG or JPEG file, chosen by the file's extension,
 * through writeFileSafely.
 */
#include "Snapshot.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "EditorSnapshot.h"
#include "PluginProcessor.h"

namespace orlenza::render
{
std::unique_ptr<juce::ImageFileFormat> snapshotFormatFor (const juce::File& file)
{
    if (file.hasFileExtension ("png"))
        return std::make_unique<juce::PNGImageFormat>();

    if (file.hasFileExtension ("jpg;jpeg"))
    {
        auto jpeg = std::make_unique<juce::JPEGImageFormat>();
        jpeg->setQuality (0.92f); // text and thin lines stay clean
        return jpeg;
    }

    throw UsageError ("cannot write " + file.getFullPathName() + ": a snapshot is written as PNG (.png) or JPEG (.jpg, .jpeg), by its extension");
}

void writeEditorSnapshot (TzOrlenzaAudioProcessor& processor, const juce::File& file, float scale)
{
    // The target and the format are checked before the editor is drawn, so a bad path or extension
    // fails without the cost of drawing.
    checkWritableTarget (file);
    const auto format = snapshotFormatFor (file);
    const auto image = renderEditorSnapshot (processor, scale);

    if (! image.isValid())
        throw ToolError ("the editor could not be drawn");

    // The image is encoded straight into the stream that writeFileSafely supplies, and the
    // encoder's result decides whether the write counts.
    writeFileSafely (file, [&] (juce::OutputStream& out)
                     { return format->writeImageToStream (image, out); });
}
} // namespace orlenza::render
