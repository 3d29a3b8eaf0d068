#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <cmath>

#include "Buses.h"
#include "Kernels.h"
#include "Maths.h"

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
/** The framework's compressor for each bus, inlined: a peak envelope with attack and release,
    and a gain above the threshold, with its constants computed by the framework's formulas. */
class CompressorBank
{
public:
    /** The framework's envelope constant before a sample rate is known. */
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
            return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
        };

        c.type = type;
        c.threshold = juce::Decibels::decibelsToGain (row.thresholdDecibels, -200.0f);
        c.thresholdInverse = 1.0f / c.threshold;
        c.exponent = 1.0f / row.ratio - 1.0f;
        c.attack = smoothing (row.attackMs);
        c.release = smoothing (row.releaseMs);
    }

    void setDrive (int bus, float gain) noexcept { drive[bus] = gain; }

    /** The envelopes of the three buses run side by side, one lane each, sample by sample; the
        gains, which depend only on them, follow a whole run at a time. */
    void process (BusSignals& buses, int length) noexcept
    {
        using lanes::Vec4;
        using lanes::loadLanesFrom;
        using lanes::storeLanesTo;
        using vmath::select;
        using vmath::splat;
        const auto& m = compressors[mBus];
        const auto& l = compressors[lBus];
        const auto& r = compressors[rBus];

        const Vec4 drives { drive[mBus], drive[lBus], drive[rBus], 0.0f };
        const Vec4 attacks { m.attack, l.attack, r.attack, 0.0f };
        const Vec4 releases { m.release, l.release, r.release, 0.0f };
        const Vec4 thresholds { m.threshold, l.threshold, r.threshold, 1.0f };
        const Vec4 inverses { m.thresholdInverse, l.thresholdInverse, r.thresholdInverse, 1.0f };
        Vec4 envelope { m.envelope, l.envelope, r.envelope, 0.0f };
        alignas (16) float ratio[numBuses][maxRunLength];

        // One sample of the three buses: the driven input in, and the base of the gain's power.
        const auto step = [&] (Vec4& in, Vec4& base)
        {
            in *= drives;
            const auto level = (Vec4) ((lanes::Int4) in & 0x7fffffff);
            // Both products, then the choice: the comparison is off the chain from one envelope
            // value to the next, and the result is the same product. Kept as two products, as a
            // product merged under a mask into the other would wait for it.
            const auto difference = envelope - level;
            auto towardsLevel = attacks * difference;
            lanes::keepInRegister (towardsLevel);
            envelope = level + select (level > envelope, towardsLevel, releases * difference);
            // Below the threshold the gain is 1; the base 1 keeps the power on its usual path.
            base = select (envelope < thresholds, splat (1.0f), envelope * inverses);
        };

        int at = 0;

        // Four samples at a time, turned from bus rows into sample vectors and back.
        for (; at + 4 <= length; at += 4)
        {
            Vec4 in[4] { loadLanesFrom<Vec4> (buses[mBus] + at), loadLanesFrom<Vec4> (buses[lBus] + at),
                         loadLanesFrom<Vec4> (buses[rBus] + at), Vec4 {} };
            Vec4 base[4];
            lanes::transpose4 (in[0], in[1], in[2], in[3]);

            for (int j = 0; j < 4; ++j)
                step (in[j], base[j]);

            lanes::transpose4 (in[0], in[1], in[2], in[3]);
            lanes::transpose4 (base[0], base[1], base[2], base[3]);

            for (int bus = 0; bus < numBuses; ++bus)
            {
                storeLanesTo (buses[bus] + at, in[bus]);
                storeLanesTo (ratio[bus] + at, base[bus]);
            }
        }

        for (; at < length; ++at)
        {
            auto in = Vec4 { buses[mBus][at], buses[lBus][at], buses[rBus][at], 0.0f };
            Vec4 base;
            step (in, base);

            for (int bus = 0; bus < numBuses; ++bus)
            {
                buses[bus][at] = in[bus];
                ratio[bus][at] = base[bus];
            }
        }

        for (int bus = 0; bus < numBuses; ++bus)
        {
            compressors[bus].envelope = envelope[bus];

            for (int k = length; k < ((length + 3) & ~3); ++k)
                ratio[bus][k] = 1.0f;

            // Below the threshold the base is 1, and so is its power.
            alignas (16) float gain[maxRunLength];
            kernels::active().pow (ratio[bus], compressors[bus].exponent, gain, (length + 3) & ~3);
            auto* x = buses[bus];

            for (int k = 0; k < length; ++k)
                x[k] = gain[k] * x[k];
        }
    }

private:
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
