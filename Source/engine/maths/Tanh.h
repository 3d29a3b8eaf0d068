#pragma once

#include "Exp.h"
#include "LaneOps.h"

/** tanh of floats: an odd polynomial below 0.625 (x + x^3 T(x^2), T of degree 5, a minimax fit),
    1 - 2 / (e^2|x| + 1) above, exactly 1 in magnitude from 9.1 on. Computed on |x| with the sign
    put back, so tanh (-x) is -tanh x exactly and tanh (-0) is -0. Cost about 50 operations and
    a division. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace maths
{
    template <typename V>
    ORLENZA_INLINE V tanh (const V& x) noexcept
    {
        const V a = absOf (x);

        const V z = a * a;
        const V t = -0x1.555556p-2f + z * (0x1.1110eap-3f + z * (-0x1.ba08c4p-5f + z * (0x1.64a976p-6f + z * (-0x1.116a16p-7f + z * 0x1.2c83cp-9f))));
        const V nearZero = a + (a * z) * t;

        // 1 - 2 / (e^2|x| + 1), with e^2|x| + 1 and 1 - q kept as sums of two floats, so that
        // only the division (a quarter ulp of the result) and the last addition round. From 9.5
        // on (e^19) the quotient vanishes against 1; a NaN fails the comparison and passes through.
        const detail::ExpParts<V> e (2.0f * select (a > 9.5f, splat<V> (9.5f), a));
        const V scale = detail::twoToThe<V> (e.k);
        const V s = 1.0f + e.r;
        const V low = e.w + ((1.0f - s) + e.r);
        const V p = s + low;
        const V big = scale * p;
        const V d = big + 1.0f;
        const V dLow = ((big - d) + 1.0f) + scale * ((s - p) + low);
        const V q = 2.0f / d;
        const V oneLess = 1.0f - q;
        const V beyond = oneLess + (((1.0f - oneLess) - q) + (q * q) * (0.5f * dLow));

        const V y = select (a < 0.625f, nearZero, beyond);
        return withOneNaN (fromBits<V> (bitsOf (y) | signBitsOf (x)));
    }
} // namespace maths
ORLENZA_END_TARGET_NAMESPACE
