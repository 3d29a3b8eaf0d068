/*
 * Builds a temporary editor for the processor and snapshots its whole area into an image.
 */
#include "EditorSnapshot.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

juce::Image renderEditorSnapshot (TzOrlenzaAudioProcessor& processor, float scale)
{
    TzOrlenzaAudioProcessorEditor editor (processor, processor.parameters);
    // Snapshotting the local bounds takes in the editor's full area, with scale multiplying its
    // pixel size.
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}
