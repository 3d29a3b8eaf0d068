#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "MathsCore.h"
#include "platform/X86FusedMaths.h"

/** Four-lane (and for tanh and expm1 any-lane) versions of the C library's single-precision tanh,
    expm1, exp, sin and pow that give, lane by lane, exactly the bits the scalar function gives
    with the library they were written after (glibc's), NaN payloads, signed zeros and infinities
    included. Each branch of the scalar code becomes a lane mask, and every floating-point
    operation is the same operation in the same order and precision, so the results also follow
    the same flush-to-zero and denormals-are-zero modes.

    Other libraries round differently here and there. So every function is checked against the
    library it runs with when the program starts, and hands its lanes to that library wherever
    the check finds a difference: exact to the library wherever it runs. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace vmath
{
    using lanes::Vec4;
    using lanes::Int4;
    using lanes::UInt4;
    using lanes::Vec8;
    using lanes::Int8;
    using lanes::Double4;
    using lanes::Int64x4;
    using lanes::floatFromBits;

    template <typename V> struct LanesOf;
    template <> struct LanesOf<Vec4> { using Int = Int4; };
    template <> struct LanesOf<Vec8> { using Int = Int8; };
#if ORLENZA_WIDE_LANES
    template <> struct LanesOf<lanes::Vec16> { using Int = lanes::Int16; };
#endif
    template <typename V> struct Twin;
    template <typename V> struct LanesOf<Twin<V>> { using Int = Twin<typename LanesOf<V>::Int>; };

    /** Two vectors that every operation treats alike, one after the other: lane templates
        instantiated for a pair give the processor two independent chains side by side. */
    template <typename V>
    struct Twin
    {
        V lo {}, hi {};

        Twin() = default;
        ORLENZA_INLINE Twin (const V& low, const V& high) noexcept : lo (low), hi (high) {}

        /** The same bits seen as another lane type, as a cast between vectors does. */
        template <typename U>
        explicit Twin (const Twin<U>& other) noexcept : lo ((V) other.lo), hi ((V) other.hi) {}
    };

    template <typename V> struct IsTwin { static constexpr bool value = false; };
    template <typename V> struct IsTwin<Twin<V>> { static constexpr bool value = true; };

#define ORLENZA_TWIN_BINARY(op)                                                                                \
    template <typename V>                                                                                     \
    ORLENZA_INLINE auto operator op (const Twin<V>& a, const Twin<V>& b) noexcept     \
    {                                                                                                         \
        return Twin<decltype (a.lo op b.lo)> { a.lo op b.lo, a.hi op b.hi };                                  \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    ORLENZA_INLINE auto operator op (const Twin<V>& a, S b) noexcept                  \
    {                                                                                                         \
        return Twin<decltype (a.lo op b)> { a.lo op b, a.hi op b };                                           \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    ORLENZA_INLINE auto operator op (S a, const Twin<V>& b) noexcept                  \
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
    ORLENZA_INLINE Twin<V> operator- (const Twin<V>& a) noexcept { return { -a.lo, -a.hi }; }
    template <typename V>
    ORLENZA_INLINE Twin<V> operator~ (const Twin<V>& a) noexcept { return { ~a.lo, ~a.hi }; }
    template <typename V>
    ORLENZA_INLINE Twin<V>& operator-= (Twin<V>& a, const Twin<V>& b) noexcept { return a = a - b; }

    /** condition ? a : b lane by lane, for vectors and for pairs of them. */
    template <typename Mask, typename V>
    ORLENZA_INLINE V select (const Mask& condition, const V& a, const V& b) noexcept
    {
        if constexpr (IsTwin<V>::value)
            return { select (condition.lo, a.lo, b.lo), select (condition.hi, a.hi, b.hi) };
        else
            return lanes::selectLanes (condition, a, b);
    }

    /** Each lane converted to the lane type of To, as a cast of each lane does. */
    template <typename To, typename From>
    ORLENZA_INLINE To convertLanes (const From& v) noexcept
    {
        if constexpr (IsTwin<From>::value)
            return { convertLanes<decltype (To {}.lo)> (v.lo), convertLanes<decltype (To {}.hi)> (v.hi) };
        else
            return lanes::convertLanesOf<To> (v);
    }

    /** The steps of the C library's expm1f that every path shares: the reduction x = k ln2 + r
        with its correction c (one ln2 taken without rounding near it), the polynomial, and the
        result for each range of k. Unused results cost nothing once inlined. */
    template <typename Vec, typename Int = typename LanesOf<Vec>::Int>
    struct Expm1Steps
    {
        Int k;
        Vec r, whenZero, whenOne, whenMinusOne, far, middle, high;

        ORLENZA_INLINE Expm1Steps (const Vec& x, const Int& negative, const Int& magnitude) noexcept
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
    ORLENZA_INLINE void expm1Lanes (const Vec& x, Vec& out) noexcept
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

    // Both halves tested without a branch between them.
    template <typename V>
    ORLENZA_INLINE bool anyLanes (const Twin<V>& mask) noexcept { return (anyLanes (mask.lo) ? 1 : 0) | (anyLanes (mask.hi) ? 1 : 0); }

    template <typename V>
    ORLENZA_INLINE bool allLanes (const Twin<V>& mask) noexcept { return (allLanes (mask.lo) ? 1 : 0) & (allLanes (mask.hi) ? 1 : 0); }

    /** tanh for lanes with 2^-26 <= |x| < 22, where the library's tanhf takes expm1 (2|x|) from 1
        on and expm1 (-2|x|) below: the same operations as the general path, less the branches no
        such lane reaches (tiny, huge, infinite and NaN arguments, and k = 1). With every lane
        below 1 (`belowOne`) the reduction gives k = 0, -1, -2 or -3 only. */
    template <bool belowOne, typename Vec, typename Int = typename LanesOf<Vec>::Int>
    ORLENZA_INLINE void tanhOrdinary (const Int& bits, const Int& magnitude, Vec& out) noexcept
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
    ORLENZA_INLINE void tanhLanes (const Vec& x, Vec& out) noexcept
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

    //==============================================================================
    // exp and sin compute in double precision. The library picks, when the processor starts, a
    // build whose compiler fused some multiply-adds (on processors with FMA and AVX2) or one that
    // rounds every operation; both are here, and the one that agrees with the library is chosen
    // when the program starts. Arguments the library treats in a rare branch (|x| >= 88 for exp,
    // |x| >= 120 for sin, infinities, NaN) go to the library itself, so every lane is exact.

    namespace detail
    {
        inline Int4 topBits (Vec4 x) noexcept { return (bitsOf (x) >> 20) & 0x7ff; }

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
            return convertLanes<Vec4> (y * s);
        }

        /** Lanes with x positive and normal, y finite and not zero. False when |y log2 x| >= 126
            in some lane; the result is then not used. */
        inline bool powPlain (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            const Log2Split split (bitsOf (x));
            const Double4 z = convertLanes<Double4> (fromBits (split.mantissaBits));
            Double4 invC {}, logC {};
            for (int i = 0; i < 4; ++i)
            {
                invC[i] = doubleFromBits (log2Table[split.index[i]][0]);
                logC[i] = doubleFromBits (log2Table[split.index[i]][1]);
            }

            const Double4 r = z * invC - 1.0;
            const Double4 y0 = logC + convertLanes<Double4> (split.exponent);
            const Double4 r2 = r * r;
            const Double4 a = log2A0 * r + log2A1;
            const Double4 p = log2A2 * r + log2A3;
            const Double4 r4 = r2 * r2;
            Double4 q = log2A4 * r + y0;
            q = p * r2 + q;
            const Double4 logX = a * r4 + q;
            const Double4 t = convertLanes<Double4> (y) * logX;

            if (anyBeyondRange ((Int64x4) t))
                return false;

            result = scaledByTable (t, exp2Shift, exp2C0, exp2C1, exp2C2);
            return true;
        }

        /** Every operation rounded on its own. */
        inline Vec4 expPlain (Vec4 x) noexcept
        {
            const Double4 xd = convertLanes<Double4> (x);
            return scaledByTable (expScale * xd, roundingShift, expC0, expC1, expC2);
        }

        /** Lanes with |x| < 120; quadrant and reduced argument of x. */
        inline Vec4 sinPlain (Vec4 x) noexcept
        {
            const Double4 xd = convertLanes<Double4> (x);
            const Int4 n = (convertLanes<Int4> (xd * quadrantScale) + 0x800000) >> 24;
            const Double4 nd = convertLanes<Double4> (n);
            const Double4 r = xd - nd * halfPi;
            const Double4 r2 = r * r;

            // Even quadrants: the sine polynomial, negated in quadrant 2.
            const Int64x4 negate = convertLanes<Int64x4> (((n + 1) & 2) != 0);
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
            const Int64x4 negateCosine = convertLanes<Int64x4> ((n & 2) != 0);
            const Double4 signedCosine = (Double4) ((Int64x4) cosine ^ (negateCosine & (int64_t) 0x8000000000000000));

            const Int64x4 odd = convertLanes<Int64x4> ((n & 1) != 0);
            return convertLanes<Vec4> (select (odd, signedCosine, sine));
        }

#if ORLENZA_X86_KERNELS
        inline bool processorFuses() noexcept { return lanes::processorFeatures().fma && lanes::processorFeatures().avx2; }
#else
        // Elsewhere the fused builds are the plain ones, never chosen.
        inline bool processorFuses() noexcept { return false; }
        inline Vec4 expFused (Vec4 x) noexcept { return expPlain (x); }
        inline Vec4 sinFused (Vec4 x) noexcept { return sinPlain (x); }
        inline bool powFused (Vec4 x, Vec4 y, Vec4& result) noexcept { return powPlain (x, y, result); }
#endif

        enum class Build : int { library, plain, fused };

        /** True when a four-lane candidate gives the library's bits for every probe. */
        template <typename Library, typename Candidate>
        bool agreesWithLibrary (Library library, Candidate candidate, const float* probes, int numProbes) noexcept
        {
            for (int i = 0; i + 4 <= numProbes; i += 4)
            {
                Vec4 x;
                std::memcpy (&x, probes + i, sizeof (x));
                const Vec4 got = candidate (x);

                for (int j = 0; j < 4; ++j)
                {
                    const float expected = library (x[j]), lane = got[j];

                    if (std::memcmp (&expected, &lane, sizeof (float)) != 0)
                        return false;
                }
            }
            return true;
        }

        /** Which of the builds above gives the library's bits for every probe; the library otherwise. */
        template <typename Library, typename Plain, typename Fused>
        Build matchingBuild (Library library, Plain plain, Fused fused, const float* probes, int numProbes) noexcept
        {
            if (processorFuses() && agreesWithLibrary (library, fused, probes, numProbes))
                return Build::fused;

            return agreesWithLibrary (library, plain, probes, numProbes) ? Build::plain : Build::library;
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

        /** Plain when the lanes give the library's bits for the special arguments and for ones
            spread below `range`; the library otherwise. */
        template <typename Library, typename Lanes, size_t numSpecial>
        Build plainIfAgreeing (Library library, Lanes lanes, float range, const float (&special)[numSpecial]) noexcept
        {
            float probes[4096];
            const int n = makeProbes (probes, 4096, range, special, (int) numSpecial);
            return agreesWithLibrary (library, lanes, probes, n) ? Build::plain : Build::library;
        }

        /** tanh and expm1 have no fused build here. The specials are arguments where fusing some of
            the multiply-adds changes the result, so that a library built that way is told apart. */
        inline Build chooseTanh() noexcept
        {
            static constexpr float special[] {
                0x1.ff9882p-11f, 0x1.047b8ap-5f, 0x1.8dde94p-5f, 0x1.d6164cp-5f, 0x1.fbf0cep-5f, 0x1.34b38ep-4f,
                0x1.5904c6p-4f, 0x1.794cdap-4f, 0x1.8b8966p-4f, 0x1.9d8a58p-4f, 0x1.b01c7ap-4f, 0x1.c1972ep-4f,
                0x1.d2c17ap-4f, 0x1.df56c2p-4f, 0x1.e91b26p-4f, 0x1.f2c6b8p-4f, 0x1.fbc35ap-4f, 0x1.0733bcp-3f,
                0x1.157d9p-3f, 0x1.23866ep-3f, 0x1.302c26p-3f, 0x1.3949aep-3f, 0x1.427cb8p-3f, 0x1.4b6a66p-3f,
                0x1.53aa5cp-3f, 0x1.5bff56p-3f, 0x1.69be44p-3f, 0x1.96fe16p-3f, 0x1.d6f634p-3f, 0x1.eec5fp-2f,
                0x1.89190ep+0f, -0x1.ff9882p-11f, -0x1.5904c6p-4f, -0x1.3949aep-3f, -0x1.eec5fp-2f, -0x1.89190ep+0f,
            };
            return plainIfAgreeing ([] (float v) { return std::tanh (v); }, [] (Vec4 v) { Vec4 y; tanhLanes (v, y); return y; },
                                    22.0f, special);
        }

        inline Build chooseExpm1() noexcept
        {
            static constexpr float special[] {
                0x1.377c3ep-9f, 0x1.045cd2p-4f, 0x1.9027c8p-4f, 0x1.d439f6p-4f, 0x1.0f1726p-3f, 0x1.3db8fap-3f,
                0x1.620732p-3f, 0x1.78bcdcp-3f, 0x1.8b4dacp-3f, 0x1.9d0c06p-3f, 0x1.ae556p-3f, 0x1.bef698p-3f,
                0x1.cffb64p-3f, 0x1.e2725cp-3f, 0x1.f4542ap-3f, 0x1.0640c2p-2f, 0x1.16d41ep-2f, 0x1.234384p-2f,
                0x1.2c014cp-2f, 0x1.34ae82p-2f, 0x1.3d37b8p-2f, 0x1.45e36ap-2f, 0x1.4e1b44p-2f, 0x1.5689b4p-2f,
                0x1.5ed9cp-2f, 0x1.68296ep-2f, 0x1.72e6bep-2f, 0x1.7ecb46p-2f, 0x1.8d320ep-2f, 0x1.9d8c0ep-2f,
                0x1.bf579p-2f, 0x1.ea5ebep-2f, 0x1.befc8ap-1f, 0x1.02cc6ap+0f, 0x1.18d944p+0f, 0x1.b4f094p+0f,
                0x1.d84796p+0f, 0x1.7a6d74p+1f, 0x1.e27906p+1f, 0x1.248c6ep+2f,
            };
            return plainIfAgreeing ([] (float v) { return std::expm1 (v); }, [] (Vec4 v) { Vec4 y; expm1Lanes (v, y); return y; },
                                    88.7f, special);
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

#if ORLENZA_TARGET_UNIT
        // In a target unit (engine/targets/) nothing may run at start-up: the processor may lack
        // the unit's instructions. Its kernels run only after the dispatch has handed them the
        // baseline's choices below (adoptBuilds); until then every function takes the library.
        inline Build tanhBuild = Build::library, expm1Build = Build::library, expBuild = Build::library,
                     sinBuild = Build::library, powBuild = Build::library;

        inline void adoptBuilds (int tanh, int expm1, int exp, int sin, int pow) noexcept
        {
            tanhBuild = (Build) tanh;
            expm1Build = (Build) expm1;
            expBuild = (Build) exp;
            sinBuild = (Build) sin;
            powBuild = (Build) pow;
        }
#else
        // Decided before main(); until then (other static initialisers) the library is used.
        inline const Build tanhBuild = chooseTanh();
        inline const Build expm1Build = chooseExpm1();
        inline const Build expBuild = chooseExp();
        inline const Build sinBuild = chooseSin();
        inline const Build powBuild = choosePow();
#endif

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

    namespace detail
    {
        /** Each of `count` values through the library; kept out of line, off the fast paths. */
        ORLENZA_NOINLINE inline void libraryLanes (float (*library) (float), const float* in, float* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = library (in[i]);
        }

        /** Each lane through the library: lane types and pairs of them alike. */
        template <typename V>
        ORLENZA_INLINE V throughLibrary (const V& x, float (*library) (float)) noexcept
        {
            constexpr size_t count = sizeof (V) / sizeof (float);
            float in[count], out[count];
            std::memcpy (in, &x, sizeof (in));
            libraryLanes (library, in, out, (int) count);

            V result;
            std::memcpy (&result, out, sizeof (out));
            return result;
        }

        inline float libraryTanh (float x) noexcept { return std::tanh (x); }
        inline float libraryExpm1 (float x) noexcept { return std::expm1 (x); }
    } // namespace detail

    /** tanh of any lanes or pair of lanes, bit for bit the C library's tanhf. */
    template <typename V>
    ORLENZA_INLINE V tanhOf (const V& x) noexcept
    {
        if (detail::tanhBuild == detail::Build::library)
            return detail::throughLibrary (x, detail::libraryTanh);

        V y;
        tanhLanes (x, y);
        return y;
    }

    inline Vec4 tanh (Vec4 x) noexcept { return tanhOf (x); }

    /** expm1 of four floats, bit for bit the C library's expm1f. */
    inline Vec4 expm1 (Vec4 x) noexcept
    {
        if (detail::expm1Build == detail::Build::library)
            return detail::throughLibrary (x, detail::libraryExpm1);

        Vec4 y;
        expm1Lanes (x, y);
        return y;
    }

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
        powf, four lanes at a time, and no work for fours of bases that are all 1. The wider
        targets run the fused loops of platform/X86FusedMaths.h instead (engine/Kernels.cpp). */
    inline void powRun (const float* base, float exponent, float* out, int n) noexcept
    {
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
        return select (top < 0x398, x, result);
    }
} // namespace vmath
ORLENZA_END_TARGET_NAMESPACE