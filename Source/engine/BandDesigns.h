/*
 * Turns a band's frequency, Q and gain into six biquad coefficients, numerator first. The pass
 * filters work from a prewarped tangent and already return a0 of 1. The shelves share one Shelf of
 * precomputed terms, while the peak builds its own; both go through amplitudeOf and omegaOf.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "ScalarMaths.h"

/** Second-order designs for the filter bands, b0 b1 b2 a0 a1 a2 before normalisation, in single
    precision on the engine's own tan, sin and cos. `gain` is a linear factor; shelves and peaks
    take its square root, never below 1e-15, and their frequency from 2 Hz on. */
namespace orlenza::engine::bandDesign
{
    using Raw = std::array<float, 6>;

    namespace detail
    {
        inline float amplitudeOf (float gain) noexcept
        {
            return std::sqrt (std::max (gain, scalar::decibelsToGain (-300.0f, -301.0f)));
        }

        inline float omegaOf (double sampleRate, float frequency) noexcept
        {
            // Radians per sample; the 2 Hz floor keeps omega above zero for zero or negative
            // frequencies.
            return (2.0f * scalar::piFloat * std::max (frequency, 2.0f)) / (float) sampleRate;
        }
    }

    inline Raw lowPass (double sampleRate, float frequency, float q) noexcept
    {
        // n is the reciprocal tangent: at a quarter of the sample rate tan is 1, so with q 0.7071
        // c1 = 1 / (1 + 1.414 + 1) = 0.2929, giving b = 0.2929, 0.5858, 0.2929, a1 = 0 and a2 =
        // 0.1716.
        const float n = 1.0f / scalar::tan (scalar::piFloat * frequency / (float) sampleRate);
        const float nSquared = n * n;
        const float invQ = 1.0f / q;
        const float c1 = 1.0f / (1.0f + invQ * n + nSquared);
        return { c1, c1 * 2.0f, c1, 1.0f, c1 * 2.0f * (1.0f - nSquared), c1 * (1.0f - invQ * n + nSquared) };
    }

    inline Raw highPass (double sampleRate, float frequency, float q) noexcept
    {
        // Here n is the tangent itself rather than its reciprocal; the quarter-rate case gives the
        // same c1 with b1 = -0.5858.
        const float n = scalar::tan (scalar::piFloat * frequency / (float) sampleRate);
        const float nSquared = n * n;
        const float invQ = 1.0f / q;
        const float c1 = 1.0f / (1.0f + invQ * n + nSquared);
        return { c1, c1 * -2.0f, c1, 1.0f, c1 * 2.0f * (nSquared - 1.0f), c1 * (1.0f - invQ * n + nSquared) };
    }

    namespace detail
    {
        /** What both shelves are made of. */
        struct Shelf
        {
            // Computed once so that lowShelf and highShelf differ only in signs.
            float a, aMinus1, aPlus1, cosOmega, beta, aMinus1TimesCos;

            Shelf (double sampleRate, float frequency, float q, float gain) noexcept
            {
                a = amplitudeOf (gain);
                aMinus1 = a - 1.0f;
                aPlus1 = a + 1.0f;
                const float omega = omegaOf (sampleRate, frequency);
                cosOmega = scalar::cos (omega);
                // The square root of a is the fourth root of gain.
                beta = scalar::sin (omega) * std::sqrt (a) / q;
                aMinus1TimesCos = aMinus1 * cosOmega;
            }
        };
    }

    inline Raw lowShelf (double sampleRate, float frequency, float q, float gain) noexcept
    {
        const detail::Shelf s (sampleRate, frequency, q, gain);
        // At gain 1, a is 1 and aMinus1 is 0, so b0 = a0 = 2 + beta and b1 = a1 = -4 cos omega,
        // which gives a flat response.
        return { s.a * (s.aPlus1 - s.aMinus1TimesCos + s.beta), s.a * 2.0f * (s.aMinus1 - s.aPlus1 * s.cosOmega), s.a * (s.aPlus1 - s.aMinus1TimesCos - s.beta),
                 s.aPlus1 + s.aMinus1TimesCos + s.beta, -2.0f * (s.aMinus1 + s.aPlus1 * s.cosOmega), s.aPlus1 + s.aMinus1TimesCos - s.beta };
    }

    inline Raw highShelf (double sampleRate, float frequency, float q, float gain) noexcept
    {
        const detail::Shelf s (sampleRate, frequency, q, gain);
        return { s.a * (s.aPlus1 + s.aMinus1TimesCos + s.beta), s.a * -2.0f * (s.aMinus1 + s.aPlus1 * s.cosOmega), s.a * (s.aPlus1 + s.aMinus1TimesCos - s.beta),
                 s.aPlus1 - s.aMinus1TimesCos + s.beta, 2.0f * (s.aMinus1 - s.aPlus1 * s.cosOmega), s.aPlus1 - s.aMinus1TimesCos - s.beta };
    }

    inline Raw peak (double sampleRate, float frequency, float q, float gain) noexcept
    {
        const float a = detail::amplitudeOf (gain);
        const float omega = detail::omegaOf (sampleRate, frequency);
        const float alpha = scalar::sin (omega) / (q * 2.0f);
        const float c2 = -2.0f * scalar::cos (omega);
        const float alphaTimesA = alpha * a, alphaOverA = alpha / a;
        // b1 and a1 share c2; at gain 1 alphaTimesA equals alphaOverA, so numerator matches
        // denominator and the band leaves the signal unchanged.
        return { 1.0f + alphaTimesA, c2, 1.0f - alphaTimesA, 1.0f + alphaOverA, c2, 1.0f - alphaOverA };
    }
} // namespace orlenza::engine::bandDesign
