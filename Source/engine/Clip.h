#pragma once

#include <cmath>
#include <cstddef>

#include "platform/Lanes.h"

/** The audio callback's stages around the engine: input gain and the cubic clip, and the dry/wet
    mix, output gain and the same clip. Eight samples at a time with the same operations, in the
    same order and precision, as one sample. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace clip
{
/** x limited to [-1, 1]; a NaN passes through. */
inline float limitToFullScale (float x) noexcept
{
    return x < -1.0f ? -1.0f : (1.0f < x ? 1.0f : x);
}

/** Soft clip: limit to full scale, then 1.5 v - 0.5 v^3 in double precision, then limit again. */
inline float cubicClip (float value) noexcept
{
    const double v = limitToFullScale (value);
    return limitToFullScale ((float) (1.5 * v - 0.5 * (v * v * v)));
}

/** Input gain and the first clip; a NaN would slip through the clamp and poison every filter and
    envelope behind it, so it counts as silence. */
inline float inputStage (float x, float gain) noexcept
{
    const auto v = x * gain;
    return cubicClip (std::isnan (v) ? 0.0f : v);
}

inline float outputStage (float dry, float wet, float m, float gain) noexcept
{
    return cubicClip (((1.0f - m) * dry + m * wet) * gain);
}

namespace detail
{
    // The lanes go by reference only: clang refuses eight lanes by value where AVX may be missing.
    constexpr int numLanes = 8;
    using Lanes = lanes::Lanes<float, numLanes>;
    using DoubleLanes = lanes::Lanes<double, numLanes>;

    /** The builds of the two stages. */
    enum class Build { baseline, avx2, avx512 };

    /** limitToFullScale in place, lane by lane: a NaN passes through. The AVX builds
        take the processor's minimum and maximum, which choose the same lane for lane. */
    template <Build build>
    ORLENZA_INLINE void limit (Lanes& x) noexcept
    {
#if ORLENZA_X86_KERNELS
        if constexpr (build != Build::baseline)
        {
            lanes::limitEightLanes (x, -1.0f, 1.0f);
            return;
        }
#endif
        const Lanes lower = Lanes {} - 1.0f, upper = Lanes {} + 1.0f;
        x = lanes::selectLanes (x < lower, lower, lanes::selectLanes (upper < x, upper, x));
    }

    /** `sets` sets of lanes, each step for all of them before the next: independent chains side by
        side, which the processor overlaps. */
    template <Build build, size_t sets>
    ORLENZA_INLINE void cubicClip (Lanes (&x)[sets]) noexcept
    {
        DoubleLanes v[sets];

        for (auto& l : x)
            limit<build> (l);

#if ORLENZA_X86_KERNELS
        if constexpr (build == Build::avx512)
        {
            for (size_t i = 0; i < sets; ++i)
                lanes::widenEightLanes (x[i], v[i]);

            for (size_t i = 0; i < sets; ++i)
                lanes::narrowEightLanes (1.5 * v[i] - 0.5 * (v[i] * v[i] * v[i]), x[i]);
        }
        else
#endif
        {
            for (size_t i = 0; i < sets; ++i)
                v[i] = lanes::convertLanesOf<DoubleLanes> (x[i]);

            for (size_t i = 0; i < sets; ++i)
                x[i] = lanes::convertLanesOf<Lanes> (1.5 * v[i] - 0.5 * (v[i] * v[i] * v[i]));
        }

        for (auto& l : x)
            limit<build> (l);
    }

    template <Build build, size_t sets>
    ORLENZA_INLINE void inputSets (float* x, float gain) noexcept
    {
        Lanes v[sets];

        for (size_t i = 0; i < sets; ++i)
        {
            auto l = lanes::loadLanesFrom<Lanes> (x + i * (size_t) numLanes);
            l *= gain;
            v[i] = lanes::selectLanes (l != l, Lanes {}, l);
        }

        cubicClip<build> (v);

        for (size_t i = 0; i < sets; ++i)
            lanes::storeLanesTo (x + i * (size_t) numLanes, v[i]);
    }

    template <Build build, size_t sets>
    ORLENZA_INLINE void outputSets (float* x, const float* wet, float m, float gain) noexcept
    {
        Lanes dry[sets];

        for (size_t i = 0; i < sets; ++i)
        {
            dry[i] = lanes::loadLanesFrom<Lanes> (x + i * (size_t) numLanes);
            const auto w = lanes::loadLanesFrom<Lanes> (wet + i * (size_t) numLanes);
            dry[i] = ((1.0f - m) * dry[i] + m * w) * gain;
        }

        cubicClip<build> (dry);

        for (size_t i = 0; i < sets; ++i)
            lanes::storeLanesTo (x + i * (size_t) numLanes, dry[i]);
    }

    template <Build build>
    ORLENZA_INLINE void inputRun (float* x, int n, float gain) noexcept
    {
        int s = 0;

        for (; s + 2 * numLanes <= n; s += 2 * numLanes)
            inputSets<build, 2> (x + s, gain);

        for (; s + numLanes <= n; s += numLanes)
            inputSets<build, 1> (x + s, gain);

        for (; s < n; ++s)
            x[s] = inputStage (x[s], gain);
    }

    template <Build build>
    ORLENZA_INLINE void outputRun (float* x, const float* wet, int n, float m, float gain) noexcept
    {
        int s = 0;

        for (; s + 2 * numLanes <= n; s += 2 * numLanes)
            outputSets<build, 2> (x + s, wet + s, m, gain);

        for (; s + numLanes <= n; s += numLanes)
            outputSets<build, 1> (x + s, wet + s, m, gain);

        for (; s < n; ++s)
            x[s] = outputStage (x[s], wet[s], m, gain);
    }
} // namespace detail
} // namespace clip
ORLENZA_END_TARGET_NAMESPACE
