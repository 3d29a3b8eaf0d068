#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlenza::render
{
/** Integrated loudness (EBU R128) of a mono or stereo buffer, in LUFS; -inf for silence. */
double integratedLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** The largest sample magnitude of the buffer. */
float samplePeak (const juce::AudioBuffer<float>& buffer);
} // namespace orlenza::render
