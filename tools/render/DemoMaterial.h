#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlenza::render
{
/** Built-in stereo test material, generated so the demo needs no sample files. Deterministic:
    the same call gives the same samples. Both peak at -10 dBFS. */

/** Two bars of a 120 BPM drum pattern (kick, snare, hats panned apart), 4 seconds. */
juce::AudioBuffer<float> makeDrumLoop (double sampleRate);

/** A sustained A minor 9 chord of detuned saw-like voices spread across the stereo field, 4 seconds. */
juce::AudioBuffer<float> makeChord (double sampleRate);
} // namespace orlenza::render
