#pragma once

// The clocks and the input the block-cost tables share, so their figures compare.

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <time.h>

namespace orlenza::bench
{
/** CPU time of the calling thread: what the block cost, not what the machine did meanwhile. */
inline double threadCpuMicros()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * (double) t.tv_sec + 1.0e-3 * (double) t.tv_nsec;
}

inline double wallSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** One second of noise at half scale, the same in every table. */
inline juce::AudioBuffer<float> noiseSecond (int channels, double rate)
{
    juce::AudioBuffer<float> source (channels, (int) rate);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < source.getNumSamples(); ++s)
            source.setSample (c, s, noise (random));
    return source;
}
} // namespace orlenza::bench
