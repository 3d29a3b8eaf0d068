#pragma once

#include <cstdint>

#include "LaneOps.h"

/** pow of floats: 2^(y log2 x) in double precision, rounded once, and the special values as the
    C library gives them.

    log2 x = e + log2 m with m in [sqrt(1/2), sqrt(2)), and log2 m = s L(s^2) with s = (m-1)/(m+1),
    L of degree 4 (a minimax fit; relative error 2^-37). 2^t = 2^k 2^f with |f| <= 1/2, a
    polynomial of degree 7 (2^-34). Cost: a division and about 40 double operations. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace maths
{
    namespace detail
    {
        /** log2 x for positive, finite doubles. */
        template <typename D>
        ORLENZA_INLINE D log2Of (const D& x) noexcept
        {
            using Int = IntOf<D>;
            const Int offset = bitsOf (x) - (int64_t) 0x3fe6a09e667f3bcd;  // sqrt(1/2)
            const Int e = offset >> 52;
            const D m = fromBits<D> (bitsOf (x) - shiftLeft (e, 52));
            const D s = (m - 1.0) / (m + 1.0);
            const D z = s * s;
            // In pairs of terms (Estrin's scheme): a shorter chain of dependent steps than Horner's.
            const D z2 = z * z;
            const D low = 0x1.71547652bed18p+1 + z * 0x1.ec709d13ba4b1p-1;
            const D middle = 0x1.27777f4b0e65ap-1 + z * 0x1.a58dcc551fcd9p-2;
            const D l = low + z2 * (middle + z2 * 0x1.5ce3cdd290988p-2);

            // e as a double: placed in the low mantissa bits of 1.5 * 2^52, whose value then is 1.5 * 2^52 + e.
            const double shifter = 0x1.8p52;
            const D exponent = fromBits<D> (e + (int64_t) 0x4338000000000000) - shifter;
            return exponent + s * l;
        }

        /** 2^t for doubles; beyond +-200 (far outside a float's range) as at +-200. */
        template <typename D>
        ORLENZA_INLINE D exp2Of (const D& t) noexcept
        {
            const D limited = select (t < -200.0, splat<D> (-200.0), select (t > 200.0, splat<D> (200.0), t));
            const double shifter = 0x1.8p52;
            const D shifted = limited + shifter;
            const IntOf<D> k = bitsOf (shifted) - (int64_t) 0x4338000000000000;
            const D f = limited - (shifted - shifter);
            const D f2 = f * f, f4 = f2 * f2;
            const D p01 = 0x1.ffffffffa7135p-1 + f * 0x1.62e42fef9cc69p-1, p23 = 0x1.ebfbe0aa03df0p-3 + f * 0x1.c6b08da70cce3p-5;
            const D p45 = 0x1.3b29d8bb0b97ep-7 + f * 0x1.5d877598350dep-10, p67 = 0x1.446c79efd4834p-13 + f * 0x1.00c0e4e15189cp-16;
            const D p = (p01 + f2 * p23) + f4 * (p45 + f2 * p67);
            return p * fromBits<D> (shiftLeft (k + 1023, 52));
        }
    } // namespace detail

    /** x^y. As the C library: x^0 and 1^y are 1 (NaN included), (-1)^+-inf is 1, a negative x
        with a non-integer y gives NaN, an odd integer y keeps the sign of x (zeros and infinities
        included), overflow gives infinity and underflow 0. */
    template <typename V>
    ORLENZA_INLINE V pow (const V& x, const V& y) noexcept
    {
        using Int = IntOf<V>;
        const V ax = absOf (x), ay = absOf (y);

        V r = viaDoubles (ax, y, [] (const auto& xd, const auto& yd) { return detail::exp2Of (yd * detail::log2Of (xd)); });

        // Exact comparisons on the bits: zero, one, infinity and NaN are patterns of |x| and |y|.
        const Int xBits = bitsOf (x), axBits = bitsOf (ax), ayBits = bitsOf (ay);
        const Int yIsNaN = ayBits > 0x7f800000;

        // Every float from 2^24 on is an even integer; below, the truncation tells.
        const V small = select (ay < 0x1p24f, y, V {});
        const Int whole = convert<Int> (small);
        const V back = convert<V> (whole);
        const Int integer = (back <= small) & (back >= small) & (yIsNaN == 0);
        const Int odd = integer & ((whole & 1) != 0);

        const V infinity = fromBits<V> (splat<Int> (0x7f800000));
        r = select (axBits == 0, select (y < 0.0f, infinity, V {}), r);
        r = select (axBits == 0x7f800000, select (y < 0.0f, V {}, infinity), r);
        r = select ((xBits < 0) & odd, -r, r);
        const Int negativeFinite = (x < 0.0f) & (axBits < 0x7f800000);
        const Int notANumber = (negativeFinite & (integer == 0)) | (axBits > 0x7f800000) | yIsNaN;
        r = select (notANumber, fromBits<V> (splat<Int> (0x7fc00000)), r);
        return select ((ayBits == 0) | (xBits == 0x3f800000) | ((axBits == 0x3f800000) & (ayBits == 0x7f800000)), splat<V> (1.0f), r);
    }
} // namespace maths
ORLENZA_END_TARGET_NAMESPACE
