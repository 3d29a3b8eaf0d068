#pragma once

#include <cstdint>

#include "LaneOps.h"

/** exp and expm1 of floats, in single precision throughout.

    x = k ln2 + r with |r| <= ln2 / 2, and e^r - 1 = r + r^2 P(r), P of degree 5 (a minimax fit
    of (e^r - 1 - r) / r^2). The rounding of r and of 1 + r (for expm1 also of r^2, split exactly
    into two floats) are carried along, so the result is rounded about once: under 1 ulp. Cost about 40 operations for exp, 70 for expm1, no division. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace maths
{
    namespace detail
    {
        /** 2^n as a float, for n from -126 to 127. */
        template <typename V>
        ORLENZA_INLINE V twoToThe (const IntOf<V>& n) noexcept
        {
            return fromBits<V> (shiftLeft (n + 127, 23));
        }

        /** x = k ln2 + r + c, and w = e^(r + c) - 1 - r = r^2 (1/2 + r Q(r)) + c (1 + r), for |x|
            below about 150 ln2. */
        template <typename V>
        struct ExpParts
        {
            IntOf<V> k;
            V r, c, rq, w;

            ORLENZA_INLINE explicit ExpParts (const V& x) noexcept
            {
                // Adding 1.5 * 2^23 rounds to an integer, which lands in the low mantissa bits.
                const float shifter = 0x1.8p23f;
                const V shifted = x * 0x1.715476p+0f + shifter;
                k = bitsOf (shifted) - 0x4b400000;
                const V kf = shifted - shifter;

                // ln2 in two parts; the first has 9 bits, so k times it and x less that are exact.
                const V high = x - kf * 0x1.63p-1f;
                const V low = kf * -0x1.bd0106p-13f;
                r = high - low;
                c = (high - r) - low;

                rq = r * (0x1.555556p-3f + r * (0x1.5554e8p-5f + r * (0x1.1110ep-7f + r * (0x1.6d4342p-10f + r * 0x1.a1250cp-13f))));
                w = (r * r) * (0.5f + rq) + (c + c * r);
            }
        };

        /** 1 + r + w - tail, rounded once, times 2^k split over two factors so that no
            intermediate leaves the normal range: k from -150 to 129. */
        template <typename V>
        ORLENZA_INLINE V scaledByTwoToThe (const ExpParts<V>& e, const V& tail) noexcept
        {
            const V s = 1.0f + e.r;
            const V p = s + ((e.w + ((1.0f - s) + e.r)) - tail);
            const IntOf<V> half = e.k >> 1;
            return (p * twoToThe<V> (half)) * twoToThe<V> (e.k - half);
        }
    } // namespace detail

    /** e^x: overflows to infinity above 88.72, rounds to zero below -103.98, NaN gives NaN. */
    template <typename V>
    ORLENZA_INLINE V exp (const V& x) noexcept
    {
        // A NaN fails both comparisons and passes through.
        const V limited = select (x < -104.0f, splat<V> (-104.0f), select (x > 89.0f, splat<V> (89.0f), x));
        const detail::ExpParts<V> e (limited);
        return withOneNaN (detail::scaledByTwoToThe (e, V {}));
    }

    /** e^x - 1, accurate near 0 (the argument itself below 2^-25, signed zeros kept); -1 from -17.4 on. */
    template <typename V>
    ORLENZA_INLINE V expm1 (const V& x) noexcept
    {
        using Int = IntOf<V>;
        const V limited = select (x < -18.0f, splat<V> (-18.0f), select (x > 89.0f, splat<V> (89.0f), x));
        const detail::ExpParts<V> e (limited);

        // k <= 24: (2^k - 1) + 2^k r + 2^k r^2 / 2 + the rest, where 2^k - 1 is exact (or -1 and
        // 2^k apart, below -24), r^2 is split exactly into two floats, and the roundings of the
        // first two sums are carried: one rounding in all, but for the small rest.
        const Int k = select (e.k > 24, splat<Int> (24), e.k);
        const V scale = detail::twoToThe<V> (k);
        const Int below = k < -24;
        const V a = select (below, splat<V> (-1.0f), scale - 1.0f);
        const V b = scale * e.r;
        const V sum = a + b;

        const V split = e.r * 4097.0f;
        const V rHigh = split - (split - e.r);
        const V rLow = e.r - rHigh;
        const V square = e.r * e.r;
        const V squareLow = ((rHigh * rHigh - square) + (rHigh * rLow + rHigh * rLow)) + rLow * rLow;
        const V half = scale * (0.5f * square);
        const V sum2 = sum + half;
        const V rest = scale * ((0.5f * squareLow + square * e.rq) + (e.c + e.c * e.r));
        const V carried = ((a - sum) + b) + ((sum - sum2) + half);
        const V small = sum2 + ((rest + carried) + select (below, scale, V {}));

        // Beyond, e^x less 1, the 1 taken off at the scale of r.
        const Int kTail = select (e.k > 60, splat<Int> (60), e.k);
        const V large = detail::scaledByTwoToThe (e, detail::twoToThe<V> (-kTail));

        const V y = select (e.k > 24, large, small);
        return withOneNaN (select (absOf (x) < 0x1p-25f, x, y));
    }
} // namespace maths
ORLENZA_END_TARGET_NAMESPACE
