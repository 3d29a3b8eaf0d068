#pragma once

#include <array>

#include "Buses.h"
#include "ScalarMaths.h"

namespace orlenza
{
/** Threshold, ratio, attack and release of one compressor type. */
struct CompressorType
{
    float thresholdDecibels, ratio, attackMs, releaseMs;
};

/** Soft, Smooth, Punch, Hard, Limit; any other selector value uses Soft. */
inline constexpr std::array<CompressorType, 5> compressorTypes { {
    { 0.0f, 2.0f, 20.0f, 250.0f },
    { -6.0f, 2.5f, 30.0f, 300.0f },
    { -6.0f, 4.0f, 10.0f, 150.0f },
    { -9.0f, 8.0f, 5.0f, 200.0f },
    { -9.0f, 100.0f, 0.01f, 50.0f },
} };
} // namespace orlenza

namespace orlenza::engine
{
/** A compressor for each bus: a peak envelope with attack and release, and a gain above the
    threshold, (envelope / threshold)^(1/ratio - 1). */
class CompressorBank
{
public:
    /** The envelope constant before a sample rate is known (about -2 pi 1000 / 44100). */
    static constexpr double expFactorBeforePrepare = -0.142;

    /** Clears the envelopes; the constants follow the given sample rate's factor. */
    void reset (double newExpFactor) noexcept
    {
        expFactor = newExpFactor;

        for (auto& c : compressors)
            c = {};
    }

    /** A type's constants, recomputed only when the type changes. */
    void setType (int bus, int type) noexcept
    {
        auto& c = compressors[bus];

        if (c.type == type)
            return;

        const auto& row = orlenza::compressorTypes[(size_t) type];
        const auto smoothing = [this] (float timeMs)
        {
            return timeMs < 1.0e-3f ? 0.0f : (float) scalar::exp (expFactor / timeMs);
        };

        c.type = type;
        c.threshold = scalar::decibelsToGain (row.thresholdDecibels, -200.0f);
        c.thresholdInverse = 1.0f / c.threshold;
        c.exponent = 1.0f / row.ratio - 1.0f;
        c.attack = smoothing (row.attackMs);
        c.release = smoothing (row.releaseMs);
    }

    void setDrive (int bus, float gain) noexcept { drive[bus] = gain; }

    // The envelopes and constants, which the compressor kernels (compression::process) read
    // and advance.
    struct Compressor
    {
        float threshold = 1.0f, thresholdInverse = 1.0f, exponent = -0.5f, attack = 0.0f, release = 0.0f;
        float envelope = 0.0f;
        int type = -1;
    };

    double expFactor = expFactorBeforePrepare;
    Compressor compressors[numBuses];
    float drive[numBuses] {};
};
} // namespace orlenza::engine
