#pragma once

#include <juce_core/juce_core.h>
#include <cmath>

#include "Maths.h"

/** The five waveshapers of the distortion stage, all in single precision, written once for one
    value (float), four lanes, eight lanes and pairs of them. Every curve gives the library's
    results bit for bit: a vectorised tanh or exp within one unit in the last place is not enough,
    as the compressor drive, the output gain and the clip carry a last-place difference near 1 up
    to about 1e-5 at the output. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace colours
{
namespace lanewise
{
    using vmath::Vec4;
    using vmath::Vec8;

    inline float absOf (float x) noexcept { return std::abs (x); }
    template <typename V>
    ORLENZA_INLINE V absOf (const V& x) noexcept { return (V) ((typename vmath::LanesOf<V>::Int) x & 0x7fffffff); }

    inline float choose (bool condition, float a, float b) noexcept { return condition ? a : b; }
    template <typename Mask, typename V>
    ORLENZA_INLINE V choose (const Mask& condition, const V& a, const V& b) noexcept { return vmath::select (condition, a, b); }

    /** a where x >= 0, else b. */
    inline float chooseAtLeastZero (float x, float a, float b) noexcept { return choose (x >= 0.0f, a, b); }
    template <typename V>
    ORLENZA_INLINE V chooseAtLeastZero (const V& x, const V& a, const V& b) noexcept { return choose (x >= 0.0f, a, b); }

    inline float tanhOf (float x) noexcept { return std::tanh (x); }
    inline Vec4 tanhOf (const Vec4& x) noexcept { return vmath::tanhOf (x); }

    inline float expOf (float x) noexcept { return std::exp (x); }
    inline Vec4 expOf (const Vec4& x) noexcept { return vmath::exp (x); }

    inline float sinOf (float x) noexcept { return std::sin (x); }
    inline Vec4 sinOf (const Vec4& x) noexcept { return vmath::sin (x); }

#if ORLENZA_WIDE_LANES && ORLENZA_TARGET_UNIT
    // Wider lanes, in the target units (engine/targets/) only, whose region builds these for the
    // unit's processor; the sixteen-lane ones ask for AVX-512 themselves, so that the AVX2 unit
    // can carry them unused.
    // With the fused build both halves go in one call; lanes the library must take go four at a time.
    inline Vec8 expOf (const Vec8& x) noexcept
    {
        Vec8 y;
        if (vmath::detail::expBuild == vmath::detail::Build::fused && vmath::detail::eightLanes<false> ((const float*) &x, (float*) &y))
            return y;
        return lanes::joinHalves (vmath::exp (lanes::lowHalf (x)), vmath::exp (lanes::highHalf (x)));
    }

    inline Vec8 sinOf (const Vec8& x) noexcept
    {
        Vec8 y;
        if (vmath::detail::sinBuild == vmath::detail::Build::fused && vmath::detail::eightLanes<true> ((const float*) &x, (float*) &y))
            return y;
        return lanes::joinHalves (vmath::sin (lanes::lowHalf (x)), vmath::sin (lanes::highHalf (x)));
    }

    // The wide blocks are only chosen where the lanes give the library's tanh (chooseBlocks), so
    // they take the lanes without asking again.
    inline Vec8 tanhOf (const Vec8& x) noexcept { Vec8 y; vmath::tanhLanes (x, y); return y; }

    // Sixteen lanes as a pair of eight-lane halves, thirty-two as a pair of such pairs. Every step
    // is written for both halves: independent chains side by side, which the processor overlaps.
    using Pair8 = vmath::Twin<Vec8>;
    using PairOfPairs8 = vmath::Twin<Pair8>;
    static_assert (sizeof (PairOfPairs8) == 32 * sizeof (float), "a pair holds its halves' lanes back to back");

    // Sixteen lanes in one AVX-512 register, and a pair of them.
    using lanes::Vec16;
    using Pair16 = vmath::Twin<Vec16>;

    ORLENZA_TARGET_AVX512 inline Vec16 expOf (const Vec16& x) noexcept
    {
        Vec16 y;
        if (vmath::detail::expBuild == vmath::detail::Build::fused && vmath::detail::expOrSinOf16<false> (x, y))
            return y;
        return lanes::joinEights (expOf (lanes::lowEight (x)), expOf (lanes::highEight (x)));
    }

    ORLENZA_TARGET_AVX512 inline Vec16 sinOf (const Vec16& x) noexcept
    {
        Vec16 y;
        if (vmath::detail::sinBuild == vmath::detail::Build::fused && vmath::detail::expOrSinOf16<true> (x, y))
            return y;
        return lanes::joinEights (sinOf (lanes::lowEight (x)), sinOf (lanes::highEight (x)));
    }

    // Sixteen-lane tanh from the AVX-512 kernel, which holds its masks in mask registers: the
    // lane templates would not, as GCC builds them for the baseline before they are inlined.
    ORLENZA_TARGET_AVX512 inline Vec16 tanhOf (const Vec16& x) noexcept
    {
        const Vec16 in[1] { x };
        Vec16 out[1];
        if (vmath::detail::tanhOf16<1> (in, out))
            return out[0];
        return lanes::joinEights (tanhOf (lanes::lowEight (x)), tanhOf (lanes::highEight (x)));
    }

    ORLENZA_TARGET_AVX512 inline Pair16 tanhOf (const Pair16& x) noexcept
    {
        const Vec16 in[2] { x.lo, x.hi };
        Vec16 out[2];
        if (vmath::detail::tanhOf16<2> (in, out))
            return { out[0], out[1] };
        return { tanhOf (x.lo), tanhOf (x.hi) };
    }

    // Sixty-four lanes, for the curves whose chains are longest.
    using Quad16 = vmath::Twin<Pair16>;

    ORLENZA_TARGET_AVX512 inline Quad16 tanhOf (const Quad16& x) noexcept
    {
        const Vec16 in[4] { x.lo.lo, x.lo.hi, x.hi.lo, x.hi.hi };
        Vec16 out[4];
        if (vmath::detail::tanhOf16<4> (in, out))
            return { { out[0], out[1] }, { out[2], out[3] } };
        return { tanhOf (x.lo), tanhOf (x.hi) };
    }

    ORLENZA_TARGET_AVX512 inline Vec16 chooseAtLeastZero (const Vec16& x, const Vec16& a, const Vec16& b) noexcept
    {
        return vmath::detail::chooseAtLeastZero16 (x, a, b);
    }

    ORLENZA_TARGET_AVX512 inline Pair16 chooseAtLeastZero (const Pair16& x, const Pair16& a, const Pair16& b) noexcept
    {
        return { chooseAtLeastZero (x.lo, a.lo, b.lo), chooseAtLeastZero (x.hi, a.hi, b.hi) };
    }

    ORLENZA_TARGET_AVX512 inline Quad16 chooseAtLeastZero (const Quad16& x, const Quad16& a, const Quad16& b) noexcept
    {
        return { chooseAtLeastZero (x.lo, a.lo, b.lo), chooseAtLeastZero (x.hi, a.hi, b.hi) };
    }

    template <typename V>
    inline vmath::Twin<V> tanhOf (const vmath::Twin<V>& x) noexcept { vmath::Twin<V> y; vmath::tanhLanes (x, y); return y; }
    template <typename V>
    inline vmath::Twin<V> expOf (const vmath::Twin<V>& x) noexcept { return { expOf (x.lo), expOf (x.hi) }; }
    template <typename V>
    inline vmath::Twin<V> sinOf (const vmath::Twin<V>& x) noexcept { return { sinOf (x.lo), sinOf (x.hi) }; }
#endif

    // A pair half by half: one wide copy of the whole may be split into narrower moves, and a
    // wide read of narrower stores stalls until they have all left the store buffer.
    template <typename V>
    ORLENZA_INLINE V loadLanes (const float* p) noexcept
    {
        if constexpr (vmath::IsTwin<V>::value)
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
        if constexpr (vmath::IsTwin<V>::value)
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
        const auto v = 0.5f * (0.05f * sinOf (juce::MathConstants<float>::twoPi * x) + a + x);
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
