#pragma once

// A minimal in-process host for the hardening tests: builds a processor with a chosen layout,
// sets parameters the way automation does and produces hostile test signals.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "PluginProcessor.h"
#include "../TestLayouts.h"

namespace orlenza::hardening
{
inline std::unique_ptr<TzOrlenzaAudioProcessor> makeProcessor (int channels, double sampleRate, int blockSize)
{
    auto processor = std::make_unique<TzOrlenzaAudioProcessor>();
    EXPECT_TRUE (processor->setBusesLayout (orlenza::test::layoutOf (channels)));
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

/** Where a parameter goes: its minimum, its maximum or anywhere (seeded). */
enum class Extreme { minimum, maximum, random };

inline const char* nameOf (Extreme e)
{
    return e == Extreme::minimum ? "min" : e == Extreme::maximum ? "max" : "random";
}

/** Moves every parameter as a host's automation would: normalised value, then notify. */
inline void setAllParameters (juce::AudioProcessor& processor, Extreme where, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (where == Extreme::minimum ? 0.0f : where == Extreme::maximum ? 1.0f : unit (random));
}

enum class Signal { loudNoise, fullScaleSquare, dc, silence };

inline const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::loudNoise:       return "loudNoise";
        case Signal::fullScaleSquare: return "square";
        case Signal::dc:              return "dc";
        case Signal::silence:         return "silence";
    }
    return "?";
}

/** Fills a buffer; `offset` is the running sample position so consecutive blocks join up. */
inline void fill (juce::AudioBuffer<float>& buffer, Signal signal, double sampleRate, juce::int64 offset, std::mt19937& random)
{
    std::uniform_real_distribution<float> loud (-8.0f, 8.0f); // far beyond full scale
    const auto halfPeriod = juce::jmax (1, (int) (sampleRate / 220.0)); // 110 Hz

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const auto n = offset + s;
            float v = 0.0f;

            switch (signal)
            {
                case Signal::loudNoise:       v = loud (random); break;
                case Signal::fullScaleSquare: v = ((n / halfPeriod) % 2 == 0 ? 1.0f : -1.0f) * (c == 1 ? -1.0f : 1.0f); break;
                case Signal::dc:              v = c == 1 ? -1.0f : 1.0f; break;
                case Signal::silence:         v = 0.0f; break;
            }

            buffer.setSample (c, s, v);
        }
}

/** The first sample that is not finite or beyond full scale, as text; empty when all are fine. */
inline std::string firstBadSample (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const auto v = buffer.getSample (c, s);
            if (! std::isfinite (v) || std::abs (v) > 1.0f)
                return "channel " + std::to_string (c) + " sample " + std::to_string (s) + " is " + std::to_string (v);
        }
    return {};
}

inline const double allSampleRates[] { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
} // namespace orlenza::hardening
