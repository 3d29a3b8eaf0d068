#pragma once

#include <juce_graphics/juce_graphics.h>

class TzOrlenzaAudioProcessor;

/** Builds the processor's editor, renders it at the given scale (1 gives 800 x 500 pixels)
    and returns the picture. The editor is destroyed again before returning. Needs the
    framework's GUI initialised and must run on the message thread. */
juce::Image renderEditorSnapshot (TzOrlenzaAudioProcessor& processor, float scale);
