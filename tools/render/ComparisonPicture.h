#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace orlenza::render
{
/** Average magnitude spectrum of a signal in dBFS (a full-scale sine reads 0 dB), from
    Hann-windowed frames of 2^order samples with half overlap. Bin k is k * rate / 2^order Hz. */
std::vector<float> averageSpectrumDb (const float* samples, int numSamples, int order);

/** A picture comparing a stereo input with its rendered output: waveforms of both channels
    and spectra of their mid and side signals, input and output overlaid, with axes, legend,
    the setting's title and parameter values, and level figures. */
juce::Image drawComparison (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title, const juce::String& description,
                            const juce::StringArray& parameterLines);
} // namespace orlenza::render
