#pragma once

#include <cstdint>
#include <type_traits>

#include "LaneOps.h"

/** sin, cos and tan of floats, computed in double precision and rounded once.

    x = n pi/2 + r with pi/2 in three parts (24, 24 and 53 bits): n times either of the first two
    is exact while |n| < 2^29, so r is exact to double precision for |x| up to 2^29 pi/2 (8.4e8).
    Beyond, r loses accuracy: sin and cos stay within [-1, 1] but are not the true values.
    Near zero sin r = r + r^3 S(r^2) and cos r = 1 - r^2/2 + r^4 C(r^2), S and C of degree 3
    (minimax fits on |r| <= pi/4); the quadrant picks and signs them. Cost: about 30 double
    operations, a division more for tan. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace maths
{
    namespace detail
    {
        template <typename D>
        struct QuarterTurns
        {
            IntOf<D> n;  // the low bits of n: the quadrant
            D sine, cosine;

            ORLENZA_INLINE explicit QuarterTurns (const D& x) noexcept
            {
                // Adding 1.5 * 2^52 rounds to an integer, which lands in the low mantissa bits.
                const double shifter = 0x1.8p52;
                const D shifted = x * 0x1.45f306dc9c883p-1 + shifter;
                n = bitsOf (shifted);
                const D turns = shifted - shifter;
                const D r = ((x - turns * 0x1.921fb6p+0) - turns * -0x1.777a5cp-25) - turns * -0x1.ee59d9cceba4p-50;

                const D z = r * r;
                const D s = -0x1.555555545e0a2p-3 + z * (0x1.11110def2c8c2p-7 + z * (-0x1.a013a7919ccp-13 + z * 0x1.6dbe078951b31p-19));
                const D c = 0x1.5555555502cf1p-5 + z * (-0x1.6c16bf54e617dp-10 + z * (0x1.a015c47c28f52p-16 + z * -0x1.25244daed92cdp-22));
                sine = r + (r * z) * s;
                cosine = (1.0 - 0.5 * z) + (z * z) * c;
            }
        };

        /** sin |x| (n pi/2 + r) or cos |x|, which is sin ((n + 1) pi/2 + r), limited to [-1, 1]. */
        template <bool cosine, typename D>
        ORLENZA_INLINE D sineOrCosine (const D& a) noexcept
        {
            const QuarterTurns<D> q (a);
            const IntOf<D> n = q.n + (cosine ? 1 : 0);
            const D v = select ((n & 1) != 0, q.cosine, q.sine);
            const D y = select ((n & 2) != 0, -v, v);
            return select (y > 1.0, splat<D> (1.0), select (y < -1.0, splat<D> (-1.0), y));
        }

        /** y with the sign of x flipped in: odd functions computed on |x|, so f (-x) is -f (x) exactly. */
        template <typename D>
        ORLENZA_INLINE D withSignOf (const D& x, const D& y) noexcept
        {
            return fromBits<D> (bitsOf (y) ^ signBitsOf (x));
        }
    } // namespace detail

    /** sin x; NaN for infinities and NaN, -0 for -0, sin (-x) = -sin x exactly. */
    template <typename V>
    ORLENZA_INLINE V sin (const V& x) noexcept
    {
        return withOneNaN (viaDoubles (x, [] (const auto& d) { return detail::withSignOf (d, detail::sineOrCosine<false> (absOf (d))); }));
    }

    /** cos x; NaN for infinities and NaN. */
    template <typename V>
    ORLENZA_INLINE V cos (const V& x) noexcept
    {
        return withOneNaN (viaDoubles (x, [] (const auto& d) { return detail::sineOrCosine<true> (absOf (d)); }));
    }

    /** tan x; NaN for infinities and NaN, -0 for -0. */
    template <typename V>
    ORLENZA_INLINE V tan (const V& x) noexcept
    {
        return withOneNaN (viaDoubles (x, [] (const auto& d)
        {
            using D = std::decay_t<decltype (d)>;
            const detail::QuarterTurns<D> q (absOf (d));
            const auto odd = (q.n & 1) != 0;
            return detail::withSignOf (d, select (odd, -q.cosine, q.sine) / select (odd, q.sine, q.cosine));
        }));
    }
} // namespace maths
ORLENZA_END_TARGET_NAMESPACE
