#pragma once

#include <cstdint>

#include "platform/Lanes.h"

/** What the four-lane maths (Maths.h) and its fused x86 builds (platform/X86FusedMaths.h) share:
    bit views of the lanes, lane tests, and the tables and polynomial constants of exp, sin and pow. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace vmath
{
    using lanes::Vec4;
    using lanes::Int4;
    using lanes::UInt4;
    using lanes::Double4;
    using lanes::Int64x4;
    using lanes::floatFromBits;

    inline Int4 bitsOf (Vec4 v) noexcept { return (Int4) v; }
    inline Vec4 fromBits (Int4 i) noexcept { return (Vec4) i; }
    inline Vec4 splat (float v) noexcept { return Vec4 { v, v, v, v }; }

    using lanes::laneBits;

    template <typename Int>
    ORLENZA_INLINE bool anyLanes (const Int& mask) noexcept { return laneBits (mask) != 0; }

    template <typename Int>
    ORLENZA_INLINE bool allLanes (const Int& mask) noexcept
    {
        return laneBits (mask) == (1u << (sizeof (Int) / sizeof (int32_t))) - 1u;
    }

    namespace detail
    {
        /** 2^(i/32) as doubles, less i << 47 in the bits, so adding k << 47 scales by 2^(k/32). */
        alignas (32) inline constexpr uint64_t exp2Table[32] {
            0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
            0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
            0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
            0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
            0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
            0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
            0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
            0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
        };

        // exp(x) = 2^(k/32) * 2^(r/32) with a cubic for the second factor.
        inline constexpr double expScale = 0x1.71547652b82fep+0 * 32;  // 32 / ln 2
        inline constexpr double roundingShift = 0x1.8p+52;             // rounds to an integer when added
        inline constexpr double expC0 = 0x1.c6af84b912394p-5 / 32 / 32 / 32;
        inline constexpr double expC1 = 0x1.ebfce50fac4f3p-3 / 32 / 32;
        inline constexpr double expC2 = 0x1.62e42ff0c52d6p-1 / 32;

        // sin near zero after reduction by multiples of pi/2: odd and even polynomials.
        inline constexpr double quadrantScale = 0x1.45F306DC9C883p+23;  // 2^24 * 2 / pi
        inline constexpr double halfPi = 0x1.921FB54442D18p0;
        inline constexpr double cosC0 = 0x1p0, cosC1 = -0x1.ffffffd0c621cp-2, cosC2 = 0x1.55553e1068f19p-5,
                                cosC3 = -0x1.6c087e89a359dp-10, cosC4 = 0x1.99343027bf8c3p-16;
        inline constexpr double sinC1 = -0x1.555545995a603p-3, sinC2 = 0x1.1107605230bc4p-7,
                                sinC3 = -0x1.994eb3774cf24p-13;

        // pow(x, y) = 2^(y log2 x): log2 x from 16 intervals of the mantissa, each with 1/c and
        // log2 c, and a polynomial in z/c - 1; then 2^t with the table above and a cubic.
        inline constexpr uint64_t log2Table[16][2] {
            { 0x3ff661ec79f8f3be, 0xbfdefec65b963019 }, { 0x3ff571ed4aaf883d, 0xbfdb0b6832d4fca4 },
            { 0x3ff49539f0f010b0, 0xbfd7418b0a1fb77b }, { 0x3ff3c995b0b80385, 0xbfd39de91a6dcf7b },
            { 0x3ff30d190c8864a5, 0xbfd01d9bf3f2b631 }, { 0x3ff25e227b0b8ea0, 0xbfc97c1d1b3b7af0 },
            { 0x3ff1bb4a4a1a343f, 0xbfc2f9e393af3c9f }, { 0x3ff12358f08ae5ba, 0xbfb960cbbf788d5c },
            { 0x3ff0953f419900a7, 0xbfaa6f9db6475fce }, { 0x3ff0000000000000, 0x0000000000000000 },
            { 0x3fee608cfd9a47ac, 0x3fb338ca9f24f53d }, { 0x3feca4b31f026aa0, 0x3fc476a9543891ba },
            { 0x3feb2036576afce6, 0x3fce840b4ac4e4d2 }, { 0x3fe9c2d163a1aa2d, 0x3fd40645f0c6651c },
            { 0x3fe886e6037841ed, 0x3fd88e9c2c1b9ff8 }, { 0x3fe767dcf5534862, 0x3fdce0a44eb17bcc },
        };
        inline constexpr uint32_t log2Offset = 0x3f330000;  // the mantissa intervals start at this x
        inline constexpr double log2A0 = 0x1.27616c9496e0bp-2, log2A1 = -0x1.71969a075c67ap-2,
                                log2A2 = 0x1.ec70a6ca7baddp-2, log2A3 = -0x1.7154748bef6c8p-1,
                                log2A4 = 0x1.71547652ab82bp0;
        inline constexpr double exp2C0 = 0x1.c6af84b912394p-5, exp2C1 = 0x1.ebfce50fac4f3p-3,
                                exp2C2 = 0x1.62e42ff0c52d6p-1;
        inline constexpr double exp2Shift = 0x1.8p+52 / 32;

        using lanes::doubleFromBits;

        /** Mantissa interval, exponent and the mantissa as a float near 1, from the bits of x. */
        struct Log2Split
        {
            Int4 index, exponent, mantissaBits;

            explicit Log2Split (Int4 xBits) noexcept
            {
                const Int4 shifted = xBits - (int32_t) log2Offset;
                index = (Int4) ((UInt4) shifted >> 19) & 15;
                const Int4 top = shifted & (int32_t) 0xff800000;
                mantissaBits = xBits - top;
                exponent = top >> 23;
            }
        };

        /** Lanes the fast path takes: x positive and normal, y finite and not zero. */
        inline Int4 powArgumentsUsual (Vec4 x, Vec4 y) noexcept
        {
            const UInt4 xBits = (UInt4) bitsOf (x), yBits = (UInt4) bitsOf (y);
            return (Int4) ((xBits - 0x00800000u < 0x7f000000u) & (yBits + yBits - 1u < 2u * 0x7f800000u - 1u));
        }

        /** True when y log2 x is 126 or more in magnitude in any lane. */
        inline bool anyBeyondRange (const Int64x4& productBits) noexcept
        {
            const Int64x4 beyond = ((productBits >> 47) & 0xffff) > 0x80be;
            return anyLanes (beyond);
        }
    } // namespace detail
} // namespace vmath
ORLENZA_END_TARGET_NAMESPACE
