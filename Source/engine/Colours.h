#pragma once

#include "ScalarMaths.h"
#include "VectorLanes.h"
#include "maths/Exp.h"
#include "maths/Tanh.h"
#include "maths/Trig.h"

/** The five waveshapers of the distortion stage, all in single precision, written once for one
    value (float), any lane type and pairs of them, on the engine's own tanh, exp and sin: the
    same bits from every lane width, processor and compiler. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace colours
{
namespace lanewise
{
    using vec::Vec4;
    using vec::Vec8;
    using vec::Twin;

    template <typename V>
    ORLENZA_INLINE V absOf (const V& x) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
            return { absOf (x.lo), absOf (x.hi) };
        else
            return maths::absOf (x);
    }

    /** a where x >= 0, else b. */
    template <typename V>
    ORLENZA_INLINE V chooseAtLeastZero (const V& x, const V& a, const V& b) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
            return { chooseAtLeastZero (x.lo, a.lo, b.lo), chooseAtLeastZero (x.hi, a.hi, b.hi) };
        else
            return maths::select (x >= 0.0f, a, b);
    }

    /** f of every lane; a pair half by half: two independent chains the processor overlaps. */
    template <typename V, typename F>
    ORLENZA_INLINE V eachHalf (const V& x, F&& f) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
            return { eachHalf (x.lo, f), eachHalf (x.hi, f) };
        else
            return f (x);
    }

    template <typename V>
    ORLENZA_INLINE V tanhOf (const V& x) noexcept { return eachHalf (x, [] (const auto& v) ORLENZA_INLINE_LAMBDA { return maths::tanh (v); }); }

    template <typename V>
    ORLENZA_INLINE V expOf (const V& x) noexcept { return eachHalf (x, [] (const auto& v) ORLENZA_INLINE_LAMBDA { return maths::exp (v); }); }

    template <typename V>
    ORLENZA_INLINE V sinOf (const V& x) noexcept { return eachHalf (x, [] (const auto& v) ORLENZA_INLINE_LAMBDA { return maths::sin (v); }); }

#if ORLENZA_WIDE_LANES && ORLENZA_TARGET_UNIT
    // Wider lanes, in the target units (engine/targets/) only, whose region builds them for the
    // unit's processor.
    using Pair8 = Twin<Vec8>;
    using PairOfPairs8 = Twin<Pair8>;
    static_assert (sizeof (PairOfPairs8) == 32 * sizeof (float), "a pair holds its halves' lanes back to back");

    using lanes::Vec16;
    using Pair16 = Twin<Vec16>;
    using Quad16 = Twin<Pair16>;
#endif

    // A pair half by half: one wide copy of the whole may be split into narrower moves, and a
    // wide read of narrower stores stalls until they have all left the store buffer.
    template <typename V>
    ORLENZA_INLINE V loadLanes (const float* p) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
        {
            using Half = decltype (V {}.lo);
            return { loadLanes<Half> (p), loadLanes<Half> (p + sizeof (Half) / sizeof (float)) };
        }
        else
        {
            return lanes::loadLanesFrom<V> (p);
        }
    }

    template <typename V>
    ORLENZA_INLINE void storeLanes (float* p, const V& v) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
        {
            storeLanes (p, v.lo);
            storeLanes (p + sizeof (v.lo) / sizeof (float), v.hi);
        }
        else
        {
            lanes::storeLanesTo (p, v);
        }
    }
} // namespace lanewise

/** The curves, each written once for every lane type above. Not forced inline: the wide block
    loop is built for AVX2 and flattens them into itself, where the eight-lane helpers may go. */
namespace generic
{
    using namespace lanewise;

    template <typename T>
    T warm (T x) noexcept
    {
        const auto magnitude = absOf (x);
        return tanhOf (x) * (0.5f + 0.5f * magnitude / (1.0f + magnitude));
    }

    template <typename T>
    T tube (T x) noexcept
    {
        const auto rise = 1.0f - expOf (-absOf (x));
        return tanhOf (0.2f * x * x + chooseAtLeastZero (x, rise, -rise));
    }

    template <typename T>
    T tape (T x) noexcept
    {
        const auto a = tanhOf (x + 0.1f * (x - tanhOf (0.3f * x)));
        const auto v = 0.5f * (0.05f * sinOf (scalar::twoPiFloat * x) + a + x);
        return v - 0.05f * (v - tanhOf (0.2f * v));
    }

    template <typename T>
    T amp (T x) noexcept
    {
        const auto t = tanhOf (0.7f * x);
        // exp(-t) for t >= 0 and exp(t) otherwise are both exp(-|t|).
        const auto rise = 1.0f - expOf (-absOf (t));
        const auto u = chooseAtLeastZero (t, rise, -rise);
        const auto w = tanhOf (1.5f * (u - 0.1f * tanhOf (0.5f * u)));
        return w * (1.0f - 0.3f * w * w);
    }

    template <typename T>
    T destroy (T x) noexcept
    {
        return tanhOf (0.2f * sinOf (x) + 0.8f * sinOf (2.0f * x));
    }

    /** The curve of colour 0 to 4 (Warm, Tube, Tape, Amp, Destroy). */
    template <int colour, typename T>
    T shapeWith (T x) noexcept
    {
        if constexpr (colour == 1) return tube (x);
        else if constexpr (colour == 2) return tape (x);
        else if constexpr (colour == 3) return amp (x);
        else if constexpr (colour == 4) return destroy (x);
        else return warm (x);
    }
} // namespace generic

    inline float warm (float x) noexcept    { return generic::warm (x); }
    inline float tube (float x) noexcept    { return generic::tube (x); }
    inline float tape (float x) noexcept    { return generic::tape (x); }
    inline float amp (float x) noexcept     { return generic::amp (x); }
    inline float destroy (float x) noexcept { return generic::destroy (x); }

    inline float shape (int colour, float x) noexcept
    {
        switch (colour)
        {
            case 1:  return tube (x);
            case 2:  return tape (x);
            case 3:  return amp (x);
            case 4:  return destroy (x);
            default: return warm (x);
        }
    }

    /** Runs of each lane type in turn, widest first, then fours: the wider targets' blocks
        (engine/Kernels.cpp). The same operations lane by lane, so the same results. */
    template <int colour, typename... Widths>
    ORLENZA_INLINE void shapeRuns (float* x, int n, float drive) noexcept
    {
        using namespace lanewise;
        int k = 0;

        [[maybe_unused]] const auto shapeRun = [x, n, drive, &k] (auto lanesOfWidth) ORLENZA_INLINE_LAMBDA
        {
            using Lanes = decltype (lanesOfWidth);
            constexpr int width = (int) (sizeof (Lanes) / sizeof (float));

            for (; k + width <= n; k += width)
                storeLanes (x + k, generic::shapeWith<colour> (loadLanes<Lanes> (x + k) * drive));
        };

        (shapeRun (Widths {}), ...);

        for (; k < n; k += 4)
            storeLanes (x + k, generic::shapeWith<colour> (loadLanes<Vec4> (x + k) * drive));
    }
} // namespace colours
ORLENZA_END_TARGET_NAMESPACE
