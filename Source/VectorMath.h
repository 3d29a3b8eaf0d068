#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

/** Four-lane (and for tanh eight-lane) versions of the C library's single-precision tanh, expm1,
    exp, sin and pow that give, lane by lane, exactly the bits the scalar function gives on this
    platform (Debian's x86-64 libm), NaN payloads, signed zeros and infinities included. Each branch
    of the scalar code becomes a lane mask, and every floating-point operation is the same operation
    in the same order and precision, so the results also follow the same flush-to-zero and
    denormals-are-zero modes.

    Apart from the explicit fused multiply-adds where the library has them, nothing here may be
    compiled with contraction into fused multiply-adds (-mfma with -ffp-contract=fast): a fused
    operation rounds once where the library rounds twice. The tests compare against the library. */
namespace orlenza::vmath
{
    using Vec4 = float __attribute__ ((vector_size (16)));
    using Int4 = int32_t __attribute__ ((vector_size (16)));

    // Eight lanes for processors with AVX2, where they cost what four do.
    using Vec8 = float __attribute__ ((vector_size (32)));
    using Int8 = int32_t __attribute__ ((vector_size (32)));

    template <typename V> struct LanesOf;
    template <> struct LanesOf<Vec4> { using Int = Int4; };
    template <> struct LanesOf<Vec8> { using Int = Int8; };
    template <typename V> struct Twin;
    template <typename V> struct LanesOf<Twin<V>> { using Int = Twin<typename LanesOf<V>::Int>; };

    // The lane templates also serve eight lanes inside AVX2 functions, where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

    /** Two vectors that every operation treats alike, one after the other: lane templates
        instantiated for a pair give the processor two independent chains side by side. */
    template <typename V>
    struct Twin
    {
        V lo {}, hi {};

        Twin() = default;
        __attribute__ ((always_inline)) Twin (const V& low, const V& high) noexcept : lo (low), hi (high) {}

        /** The same bits seen as another lane type, as a cast between vectors does. */
        template <typename U>
        __attribute__ ((always_inline)) explicit Twin (const Twin<U>& other) noexcept : lo ((V) other.lo), hi ((V) other.hi) {}
    };

    template <typename V> struct IsTwin { static constexpr bool value = false; };
    template <typename V> struct IsTwin<Twin<V>> { static constexpr bool value = true; };

#define ORLENZA_TWIN_BINARY(op)                                                                                \
    template <typename V>                                                                                     \
    __attribute__ ((always_inline)) inline auto operator op (const Twin<V>& a, const Twin<V>& b) noexcept     \
    {                                                                                                         \
        return Twin<decltype (a.lo op b.lo)> { a.lo op b.lo, a.hi op b.hi };                                  \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    __attribute__ ((always_inline)) inline auto operator op (const Twin<V>& a, S b) noexcept                  \
    {                                                                                                         \
        return Twin<decltype (a.lo op b)> { a.lo op b, a.hi op b };                                           \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    __attribute__ ((always_inline)) inline auto operator op (S a, const Twin<V>& b) noexcept                  \
    {                                                                                                         \
        return Twin<decltype (a op b.lo)> { a op b.lo, a op b.hi };                                           \
    }

    ORLENZA_TWIN_BINARY (+) ORLENZA_TWIN_BINARY (-) ORLENZA_TWIN_BINARY (*) ORLENZA_TWIN_BINARY (/)
    ORLENZA_TWIN_BINARY (&) ORLENZA_TWIN_BINARY (|) ORLENZA_TWIN_BINARY (^)
    ORLENZA_TWIN_BINARY (<<) ORLENZA_TWIN_BINARY (>>)
    ORLENZA_TWIN_BINARY (<) ORLENZA_TWIN_BINARY (>) ORLENZA_TWIN_BINARY (<=) ORLENZA_TWIN_BINARY (>=)
    ORLENZA_TWIN_BINARY (==) ORLENZA_TWIN_BINARY (!=)
#undef ORLENZA_TWIN_BINARY

    template <typename V>
    __attribute__ ((always_inline)) inline Twin<V> operator- (const Twin<V>& a) noexcept { return { -a.lo, -a.hi }; }
    template <typename V>
    __attribute__ ((always_inline)) inline Twin<V> operator~ (const Twin<V>& a) noexcept { return { ~a.lo, ~a.hi }; }
    template <typename V>
    __attribute__ ((always_inline)) inline Twin<V>& operator-= (Twin<V>& a, const Twin<V>& b) noexcept { return a = a - b; }

    /** condition ? a : b lane by lane, for vectors and for pairs of them. */
    template <typename Mask, typename V>
    __attribute__ ((always_inline)) inline V select (const Mask& condition, const V& a, const V& b) noexcept
    {
        if constexpr (IsTwin<V>::value)
            return { select (condition.lo, a.lo, b.lo), select (condition.hi, a.hi, b.hi) };
        else
            return condition ? a : b;
    }

    /** Each lane converted to the lane type of To, as __builtin_convertvector does. */
    template <typename To, typename From>
    __attribute__ ((always_inline)) inline To convertLanes (const From& v) noexcept
    {
        if constexpr (IsTwin<From>::value)
            return { convertLanes<decltype (To {}.lo)> (v.lo), convertLanes<decltype (To {}.hi)> (v.hi) };
        else
            return __builtin_convertvector (v, To);
    }

    inline Int4 bitsOf (Vec4 v) noexcept { return (Int4) v; }
    inline Vec4 fromBits (Int4 i) noexcept { return (Vec4) i; }
    inline Vec4 splat (float v) noexcept { return Vec4 { v, v, v, v }; }

    inline constexpr float floatFromBits (uint32_t b) noexcept { return __builtin_bit_cast (float, b); }

    /** The steps of the C library's expm1f that every path shares: the reduction x = k ln2 + r
        with its correction c (one ln2 taken without rounding near it), the polynomial, and the
        result for each range of k. Unused results cost nothing once inlined. */
    template <typename Vec, typename Int = typename LanesOf<Vec>::Int>
    struct Expm1Steps
    {
        Int k;
        Vec r, whenZero, whenOne, whenMinusOne, far, middle, high;

        __attribute__ ((always_inline)) Expm1Steps (const Vec& x, const Int& negative, const Int& magnitude) noexcept
        {
            const float ln2Hi = floatFromBits (0x3f317180), ln2Lo = floatFromBits (0x3717f7d1);
            const float invLn2 = floatFromBits (0x3fb8aa3b);
            const float q1 = floatFromBits (0xbd088889), q2 = floatFromBits (0x3ad00d01), q3 = floatFromBits (0xb8a670cd),
                        q4 = floatFromBits (0x36867e54), q5 = floatFromBits (0xb457edbb);

            const Int reduced = magnitude > 0x3eb17218;
            const Int nearOne = magnitude < 0x3f851592;
            const Vec half = select (negative, Vec {} + -0.5f, Vec {} + 0.5f);
            const Int kRounded = convertLanes<Int> (invLn2 * x + half);
            const Vec tRounded = convertLanes<Vec> (kRounded);
            const Vec hiNear = select (negative, x + ln2Hi, x - ln2Hi);
            const Vec loNear = select (negative, Vec {} + -ln2Lo, Vec {} + ln2Lo);
            const Vec hi = select (nearOne, hiNear, x - tRounded * ln2Hi);
            const Vec lo = select (nearOne, loNear, tRounded * ln2Lo);
            const Int kReduced = select (nearOne, select (negative, Int {} - 1, Int {} + 1), kRounded);
            const Vec xReduced = hi - lo;
            const Vec c = (hi - xReduced) - lo;

            k = select (reduced, kReduced, Int {});
            r = select (reduced, xReduced, x);

            const Vec hfx = 0.5f * r;
            const Vec hxs = r * hfx;
            const Vec r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
            const Vec t = 3.0f - r1 * hfx;
            const Vec e0 = hxs * ((r1 - t) / (6.0f - r * t));

            whenZero = r - (r * e0 - hxs);

            Vec e = (r * (e0 - c) - c);
            e -= hxs;

            whenMinusOne = 0.5f * (r - e) - 0.5f;
            whenOne = select (r < -0.25f, -2.0f * (e - (r + 0.5f)), 1.0f + 2.0f * (r - e));

            const Int exponentStep = k << 23;
            far = Vec ((Int) (1.0f - (e - r)) + exponentStep) - 1.0f;

            // 2^-k from its bits; 1 - 2^-k is exact for k < 23.
            const Vec powerOfTwo = Vec ((0x7f - k) << 23);
            middle = Vec ((Int) ((1.0f - powerOfTwo) - (e - r)) + exponentStep);
            high = Vec ((Int) ((r - (e + powerOfTwo)) + 1.0f) + exponentStep);
        }
    };

    /** expm1 lane by lane, bit for bit the C library's expm1f. */
    template <typename Vec, typename Int = typename LanesOf<Vec>::Int>
    __attribute__ ((always_inline)) inline void expm1Lanes (const Vec& x, Vec& out) noexcept
    {
        const float overflowThreshold = floatFromBits (0x42b17180);
        const Int bits = (Int) (x);
        const Int negative = bits < 0;
        const Int magnitude = bits & 0x7fffffff;
        const Expm1Steps<Vec> steps (x, negative, magnitude);
        const Int k = steps.k;

        Vec result = select (k < 23, steps.middle, steps.high);
        result = select ((k <= -2) | (k > 56), steps.far, result);
        result = select (k == 1, steps.whenOne, result);
        result = select (k == -1, steps.whenMinusOne, result);
        result = select (k == 0, steps.whenZero, result);

        // |x| < 2^-25 gives x itself.
        const Vec huge = (Vec {} + 1.0e30f);
        const Vec tinyT = huge + x;
        result = select (magnitude < 0x33000000, x - (tinyT - (huge + x)), result);

        // Large, infinite and NaN arguments.
        const Int large = magnitude >= 0x4195b844;
        const Int veryLarge = magnitude >= 0x42b17218;
        result = select (large & negative, (Vec {} + 1.0e-30f) - 1.0f, result);
        result = select (veryLarge & (x > overflowThreshold), huge * huge, result);
        result = select (veryLarge & (magnitude == 0x7f800000), select (negative, Vec {} + -1.0f, x), result);
        result = select (magnitude > 0x7f800000, x + x, result);
        out = result;
    }

    /** One bit per 32-bit lane of a mask whose lanes are all ones or all zeros, lane 0 lowest. */
    template <typename Int>
    __attribute__ ((always_inline)) inline unsigned laneBits (const Int& mask) noexcept
    {
        unsigned bits = 0;
#if defined(__SSE__)
        // Sign bits four lanes at a time: an instruction the baseline processor has.
        for (size_t offset = 0; offset < sizeof (Int); offset += sizeof (__m128))
        {
            __m128 part;
            std::memcpy (&part, reinterpret_cast<const char*> (&mask) + offset, sizeof (part));
            bits |= (unsigned) _mm_movemask_ps (part) << (offset / sizeof (float));
        }
#else
        int32_t lanes[sizeof (Int) / sizeof (int32_t)];
        std::memcpy (lanes, &mask, sizeof (lanes));

        for (size_t i = 0; i < sizeof (Int) / sizeof (int32_t); ++i)
            bits |= (lanes[i] != 0 ? 1u : 0u) << i;
#endif
        return bits;
    }

    template <typename Int>
    __attribute__ ((always_inline)) inline bool anyLanes (const Int& mask) noexcept { return laneBits (mask) != 0; }

    template <typename Int>
    __attribute__ ((always_inline)) inline bool allLanes (const Int& mask) noexcept
    {
        return laneBits (mask) == (1u << (sizeof (Int) / sizeof (int32_t))) - 1u;
    }

    // Both halves tested without a branch between them.
    template <typename V>
    __attribute__ ((always_inline)) inline bool anyLanes (const Twin<V>& mask) noexcept { return (anyLanes (mask.lo) ? 1 : 0) | (anyLanes (mask.hi) ? 1 : 0); }

    template <typename V>
    __attribute__ ((always_inline)) inline bool allLanes (const Twin<V>& mask) noexcept { return (allLanes (mask.lo) ? 1 : 0) & (allLanes (mask.hi) ? 1 : 0); }

    /** tanh for lanes with 2^-26 <= |x| < 22, where the library's tanhf takes expm1 (2|x|) from 1
        on and expm1 (-2|x|) below: the same operations as the general path, less the branches no
        such lane reaches (tiny, huge, infinite and NaN arguments, and k = 1). With every lane
        below 1 (`belowOne`) the reduction gives k = 0, -1, -2 or -3 only. */
    template <bool belowOne, typename Vec, typename Int = typename LanesOf<Vec>::Int>
    __attribute__ ((always_inline)) inline void tanhOrdinary (const Int& bits, const Int& magnitude, Vec& out) noexcept
    {
        const Vec twice = 2.0f * Vec (magnitude);
        const Int atLeastOne = belowOne ? Int {} : Int (magnitude >= 0x3f800000);
        const Int negative = ~atLeastOne;
        const Vec a = belowOne ? -twice : select (atLeastOne, twice, -twice);

        // expm1 (a): |a| >= 2 from 1 on gives k >= 3; below, k is 0, -1, -2 or -3.
        const Expm1Steps<Vec> steps (a, negative, (Int) (twice));
        const Int k = steps.k;
        Vec t = select (k == 0, steps.whenZero, select (k == -1, steps.whenMinusOne, steps.far));

        if constexpr (! belowOne)
        {
            const Vec positive = select (k < 23, steps.middle, steps.high);
            t = select ((k >= 2) & (k <= 56), positive, t);
        }

        // tanh: 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below.
        Vec z;

        if constexpr (belowOne)
        {
            z = -t / (t + 2.0f);
        }
        else
        {
            const Vec quotient = select (atLeastOne, Vec {} + 2.0f, -t) / (t + 2.0f);
            z = select (atLeastOne, 1.0f - quotient, quotient);
        }

        out = select (bits < 0, -z, z);
    }

    /** tanh lane by lane, bit for bit the C library's tanhf. */
    template <typename Vec, typename Int = typename LanesOf<Vec>::Int>
    __attribute__ ((always_inline)) inline void tanhLanes (const Vec& x, Vec& out) noexcept
    {
        const Int bits = (Int) (x);
        const Int magnitude = bits & 0x7fffffff;

        // Audio sits here: no special cases, and most often every lane below 1.
        if (allLanes ((magnitude >= 0x32800000) & (magnitude < 0x41b00000)))
        {
            if (allLanes (magnitude < 0x3f800000))
                tanhOrdinary<true> (bits, magnitude, out);
            else
                tanhOrdinary<false> (bits, magnitude, out);

            return;
        }

        const Vec absolute = Vec (magnitude);
        const Int atLeastOne = magnitude >= 0x3f800000;

        const Vec twice = 2.0f * absolute;
        Vec t;
        expm1Lanes (select (atLeastOne, twice, -twice), t);
        // 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below: one division serves both.
        const Vec quotient = select (atLeastOne, Vec {} + 2.0f, -t) / (t + 2.0f);
        const Vec z = select (atLeastOne, 1.0f - quotient, quotient);

        // From 22 on the result is 1 - 1e-30, which rounds to 1.
        Vec result = select (magnitude >= 0x41b00000, Vec {} + 1.0f - 1.0e-30f, z);
        result = select (bits < 0, -result, result);
        result = select (magnitude < 0x24000000, x * (1.0f + x), result);
        const Vec one = select (bits < 0, Vec {} + -1.0f, Vec {} + 1.0f);
        result = select (magnitude >= 0x7f800000, 1.0f / x + one, result);
        out = result;
    }

#pragma GCC diagnostic pop

    inline Vec4 expm1 (Vec4 x) noexcept { Vec4 y; expm1Lanes (x, y); return y; }
    inline Vec4 tanh (Vec4 x) noexcept { Vec4 y; tanhLanes (x, y); return y; }

    //==============================================================================
    // exp and sin compute in double precision. The library picks, when the processor starts, a
    // build whose compiler fused some multiply-adds (on processors with FMA and AVX2) or one that
    // rounds every operation; both are here, and the one that agrees with the library is chosen
    // when the program starts. Arguments the library treats in a rare branch (|x| >= 88 for exp,
    // |x| >= 120 for sin, infinities, NaN) go to the library itself, so every lane is exact.

    namespace detail
    {
        using Double4 = double __attribute__ ((vector_size (32)));
        using Int64x4 = int64_t __attribute__ ((vector_size (32)));

        inline Int4 topBits (Vec4 x) noexcept { return (bitsOf (x) >> 20) & 0x7ff; }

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

        inline double doubleFromBits (uint64_t b) noexcept { double d; std::memcpy (&d, &b, sizeof (d)); return d; }

        /** Mantissa interval, exponent and the mantissa as a float near 1, from the bits of x. */
        struct Log2Split
        {
            Int4 index, exponent, mantissaBits;

            explicit Log2Split (Int4 xBits) noexcept
            {
                const Int4 shifted = xBits - (int32_t) log2Offset;
                index = (Int4) ((uint32_t __attribute__ ((vector_size (16)))) shifted >> 19) & 15;
                const Int4 top = shifted & (int32_t) 0xff800000;
                mantissaBits = xBits - top;
                exponent = top >> 23;
            }
        };

        /** Lanes the fast path takes: x positive and normal, y finite and not zero. */
        inline Int4 powArgumentsUsual (Vec4 x, Vec4 y) noexcept
        {
            using UInt4 = uint32_t __attribute__ ((vector_size (16)));
            const UInt4 xBits = (UInt4) bitsOf (x), yBits = (UInt4) bitsOf (y);
            return (Int4) ((xBits - 0x00800000u < 0x7f000000u) & (yBits + yBits - 1u < 2u * 0x7f800000u - 1u));
        }

        /** True when y log2 x is 126 or more in magnitude in any lane. */
        inline bool anyBeyondRange (const Int64x4& productBits) noexcept
        {
            const Int64x4 beyond = ((productBits >> 47) & 0xffff) > 0x80be;
            return anyLanes (beyond);
        }

        /** The last step of exp and pow, every operation rounded on its own: z splits at the
            shift into whole steps, whose power of two comes from the table, and a rest r, which
            a cubic takes care of. */
        inline Vec4 scaledByTable (const Double4& z, double shift, double c0, double c1, double c2) noexcept
        {
            Double4 kd = z + shift;
            const Int64x4 ki = (Int64x4) kd;
            kd -= shift;
            const Double4 r = z - kd;
            const Int64x4 i = ki & 31;
            const Int64x4 entry { (int64_t) exp2Table[i[0]], (int64_t) exp2Table[i[1]],
                                  (int64_t) exp2Table[i[2]], (int64_t) exp2Table[i[3]] };
            const Double4 s = (Double4) (entry + (ki << 47));
            const Double4 p = c0 * r + c1;
            const Double4 r2 = r * r;
            Double4 y = c2 * r + 1.0;
            y = p * r2 + y;
            return __builtin_convertvector (y * s, Vec4);
        }

        /** Lanes with x positive and normal, y finite and not zero. False when |y log2 x| >= 126
            in some lane; the result is then not used. */
        inline bool powPlain (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            const Log2Split split (bitsOf (x));
            const Double4 z = __builtin_convertvector (fromBits (split.mantissaBits), Double4);
            Double4 invC {}, logC {};
            for (int i = 0; i < 4; ++i)
            {
                invC[i] = doubleFromBits (log2Table[split.index[i]][0]);
                logC[i] = doubleFromBits (log2Table[split.index[i]][1]);
            }

            const Double4 r = z * invC - 1.0;
            const Double4 y0 = logC + __builtin_convertvector (split.exponent, Double4);
            const Double4 r2 = r * r;
            const Double4 a = log2A0 * r + log2A1;
            const Double4 p = log2A2 * r + log2A3;
            const Double4 r4 = r2 * r2;
            Double4 q = log2A4 * r + y0;
            q = p * r2 + q;
            const Double4 logX = a * r4 + q;
            const Double4 t = __builtin_convertvector (y, Double4) * logX;

            if (anyBeyondRange ((Int64x4) t))
                return false;

            result = scaledByTable (t, exp2Shift, exp2C0, exp2C1, exp2C2);
            return true;
        }

        /** Every operation rounded on its own. */
        inline Vec4 expPlain (Vec4 x) noexcept
        {
            const Double4 xd = __builtin_convertvector (x, Double4);
            return scaledByTable (expScale * xd, roundingShift, expC0, expC1, expC2);
        }

        /** Lanes with |x| < 120; quadrant and reduced argument of x. */
        inline Vec4 sinPlain (Vec4 x) noexcept
        {
            const Double4 xd = __builtin_convertvector (x, Double4);
            const Int4 n = (__builtin_convertvector (xd * quadrantScale, Int4) + 0x800000) >> 24;
            const Double4 nd = __builtin_convertvector (n, Double4);
            const Double4 r = xd - nd * halfPi;
            const Double4 r2 = r * r;

            // Even quadrants: the sine polynomial, negated in quadrant 2.
            const Int64x4 negate = __builtin_convertvector (((n + 1) & 2) != 0, Int64x4);
            const Double4 rs = (Double4) ((Int64x4) r ^ (negate & (int64_t) 0x8000000000000000));
            const Double4 s1 = sinC3 * r2 + sinC2;
            const Double4 r3 = r2 * rs;
            const Double4 r7 = r3 * r2;
            const Double4 sine = s1 * r7 + (r3 * sinC1 + rs);

            // Odd quadrants: the cosine polynomial, negated in quadrant 3.
            const Double4 r4 = r2 * r2;
            const Double4 c = (cosC1 * r2 + cosC0) + cosC2 * r4;
            const Double4 c2 = cosC4 * r2 + cosC3;
            const Double4 r6 = r2 * r4;
            const Double4 cosine = c + c2 * r6;
            const Int64x4 negateCosine = __builtin_convertvector ((n & 2) != 0, Int64x4);
            const Double4 signedCosine = (Double4) ((Int64x4) cosine ^ (negateCosine & (int64_t) 0x8000000000000000));

            const Int64x4 odd = __builtin_convertvector ((n & 1) != 0, Int64x4);
            return __builtin_convertvector (odd ? signedCosine : sine, Vec4);
        }

#if defined(__x86_64__) || defined(__i386__)
#define ORLENZA_VMATH_FUSED 1
        // The same arithmetic with the multiply-adds the library's compiler fused, and no others.
        // Written with intrinsics, which clang never contracts; GCC is told not to.
#if defined(__clang__)
 #define ORLENZA_NO_CONTRACTION
#else
 #define ORLENZA_NO_CONTRACTION optimize ("fp-contract=off"),
#endif
#define ORLENZA_FUSED_TARGET __attribute__ ((target ("avx2,fma"), ORLENZA_NO_CONTRACTION noinline))

        /** All ones in the 64-bit lanes whose 32-bit value is zero. */
        __attribute__ ((target ("avx2,fma"), ORLENZA_NO_CONTRACTION always_inline))
        inline __m256i wideWhereZero (__m128i bits) noexcept
        {
            return _mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128()));
        }

#define ORLENZA_FUSED_INLINE __attribute__ ((target ("avx2,fma"), ORLENZA_NO_CONTRACTION always_inline))

        /** The last step of exp and pow, as scaledByTable with the library's fused multiply-adds:
            2^(ki/32) from the table and the exponent bits, times a cubic in the rest r. */
        ORLENZA_FUSED_INLINE inline __m128 scaledByTableFused (__m256d r, __m256i ki, double c0, double c1, double c2) noexcept
        {
            const __m256i entry = _mm256_mask_i64gather_epi64 (_mm256_setzero_si256(), (const long long*) exp2Table,
                                                               _mm256_and_si256 (ki, _mm256_set1_epi64x (31)),
                                                               _mm256_set1_epi64x (-1), 8);
            const __m256d s = _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (ki, 47)));
            const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (c0), _mm256_set1_pd (c1));
            const __m256d r2 = _mm256_mul_pd (r, r);
            __m256d y = _mm256_fmadd_pd (r, _mm256_set1_pd (c2), _mm256_set1_pd (1.0));
            y = _mm256_fmadd_pd (p, r2, y);
            return _mm256_cvtpd_ps (_mm256_mul_pd (y, s));
        }

        ORLENZA_FUSED_INLINE inline __m128 expFusedLanes (__m128 x) noexcept
        {
            const __m256d xd = _mm256_cvtps_pd (x);
            const __m256d scale = _mm256_set1_pd (expScale), shift = _mm256_set1_pd (roundingShift);
            __m256d kd = _mm256_fmadd_pd (scale, xd, shift);
            const __m256i ki = _mm256_castpd_si256 (kd);
            kd = _mm256_sub_pd (kd, shift);
            const __m256d r = _mm256_fmsub_pd (scale, xd, kd);
            return scaledByTableFused (r, ki, expC0, expC1, expC2);
        }

        ORLENZA_FUSED_TARGET inline Vec4 expFused (Vec4 x) noexcept { return (Vec4) expFusedLanes ((__m128) x); }

        ORLENZA_FUSED_INLINE inline __m128 sinFusedLanes (__m128 x) noexcept
        {
            const __m256d xd = _mm256_cvtps_pd (x);
            const __m128i truncated = _mm256_cvttpd_epi32 (_mm256_mul_pd (xd, _mm256_set1_pd (quadrantScale)));
            const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (truncated, _mm_set1_epi32 (0x800000)), 24);
            const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (halfPi), xd);
            const __m256d r2 = _mm256_mul_pd (r, r);
            const __m256i signBit = _mm256_set1_epi64x ((int64_t) 0x8000000000000000);

            // Even quadrants: the sine polynomial, negated in quadrant 2.
            const __m256i keepSine = wideWhereZero (_mm_and_si128 (_mm_add_epi32 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)));
            const __m256d rs = _mm256_xor_pd (r, _mm256_castsi256_pd (_mm256_andnot_si256 (keepSine, signBit)));
            const __m256d s1 = _mm256_fmadd_pd (r2, _mm256_set1_pd (sinC3), _mm256_set1_pd (sinC2));
            const __m256d r3 = _mm256_mul_pd (r2, rs);
            const __m256d r7 = _mm256_mul_pd (r2, r3);
            const __m256d sine = _mm256_fmadd_pd (s1, r7, _mm256_fmadd_pd (r3, _mm256_set1_pd (sinC1), rs));

            // Odd quadrants: the cosine polynomial, negated in quadrant 3.
            const __m256d r4 = _mm256_mul_pd (r2, r2);
            const __m256d c1 = _mm256_fmadd_pd (r2, _mm256_set1_pd (cosC1), _mm256_set1_pd (cosC0));
            const __m256d c2 = _mm256_fmadd_pd (r2, _mm256_set1_pd (cosC4), _mm256_set1_pd (cosC3));
            const __m256d r6 = _mm256_mul_pd (r2, r4);
            const __m256d c = _mm256_fmadd_pd (r4, _mm256_set1_pd (cosC2), c1);
            const __m256d cosine = _mm256_fmadd_pd (c2, r6, c);
            const __m256i keepCosine = wideWhereZero (_mm_and_si128 (n, _mm_set1_epi32 (2)));
            const __m256d signedCosine = _mm256_xor_pd (cosine, _mm256_castsi256_pd (_mm256_andnot_si256 (keepCosine, signBit)));

            const __m256i even = wideWhereZero (_mm_and_si128 (n, _mm_set1_epi32 (1)));
            return _mm256_cvtpd_ps (_mm256_blendv_pd (signedCosine, sine, _mm256_castsi256_pd (even)));
        }

        ORLENZA_FUSED_TARGET inline Vec4 sinFused (Vec4 x) noexcept { return (Vec4) sinFusedLanes ((__m128) x); }

        /** exp or sin of eight lanes in one call, both halves side by side; false, with nothing
            written, when a lane needs the library. */
        template <bool isSin>
        ORLENZA_FUSED_INLINE inline bool eightLanes (const float* in, float* out) noexcept
        {
            const __m256 x = _mm256_loadu_ps (in);
            const __m256i top = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_castps_si256 (x), 20), _mm256_set1_epi32 (0x7ff));
            const int rare = isSin ? 0x42f : 0x42b;

            if (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (top, _mm256_set1_epi32 (rare - 1)))) != 0)
                return false;

            const __m128 lowIn = _mm256_castps256_ps128 (x), highIn = _mm256_extractf128_ps (x, 1);
            const __m128 low = isSin ? sinFusedLanes (lowIn) : expFusedLanes (lowIn);
            const __m128 high = isSin ? sinFusedLanes (highIn) : expFusedLanes (highIn);
            __m256 result = _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);

            // sin below 2^-12 is the argument itself.
            if (isSin)
                result = _mm256_blendv_ps (result, x, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x398), top)));

            _mm256_storeu_ps (out, result);
            return true;
        }

        ORLENZA_FUSED_TARGET inline bool expFused8 (const float* in, float* out) noexcept { return eightLanes<false> (in, out); }
        ORLENZA_FUSED_TARGET inline bool sinFused8 (const float* in, float* out) noexcept { return eightLanes<true> (in, out); }

        /** log2 x of positive normal lanes: the table's interval and a polynomial. */
        ORLENZA_FUSED_INLINE inline __m256d log2Fused (Vec4 x) noexcept
        {
            const Log2Split split (bitsOf (x));
            const __m256d z = _mm256_cvtps_pd ((__m128) fromBits (split.mantissaBits));
            const __m128i pairIndex = _mm_slli_epi32 ((__m128i) split.index, 1);
            const double* table = (const double*) log2Table;
            const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
            const __m256d invC = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table, pairIndex, all, 8);
            const __m256d logC = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table + 1, pairIndex, all, 8);

            const __m256d r = _mm256_fmadd_pd (z, invC, _mm256_set1_pd (-1.0));
            const __m256d y0 = _mm256_add_pd (_mm256_cvtepi32_pd ((__m128i) split.exponent), logC);
            const __m256d a = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A0), _mm256_set1_pd (log2A1));
            const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A2), _mm256_set1_pd (log2A3));
            const __m256d r2 = _mm256_mul_pd (r, r);
            __m256d q = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A4), y0);
            const __m256d r4 = _mm256_mul_pd (r2, r2);
            q = _mm256_fmadd_pd (r2, p, q);
            return _mm256_fmadd_pd (a, r4, q);
        }

        /** 2^t for |t| < 126: whole steps of 1/32 from the table, a cubic for the rest. */
        ORLENZA_FUSED_INLINE inline __m128 exp2Fused (__m256d t) noexcept
        {
            const __m256d shift = _mm256_set1_pd (exp2Shift);
            __m256d kd = _mm256_add_pd (t, shift);
            const __m256i ki = _mm256_castpd_si256 (kd);
            kd = _mm256_sub_pd (kd, shift);
            return scaledByTableFused (_mm256_sub_pd (t, kd), ki, exp2C0, exp2C1, exp2C2);
        }

        ORLENZA_FUSED_INLINE inline bool powFusedLanes (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            const __m256d t = _mm256_mul_pd (_mm256_cvtps_pd ((__m128) y), log2Fused (x));

            if (anyBeyondRange ((Int64x4) t))
                return false;

            result = (Vec4) exp2Fused (t);
            return true;
        }

        ORLENZA_FUSED_TARGET inline bool powFused (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            return powFusedLanes (x, y, result);
        }

        /** powFusedLanes for `groups` fours of bases and one exponent, each step written for every
            four before the next step: independent chains side by side, which the processor
            overlaps. False, with nothing written, when a lane needs the library. */
        template <int groups>
        __attribute__ ((target ("avx2,fma"), ORLENZA_NO_CONTRACTION always_inline))
        inline bool powGroupsFused (const float* base, float exponent, float* out) noexcept
        {
            const Vec4 y = splat (exponent);
            Vec4 x[(size_t) groups];
            Int4 usual = powArgumentsUsual (y, y) | ~powArgumentsUsual (y, y);  // all lanes

            for (int g = 0; g < groups; ++g)
            {
                std::memcpy (&x[g], base + 4 * g, sizeof (x[g]));
                usual &= powArgumentsUsual (x[g], y);
            }

            if (! allLanes (usual))
                return false;

            const __m256d yd = _mm256_cvtps_pd ((__m128) y);
            __m256d t[(size_t) groups];

            for (int g = 0; g < groups; ++g)
                t[g] = _mm256_mul_pd (yd, log2Fused (x[g]));

            for (int g = 0; g < groups; ++g)
                if (anyBeyondRange ((Int64x4) t[g]))
                    return false;

            for (int g = 0; g < groups; ++g)
            {
                const Vec4 result = (Vec4) exp2Fused (t[g]);
                std::memcpy (out + 4 * g, &result, sizeof (result));
            }

            return true;
        }

        /** pow of n bases (a multiple of four) to one exponent, in one call; see powRun. */
        ORLENZA_FUSED_TARGET inline void powRunFused (const float* base, float exponent, float* out, int n) noexcept
        {
            const Vec4 y = splat (exponent);
            constexpr int groups = 8;
            int k = 0;

            // Thirty-two at a time while none needs the library and not all are 1.
            for (; k + 4 * groups <= n; k += 4 * groups)
            {
                Vec4 ones = splat (1.0f), x;
                Int4 allOne = ones == ones;
                for (int g = 0; g < groups; ++g)
                {
                    std::memcpy (&x, base + k + 4 * g, sizeof (x));
                    allOne &= x == 1.0f;
                }

                if (allLanes (allOne))
                {
                    for (int g = 0; g < groups; ++g)
                        std::memcpy (out + k + 4 * g, &ones, sizeof (ones));
                }
                else if (! powGroupsFused<groups> (base + k, exponent, out + k))
                {
                    break;
                }
            }

            for (; k < n; k += 4)
            {
                Vec4 x, result;
                std::memcpy (&x, base + k, sizeof (x));

                if (allLanes (x == 1.0f))
                    result = splat (1.0f);
                else if (! (allLanes (powArgumentsUsual (x, y)) && powFusedLanes (x, y, result)))
                    result = Vec4 { std::pow (x[0], exponent), std::pow (x[1], exponent),
                                    std::pow (x[2], exponent), std::pow (x[3], exponent) };

                std::memcpy (out + k, &result, sizeof (result));
            }
        }

#undef ORLENZA_FUSED_TARGET
#undef ORLENZA_FUSED_INLINE
#undef ORLENZA_NO_CONTRACTION

        inline bool processorFuses() noexcept
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
        }
#else
        inline bool processorFuses() noexcept { return false; }
        inline Vec4 expFused (Vec4 x) noexcept { return expPlain (x); }
        inline Vec4 sinFused (Vec4 x) noexcept { return sinPlain (x); }
        inline bool powFused (Vec4 x, Vec4 y, Vec4& result) noexcept { return powPlain (x, y, result); }
#endif

        enum class Build : int { library, plain, fused };

        /** Which of the builds above gives the library's bits for every probe; the library otherwise. */
        template <typename Library, typename Plain, typename Fused>
        Build matchingBuild (Library library, Plain plain, Fused fused, const float* probes, int numProbes) noexcept
        {
            const auto agrees = [&] (auto candidate)
            {
                for (int i = 0; i + 4 <= numProbes; i += 4)
                {
                    Vec4 x;
                    std::memcpy (&x, probes + i, sizeof (x));
                    const Int4 got = bitsOf (candidate (x));

                    for (int j = 0; j < 4; ++j)
                    {
                        const float expected = library (x[j]);
                        int32_t expectedBits;
                        std::memcpy (&expectedBits, &expected, sizeof (expectedBits));

                        if (got[j] != expectedBits)
                            return false;
                    }
                }
                return true;
            };

            if (processorFuses() && agrees (fused))
                return Build::fused;

            return agrees (plain) ? Build::plain : Build::library;
        }

        /** Arguments spread over the ranges the fast paths take, plus ones where fusing changes the
            result, so that the check tells the two builds apart. */
        inline int makeProbes (float* probes, int capacity, float range, const float* special, int numSpecial) noexcept
        {
            int count = 0;

            for (int i = 0; i < numSpecial && count < capacity; ++i)
                probes[count++] = special[i];

            for (uint32_t bits = 0x33000000; count < capacity; bits += 0x00031337)
            {
                float v;
                std::memcpy (&v, &bits, sizeof (v));
                if (! (v < range))
                {
                    bits = 0x33000000 + (bits & 0xffff);
                    continue;
                }

                probes[count] = (count & 1) != 0 ? -v : v;
                ++count;
            }

            return count;
        }

        inline Build chooseExp() noexcept
        {
            static constexpr float special[] { 0x1.04845ep+5f, -0x1.f8cbb2p+5f };
            float probes[4096];
            const int n = makeProbes (probes, 4096, 88.0f, special, (int) (sizeof (special) / sizeof (float)));
            return matchingBuild ([] (float v) { return std::exp (v); }, expPlain, expFused, probes, n);
        }

        inline Build chooseSin() noexcept
        {
            static constexpr float special[] { 0x1.ab6152p+5f, 0x1.46b80ep+6f, 0x1.46ba88p+6f, 0x1.52e6cp+6f,
                                                0x1.9eb0a8p+6f, -0x1.d0f4aap+6f, -0x1.ab6152p+5f, -0x1.52e6cp+6f };
            float probes[4096];
            const int n = makeProbes (probes, 4096, 120.0f, special, (int) (sizeof (special) / sizeof (float)));
            return matchingBuild ([] (float v) { return std::sin (v); }, sinPlain, sinFused, probes, n);
        }

        inline Build choosePow() noexcept
        {
            // Compressor-like bases and exponents, plus pairs where fusing changes the result.
            static constexpr float special[][2] { { 0x1.306572p-25f, -0x1.fae148p-1f } };
            constexpr int numSpecial = (int) (sizeof (special) / sizeof (special[0]));
            constexpr int count = 2048;
            float bases[count], exponents[count];

            for (int i = 0; i < count; ++i)
            {
                const bool fixed = i < numSpecial;
                bases[i] = fixed ? special[i][0] : 1.0f + (float) i * 0.37f + (float) (i % 7) * 1.0e-3f;
                exponents[i] = fixed ? special[i][1] : -1.0f + (float) (i % 97) * 0.0206f;
            }

            const auto agrees = [&] (auto candidate)
            {
                for (int i = 0; i < count; i += 4)
                {
                    Vec4 x, y, got;
                    std::memcpy (&x, bases + i, sizeof (x));
                    std::memcpy (&y, exponents + i, sizeof (y));

                    if (! candidate (x, y, got))
                        continue;

                    for (int j = 0; j < 4; ++j)
                    {
                        const float expected = std::pow (x[j], y[j]), lane = got[j]; // clang: no address of a lane
                        if (std::memcmp (&expected, &lane, sizeof (float)) != 0)
                            return false;
                    }
                }
                return true;
            };

            if (processorFuses() && agrees (powFused))
                return Build::fused;

            return agrees (powPlain) ? Build::plain : Build::library;
        }

        inline bool processorHasAvx2() noexcept
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2");
#else
            return false;
#endif
        }

        /** Eight-lane loops pay off. They are compiled for AVX2 and FMA, so that the fused exp and
            sin inline into them, but no multiply-add is fused where the code does not ask for one. */
        inline const bool wideLanes = processorHasAvx2() && processorFuses();

        // Decided before main(); until then (other static initialisers) the library is used.
        inline const Build expBuild = chooseExp();
        inline const Build sinBuild = chooseSin();
        inline const Build powBuild = choosePow();

        /** Runs fast on four lanes, or hands the lanes to the library when any needs its rare branch. */
        template <typename Fast, typename Library>
        inline Vec4 withFallback (Build build, Int4 rare, Vec4 x, Fast fast, Library library) noexcept
        {
            const bool anyRare = anyLanes (rare);

            if (build == Build::library || anyRare)
                return Vec4 { library (x[0]), library (x[1]), library (x[2]), library (x[3]) };

            return fast (x);
        }
    } // namespace detail

    /** exp of four floats, bit for bit the C library's expf. */
    inline Vec4 exp (Vec4 x) noexcept
    {
        using namespace detail;
        const auto build = expBuild;
        return withFallback (build, topBits (x) >= 0x42b, x,
                             [build] (Vec4 v) { return build == Build::fused ? expFused (v) : expPlain (v); },
                             [] (float v) { return std::exp (v); });
    }

    /** pow of four pairs of floats, bit for bit the C library's powf. */
    inline Vec4 pow (Vec4 x, Vec4 y) noexcept
    {
        using namespace detail;
        const Int4 usual = powArgumentsUsual (x, y);
        const bool allUsual = allLanes (usual);
        Vec4 result;

        if (allUsual && powBuild != Build::library
            && (powBuild == Build::fused ? powFused (x, y, result) : powPlain (x, y, result)))
            return result;

        return Vec4 { std::pow (x[0], y[0]), std::pow (x[1], y[1]), std::pow (x[2], y[2]), std::pow (x[3], y[3]) };
    }

    /** pow (base[k], exponent) for k below n, a multiple of four, bit for bit the C library's
        powf; one call for the whole run, and no work for fours of bases that are all 1. */
    inline void powRun (const float* base, float exponent, float* out, int n) noexcept
    {
#if ORLENZA_VMATH_FUSED
        if (detail::powBuild == detail::Build::fused)
        {
            detail::powRunFused (base, exponent, out, n);
            return;
        }
#endif
        const Vec4 y = splat (exponent);

        for (int k = 0; k < n; k += 4)
        {
            Vec4 x;
            std::memcpy (&x, base + k, sizeof (x));
            const Vec4 result = allLanes (x == 1.0f) ? splat (1.0f) : pow (x, y);
            std::memcpy (out + k, &result, sizeof (result));
        }
    }

    /** sin of four floats, bit for bit the C library's sinf. */
    inline Vec4 sin (Vec4 x) noexcept
    {
        using namespace detail;
        const auto build = sinBuild;
        const Int4 top = topBits (x);
        const Vec4 result = withFallback (build, top >= 0x42f, x,
                                          [build] (Vec4 v) { return build == Build::fused ? sinFused (v) : sinPlain (v); },
                                          [] (float v) { return std::sin (v); });
        // Below 2^-12 the result is the argument itself.
        return top < 0x398 ? x : result;
    }
} // namespace orlenza::vmath
