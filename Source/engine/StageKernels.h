#pragma once

#include "Buses.h"
#include "Compressor.h"
#include "FilterBands.h"
#include "Kernels.h"
#include "VectorLanes.h"
#include "Routing.h"
#include "Width.h"
#include "maths/Pow.h"

/** The loops of the routing, compressor and width stages over a run, and a whole run through
    the strips, generic over the lanes:
    built for the baseline in Kernels.cpp and for wider processors in the target units. The
    stages' settings and state live in their own classes (Routing.h, Compressor.h, Width.h). */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace routing
{
    using engine::BusSignals;
    using engine::mBus;
    using engine::lBus;
    using engine::rBus;

    /** Strip gains, pan routing and flips for one sample, or four side by side. */
    template <typename T>
    ORLENZA_INLINE void routeOne (const engine::Routing& r, T mid, T side, T& toMidBus, T& toLeftBus, T& toRightBus) noexcept
    {
        const T sM = mid * r.stripGain[mBus];
        const T sL = side * r.stripGain[lBus];
        const T sR = side * r.stripGain[rBus];

        // In the order left, mid, right; a share routed elsewhere adds a zero, which changes nothing.
        const T a = (r.toA[lBus] * sL + r.toA[mBus] * sM) + r.toA[rBus] * sR;
        const T b = (r.toB[lBus] * sL + r.toB[mBus] * sM) + r.toB[rBus] * sR;

        toMidBus = (r.toMid[lBus] * sL + r.toMid[mBus] * sM) + r.toMid[rBus] * sR;
        toLeftBus = r.leftFromA * a + r.leftFromB * b;
        toRightBus = r.rightFromA * a + r.rightFromB * b;
    }

    /** Fills the buses from a run of the mid and side signals, the lanes of V at a time. */
    template <typename V>
    ORLENZA_INLINE void route (const engine::Routing& routing, const float* mid, const float* side, BusSignals& buses, int length) noexcept
    {
        constexpr int width = (int) (sizeof (V) / sizeof (float));

        // A copy, so that the stores into the buses cannot alias it.
        const auto r = routing;
        float* const toMidBus = buses[mBus];
        float* const toLeftBus = buses[lBus];
        float* const toRightBus = buses[rBus];
        int k = 0;

        for (; k + width <= length; k += width)
        {
            V m, l, rr;
            routeOne (r, lanes::loadLanesFrom<V> (mid + k), lanes::loadLanesFrom<V> (side + k), m, l, rr);
            lanes::storeLanesTo (toMidBus + k, m);
            lanes::storeLanesTo (toLeftBus + k, l);
            lanes::storeLanesTo (toRightBus + k, rr);
        }

        for (; k < length; ++k)
            routeOne (r, mid[k], side[k], toMidBus[k], toLeftBus[k], toRightBus[k]);
    }
} // namespace routing

namespace compression
{
    using engine::BusSignals;
    using engine::mBus;
    using engine::lBus;
    using engine::rBus;
    using engine::numBuses;
    using engine::maxRunLength;

    /** pow (base[k], exponent) for k below n, a multiple of four: two vectors of V at a time (two
        independent chains, which the processor overlaps), then fours. Runs of bases that are all 1
        (below the threshold) skip the work. */
    template <typename V>
    ORLENZA_INLINE void powRun (const float* base, float exponent, float* out, int n) noexcept
    {
        constexpr int width = (int) (sizeof (V) / sizeof (float));
        const V one = maths::splat<V> (1.0f), y = maths::splat<V> (exponent);
        int k = 0;

        for (; k + 2 * width <= n; k += 2 * width)
        {
            const V x0 = lanes::loadLanesFrom<V> (base + k), x1 = lanes::loadLanesFrom<V> (base + k + width);

            if (vec::allLanes ((x0 == 1.0f) & (x1 == 1.0f)))
            {
                lanes::storeLanesTo (out + k, one);
                lanes::storeLanesTo (out + k + width, one);
                continue;
            }

            const V r0 = maths::pow (x0, y), r1 = maths::pow (x1, y);
            lanes::storeLanesTo (out + k, r0);
            lanes::storeLanesTo (out + k + width, r1);
        }

        using lanes::Vec4;
        const Vec4 one4 = maths::splat<Vec4> (1.0f), y4 = maths::splat<Vec4> (exponent);

        for (; k < n; k += 4)
        {
            const Vec4 x = lanes::loadLanesFrom<Vec4> (base + k);
            lanes::storeLanesTo (out + k, vec::allLanes (x == 1.0f) ? one4 : maths::pow (x, y4));
        }
    }

    /** The envelopes of the three buses run side by side, one lane each, sample by sample; the
        gains, which depend only on them, follow a whole run at a time. */
    ORLENZA_INLINE void process (engine::CompressorBank& bank, BusSignals& buses, int length) noexcept
    {
        using lanes::Vec4;
        using lanes::loadLanesFrom;
        using lanes::storeLanesTo;
        using vec::select;
        using vec::splat;
        const auto& m = bank.compressors[mBus];
        const auto& l = bank.compressors[lBus];
        const auto& r = bank.compressors[rBus];

        const Vec4 drives { bank.drive[mBus], bank.drive[lBus], bank.drive[rBus], 0.0f };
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

        const auto powerOf = kernels::active().pow;

        for (int bus = 0; bus < numBuses; ++bus)
        {
            bank.compressors[bus].envelope = envelope[bus];

            for (int k = length; k < ((length + 3) & ~3); ++k)
                ratio[bus][k] = 1.0f;

            // Below the threshold the base is 1, and so is its power.
            alignas (16) float gain[maxRunLength];
            powerOf (ratio[bus], bank.compressors[bus].exponent, gain, (length + 3) & ~3);
            auto* x = buses[bus];

            for (int k = 0; k < length; ++k)
                x[k] = gain[k] * x[k];
        }
    }
} // namespace compression

namespace width
{
    using engine::BusSignals;
    using engine::mBus;
    using engine::lBus;
    using engine::rBus;

    /** The even and odd output channels of one sample, or four side by side. */
    template <typename T>
    ORLENZA_INLINE void outputMatrix (T left, T mid, T right, T delayed, float widthShare, float scale, T& even, T& odd) noexcept
    {
        even = scale * (left + mid + widthShare * delayed);
        odd = scale * (mid - right - widthShare * delayed);
    }

    /** Writes a run of the output matrix, the left formula into `even` and the right one into
        `odd` (the even and odd output channels); the delay line is fed every sample, whatever the width. */
    template <typename V>
    ORLENZA_INLINE void writeOutput (engine::WidthStage& stage, const BusSignals& buses, float widthShare, float* even, float* odd, int length) noexcept
    {
        using lanes::loadLanesFrom;
        using lanes::storeLanesTo;
        const auto* midOut = buses[mBus];
        const auto* leftOut = buses[lBus];
        const auto* rightOut = buses[rBus];

        // The history and its position in locals: stores into the history cannot then be taken
        // for changes to them, which would reload every one of them after each store.
        float* const h = stage.history.data();
        const int mask = stage.historyMask, whole = stage.delayWhole;
        const float fraction = stage.delayFraction, scale = stage.outputScale;
        int write = stage.historyWrite;

        // The lanes of V at a time where the delay reaches behind all of them (500 Hz and above
        // for four lanes, 1 kHz for eight) and the history, which runs backwards, does not wrap
        // around under them.
        constexpr int n = (int) (sizeof (V) / sizeof (float));
        static_assert (n == 4 || n == 8);
        const auto reversed = [] (const V& v) ORLENZA_INLINE_LAMBDA
        {
            if constexpr (n == 8)
                return lanes::reversed8 (v);
            else
                return lanes::reversed4 (v);
        };
        const bool inGroups = whole >= n && whole + 2 * n <= mask;

        for (int k = 0; k < length;)
        {
            const auto newest = (write - (n - 1)) & mask;
            const auto older = (write - (n - 1) + whole) & mask;

            if (inGroups && k + n <= length && newest + (n - 1) <= mask && older + n <= mask)
            {
                const auto mid = loadLanesFrom<V> (midOut + k);
                storeLanesTo (h + newest, reversed (mid));
                const auto olderValues = reversed (loadLanesFrom<V> (h + older));
                const auto oldestValues = reversed (loadLanesFrom<V> (h + older + 1));
                write = (write - n) & mask;

                const auto delayed = olderValues + fraction * (oldestValues - olderValues);
                V evenValues, oddValues;
                outputMatrix (loadLanesFrom<V> (leftOut + k), mid, loadLanesFrom<V> (rightOut + k), delayed,
                              widthShare, scale, evenValues, oddValues);
                storeLanesTo (even + k, evenValues);
                storeLanesTo (odd + k, oddValues);
                k += n;
            }
            else
            {
                // Writes the newest mid output and reads the one 8 ms back, interpolating between neighbours.
                h[write] = midOut[k];
                const auto olderValue = h[(write + whole) & mask];
                const auto oldestValue = h[(write + whole + 1) & mask];
                write = (write - 1) & mask;
                const auto delayed = olderValue + fraction * (oldestValue - olderValue);

                outputMatrix (leftOut[k], midOut[k], rightOut[k], delayed, widthShare, scale, even[k], odd[k]);
                ++k;
            }
        }

        stage.historyWrite = write;
    }
} // namespace width

namespace stages
{
    /** One run through the strips, each stage over the whole run before the next. */
    template <typename Lanes>
    ORLENZA_INLINE void run (engine::RunStages& s, const float* mid, const float* side, float* even, float* odd, int length) noexcept
    {
        // Strip controls, pan routing and flips into the mid, left and right buses.
        routing::route<Lanes> (s.routing, mid, side, s.buses, length);

        // Each bus through its strip's filter bands.
        if (s.bands.anyInUse())
            s.bands.process (s.buses, length);

        // Drive and colour: mid bus, then left, then right.
        const auto& colours = kernels::active().colours;
        for (int bus = 0; bus < engine::numBuses; ++bus)
            colours[s.colour[bus]] (s.buses[bus], length, s.drive[bus]);

        // Compressor drive and compression.
        compression::process (s.compressors, s.buses, length);

        // Width delay and the output matrix.
        width::writeOutput<Lanes> (s.width, s.buses, s.widthShare, even, odd, length);
    }
} // namespace stages
ORLENZA_END_TARGET_NAMESPACE
