#include "Snapshot.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "EditorSnapshot.h"
#include "PluginProcessor.h"

namespace orlenza::render
{
void writeEditorSnapshot (TzOrlenzaAudioProcessor& processor, const juce::File& file, float scale)
{
    checkWritableTarget (file);
    const auto image = renderEditorSnapshot (processor, scale);

    if (! image.isValid())
        throw ToolError ("the editor could not be drawn");

    writeFileSafely (file, [&] (juce::OutputStream& out)
                     {
                         juce::PNGImageFormat png;
                         return png.writeImageToStream (image, out);
                     });
}
} // namespace orlenza::render
