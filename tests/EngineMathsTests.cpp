// The engine's own maths (engine/maths/): accuracy over every float of each function's useful
// range against a reference in higher precision, the C library's special values, and the same bits
// from every lane width. Needs only the C++ standard library and GoogleTest.
//
// ORLENZA_MATHS_SWEEP_STEP=n visits every n-th float of the sweeps instead of every one (quick runs).
//
// Built alone, from the repository's root (add -DORLENZA_PLAIN_LANES=1 for the plain C++ lanes):
//   g++ -std=c++17 -O2 -ffp-contract=off -Wno-psabi -ISource tests/EngineMathsTests.cpp -lgtest -lgtest_main -pthread

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "engine/maths/Exp.h"
#include "engine/maths/Pow.h"
#include "engine/maths/Tanh.h"
#include "engine/maths/Trig.h"

namespace
{
    namespace maths = orlenza::maths;

    uint32_t bitsOf (float x) { uint32_t b; std::memcpy (&b, &x, sizeof (b)); return b; }
    float floatOf (uint32_t b) { float x; std::memcpy (&x, &b, sizeof (x)); return x; }

    constexpr double never = std::numeric_limits<double>::infinity();

    /** Distance of `got` from the exact value `ref` in units of the last place of the float nearest
        `ref` (subnormal spacing below the normal range). An infinity counts as exact where the
        value rounds to it, and as 2^128 otherwise. */
    double ulpError (float got, long double ref)
    {
        if (std::isnan (ref))
            return std::isnan (got) ? 0.0 : never;
        if (std::isnan (got))
            return never;

        const long double overflow = 0x1p128L - 0x1p103L;  // from here on a float rounds to infinity
        const long double magnitude = std::fabs (ref);

        if (std::isinf (got) && magnitude >= overflow && std::signbit (got) == std::signbit (ref))
            return 0.0;

        const long double g = std::isinf (got) ? std::copysign (0x1p128L, (long double) got) : (long double) got;
        const long double r = std::copysign (std::min (magnitude, 0x1p128L), ref);
        const int exponent = magnitude == 0 ? -126 : std::max (std::ilogb (magnitude), -126);
        return (double) (std::fabs (g - r) / std::ldexp (1.0L, std::min (exponent, 127) - 23));
    }

    /** ulpError for a double reference, without long double arithmetic: the screen's fast path. */
    double ulpErrorOfDouble (float got, double ref)
    {
        const double magnitude = std::fabs (ref);

        if (! (std::isfinite (got) && magnitude < 0x1p127))
            return ulpError (got, (long double) ref);

        uint64_t bits;
        std::memcpy (&bits, &magnitude, sizeof (bits));
        const int exponent = std::max ((int) (bits >> 52) - 1023, -126);
        const uint64_t ulpBits = (uint64_t) (exponent - 23 + 1023) << 52;
        double ulp;
        std::memcpy (&ulp, &ulpBits, sizeof (ulp));
        return std::fabs ((double) got - ref) / ulp;
    }

    struct Worst
    {
        double ulps = 0;
        float x = 0, y = 0;
        uint64_t count = 0, mirrorMismatches = 0;

        void take (const Worst& other)
        {
            if (other.ulps > ulps)
            {
                ulps = other.ulps;
                x = other.x;
                y = other.y;
            }
            count += other.count;
            mirrorMismatches += other.mirrorMismatches;
        }
    };

    uint32_t sweepStep()
    {
        const char* step = std::getenv ("ORLENZA_MATHS_SWEEP_STEP");
        const long n = step != nullptr ? std::strtol (step, nullptr, 10) : 1;
        return n > 1 ? (uint32_t) n : 1u;
    }

    /** body (first, last, worst) over [first, last] split among the processor's threads. */
    template <typename Body>
    Worst inParallel (uint64_t first, uint64_t last, Body body)
    {
        const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
        const uint64_t chunk = (last - first + threads) / threads;
        std::vector<Worst> worst (threads);
        std::vector<std::thread> pool;

        for (unsigned t = 0; t < threads; ++t)
        {
            const uint64_t begin = first + t * chunk;
            const uint64_t end = std::min (last, begin + chunk - 1);
            if (begin <= last)
                pool.emplace_back ([&, t, begin, end] { body (begin, end, worst[t]); });
        }

        for (auto& thread : pool)
            thread.join();

        Worst all;
        for (auto& w : worst)
            all.take (w);
        return all;
    }

    enum class Mirror { none, odd, even };

    /** A function of one float with its references: the double one (within 2^-28 ulp of the float
        result) screens every argument, and the long double one decides wherever the double one
        finds an error that could be the largest so far. */
    struct Unary
    {
        const char* name;
        float (*ours) (float);
        double (*reference) (double);
        long double (*precise) (long double);
        Mirror mirror;
    };

    /** Every float whose magnitude lies in [0, limit] with the sign given (both for Mirror::none,
        the positive ones for odd and even functions, whose negative side must mirror bit for bit). */
    Worst sweepUnary (const Unary& f, float negativeLimit, float positiveLimit)
    {
        const uint32_t step = sweepStep();
        const auto side = [&] (float limit, bool negative)
        {
            return inParallel (0, bitsOf (limit), [&] (uint64_t first, uint64_t last, Worst& worst)
            {
                for (uint64_t b = first; b <= last; b += step)
                {
                    const float x = negative ? -floatOf ((uint32_t) b) : floatOf ((uint32_t) b);
                    const float got = f.ours (x);
                    double error = ulpErrorOfDouble (got, f.reference (x));

                    if (error > 0.5 && error > worst.ulps - 1.0e-6)
                        error = ulpError (got, f.precise (x));

                    if (error > worst.ulps)
                    {
                        worst.ulps = error;
                        worst.x = x;
                    }
                    ++worst.count;

                    if (f.mirror != Mirror::none)
                    {
                        const uint32_t flip = f.mirror == Mirror::odd ? 0x80000000u : 0u;
                        const float mirrored = f.ours (-x);
                        const bool same = std::isnan (got) ? std::isnan (mirrored) : bitsOf (mirrored) == (bitsOf (got) ^ flip);
                        worst.mirrorMismatches += same ? 0 : 1;
                    }
                }
            });
        };

        Worst all = side (positiveLimit, false);
        if (f.mirror == Mirror::none)
            all.take (side (negativeLimit, true));
        return all;
    }

    void report (const char* name, const char* range, const Worst& w, bool twoArguments = false)
    {
        if (twoArguments)
            std::printf ("[ maths    ] %-6s max error %.3f ulp at (%a, %a), %llu arguments: %s\n", name, w.ulps, (double) w.x,
                         (double) w.y, (unsigned long long) w.count, range);
        else
            std::printf ("[ maths    ] %-6s max error %.3f ulp at %a, %llu arguments: %s\n", name, w.ulps, (double) w.x,
                         (unsigned long long) w.count, range);
        std::fflush (stdout);
    }

    float ourTanh (float x) { return maths::tanh (x); }
    float ourExp (float x) { return maths::exp (x); }
    float ourExpm1 (float x) { return maths::expm1 (x); }
    float ourSin (float x) { return maths::sin (x); }
    float ourCos (float x) { return maths::cos (x); }
    float ourTan (float x) { return maths::tan (x); }
    float ourPow (float x, float y) { return maths::pow (x, y); }

    double cTanh (double x) { return std::tanh (x); }
    double cExp (double x) { return std::exp (x); }
    double cExpm1 (double x) { return std::expm1 (x); }
    double cSin (double x) { return std::sin (x); }
    double cCos (double x) { return std::cos (x); }
    double cTan (double x) { return std::tan (x); }
    long double lTanh (long double x) { return std::tanh (x); }
    long double lExp (long double x) { return std::exp (x); }
    long double lExpm1 (long double x) { return std::expm1 (x); }
    long double lSin (long double x) { return std::sin (x); }
    long double lCos (long double x) { return std::cos (x); }
    long double lTan (long double x) { return std::tan (x); }

    constexpr float trigLimit = 843314856.0f;  // 2^29 pi/2: exact reduction up to here
#if defined(__MINGW32__)
    // MinGW's sin and cos, the reference here, lose accuracy from about 2^28 on (cos of
    // 0x1.782adcp+29 is off in its sixth digit): swept where they can be trusted.
    constexpr float trigSweepLimit = 1048576.0f;
    #define ORLENZA_TRIG_RANGE "every float in [-2^20, 2^20]"
#else
    constexpr float trigSweepLimit = trigLimit;
    #define ORLENZA_TRIG_RANGE "every float in [-2^29 pi/2, 2^29 pi/2]"
#endif

    struct Sweep
    {
        Unary f;
        float negativeLimit, positiveLimit;
        const char* range;
        double bound;
    };

    const Sweep sweeps[] {
        { { "tanh", ourTanh, cTanh, lTanh, Mirror::odd }, 0, FLT_MAX, "every finite float", 2.0 },
        { { "exp", ourExp, cExp, lExp, Mirror::none }, 200, 200, "every float in [-200, 200]", 2.0 },
        { { "expm1", ourExpm1, cExpm1, lExpm1, Mirror::none }, 200, 200, "every float in [-200, 200]", 2.0 },
        { { "sin", ourSin, cSin, lSin, Mirror::odd }, 0, trigSweepLimit, ORLENZA_TRIG_RANGE, 2.0 },
        { { "cos", ourCos, cCos, lCos, Mirror::even }, 0, trigSweepLimit, ORLENZA_TRIG_RANGE, 2.0 },
        { { "tan", ourTan, cTan, lTan, Mirror::odd }, 0, trigSweepLimit, ORLENZA_TRIG_RANGE, 2.0 },
    };

    void PrintTo (const Sweep& s, std::ostream* os) { *os << s.f.name; }

    class MathsAccuracy : public ::testing::TestWithParam<Sweep> {};

    TEST_P (MathsAccuracy, EveryFloatOfTheRangeWithinTheBound)
    {
        const Sweep& s = GetParam();
        const Worst w = sweepUnary (s.f, s.negativeLimit, s.positiveLimit);
        report (s.f.name, s.range, w);
        EXPECT_LE (w.ulps, s.bound) << s.f.name << " at " << w.x;
        EXPECT_EQ (w.mirrorMismatches, 0u) << s.f.name << ": f(-x) is not the mirror of f(x)";
    }

    INSTANTIATE_TEST_SUITE_P (Engine, MathsAccuracy, ::testing::ValuesIn (sweeps),
                              [] (const auto& info) { return std::string (info.param.f.name); });

    //==============================================================================
    /** A minimal, fixed generator: the same arguments on every platform. */
    struct Random
    {
        uint64_t state;
        uint32_t next() { state = state * 6364136223846793005ull + 1442695040888963407ull; return (uint32_t) (state >> 32); }
        float uniform (float lo, float hi) { return lo + (hi - lo) * (float) (next() >> 8) * 0x1p-24f; }
    };

    /** pow over a set of (x, y) pairs, screened with double pow, decided with long double pow. */
    template <typename Pairs>
    Worst sweepPow (uint64_t count, Pairs pairAt)
    {
        return inParallel (0, count - 1, [&] (uint64_t first, uint64_t last, Worst& worst)
        {
            for (uint64_t i = first; i <= last; ++i)
            {
                float x, y;
                pairAt (i, x, y);
                const float got = ourPow (x, y);
                double error = ulpErrorOfDouble (got, std::pow ((double) x, (double) y));
                if (error > 0.5 && error > worst.ulps - 1.0e-6)
                    error = ulpError (got, std::pow ((long double) x, (long double) y));
                if (error > worst.ulps)
                {
                    worst.ulps = error;
                    worst.x = x;
                    worst.y = y;
                }
                ++worst.count;
            }
        });
    }

    TEST (MathsPow, CompressorGainsWithinTheBound)
    {
        // (envelope / threshold)^(1/ratio - 1): bases up to 1e6, exponents in [-1, 0].
        static const float special[] { -1.0f, -0.99f, -0.875f, -0.75f, -2.0f / 3.0f, -0.6f, -0.5f, -0.25f, -0.1f, -0.01f, -1.0e-3f, -1.0e-6f, -0.0f };
        constexpr uint32_t numSpecial = sizeof (special) / sizeof (special[0]), numSpread = 64, numExponents = numSpecial + numSpread;
        const uint32_t baseStride = 1021 * sweepStep(), numBases = bitsOf (1.0e6f) / baseStride;

        const Worst w = sweepPow ((uint64_t) numBases * numExponents, [&] (uint64_t i, float& x, float& y)
        {
            const uint32_t e = (uint32_t) (i % numExponents);
            x = floatOf (1 + (uint32_t) (i / numExponents) * baseStride);
            y = e < numSpecial ? special[e] : -floatOf ((e - numSpecial) * (bitsOf (1.0f) / numSpread));
        });
        report ("pow", "every 1021st float in (0, 1e6] by 77 exponents in [-1, 0]", w, true);
        EXPECT_LE (w.ulps, 2.0) << w.x << " ^ " << w.y;
    }

    TEST (MathsPow, PowersOfTenWithinTheBound)
    {
        // Decibels to gains: 10^(d/20) for d from -120 to +24.
        const uint32_t stride = 61 * sweepStep(), below = bitsOf (6.0f) / stride, above = bitsOf (1.2f) / stride;
        const Worst w = sweepPow ((uint64_t) below + above, [&] (uint64_t i, float& x, float& y)
        {
            x = 10.0f;
            y = i < below ? -floatOf ((uint32_t) i * stride) : floatOf ((uint32_t) (i - below) * stride);
        });
        report ("pow", "10^y, every 61st float y in [-6, 1.2]", w, true);
        EXPECT_LE (w.ulps, 2.0) << w.x << " ^ " << w.y;
    }

    TEST (MathsPow, GeneralArgumentsWithinTheBound)
    {
        // Any positive base with exponents that keep the result near the float range, integer
        // exponents of any base, and powers of numbers close to 1.
        constexpr uint64_t count = 30000000;
        const Worst w = sweepPow (count / sweepStep(), [] (uint64_t i, float& x, float& y)
        {
            Random random { i * 0x9e3779b97f4a7c15ull + 1 };
            const uint32_t kind = (uint32_t) (i % 3);

            if (kind == 0)
            {
                x = floatOf (1 + random.next() % 0x7f7fffffu);
                const float target = random.uniform (-160.0f, 135.0f);
                const double l = std::log2 ((double) x);
                y = l == 0 ? target : (float) (target / l);
            }
            else if (kind == 1)
            {
                x = random.uniform (-40.0f, 40.0f);
                y = (float) ((int) (random.next() % 61) - 30);
            }
            else
            {
                x = 1.0f + random.uniform (-0.01f, 0.01f);
                y = random.uniform (-20000.0f, 20000.0f);
            }
        });
        report ("pow", "30M pairs: any base with |y log2 x| < 160, integer exponents of bases in [-40, 40], bases near 1", w, true);
        EXPECT_LE (w.ulps, 2.0) << w.x << " ^ " << w.y;
    }

    //==============================================================================
    // Special values as the C library treats them; NaN compares as NaN, everything else bit for bit.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    void expectSame (float got, float expected, const char* what, float x, float y = 0)
    {
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (got)) << what << " (" << x << ", " << y << ") gave " << got;
        else
            EXPECT_EQ (bitsOf (got), bitsOf (expected)) << what << " (" << x << ", " << y << ") gave " << got << ", not " << expected;
    }

    struct UnaryCase { float (*f) (float); const char* name; float x, expected; };

    const UnaryCase unaryCases[] {
        { ourTanh, "tanh", 0.0f, 0.0f }, { ourTanh, "tanh", -0.0f, -0.0f }, { ourTanh, "tanh", inf, 1.0f },
        { ourTanh, "tanh", -inf, -1.0f }, { ourTanh, "tanh", nan, nan }, { ourTanh, "tanh", 9.1f, 1.0f },
        { ourTanh, "tanh", -20.0f, -1.0f }, { ourTanh, "tanh", 1.0e-40f, 1.0e-40f }, { ourTanh, "tanh", -FLT_MIN, -FLT_MIN },
        { ourExp, "exp", 0.0f, 1.0f }, { ourExp, "exp", -0.0f, 1.0f }, { ourExp, "exp", inf, inf },
        { ourExp, "exp", -inf, 0.0f }, { ourExp, "exp", nan, nan }, { ourExp, "exp", 88.72284f, inf },
        { ourExp, "exp", 1000.0f, inf }, { ourExp, "exp", -104.0f, 0.0f }, { ourExp, "exp", -1000.0f, 0.0f },
        { ourExp, "exp", 1.0e-40f, 1.0f },
        { ourExpm1, "expm1", 0.0f, 0.0f }, { ourExpm1, "expm1", -0.0f, -0.0f }, { ourExpm1, "expm1", inf, inf },
        { ourExpm1, "expm1", -inf, -1.0f }, { ourExpm1, "expm1", nan, nan }, { ourExpm1, "expm1", 88.72284f, inf },
        { ourExpm1, "expm1", -18.0f, -1.0f }, { ourExpm1, "expm1", 1.0e-40f, 1.0e-40f }, { ourExpm1, "expm1", -1.0e-30f, -1.0e-30f },
        { ourSin, "sin", 0.0f, 0.0f }, { ourSin, "sin", -0.0f, -0.0f }, { ourSin, "sin", inf, nan },
        { ourSin, "sin", -inf, nan }, { ourSin, "sin", nan, nan }, { ourSin, "sin", 1.0e-40f, 1.0e-40f },
        { ourCos, "cos", 0.0f, 1.0f }, { ourCos, "cos", -0.0f, 1.0f }, { ourCos, "cos", inf, nan },
        { ourCos, "cos", nan, nan }, { ourCos, "cos", 1.0e-40f, 1.0f },
        { ourTan, "tan", 0.0f, 0.0f }, { ourTan, "tan", -0.0f, -0.0f }, { ourTan, "tan", inf, nan },
        { ourTan, "tan", nan, nan }, { ourTan, "tan", -1.0e-40f, -1.0e-40f },
    };

    TEST (MathsSpecialValues, UnaryFunctions)
    {
        for (const auto& c : unaryCases)
            expectSame (c.f (c.x), c.expected, c.name, c.x);
    }

    TEST (MathsSpecialValues, PowAsTheCLibrary)
    {
        // Every pair of these, against the C library's powf: zeros, infinities, NaN, +-1, integers
        // odd and even, non-integers, huge and tiny exponents.
        static const float values[] { 0.0f, -0.0f, inf, -inf, nan, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f, 0.5f, -0.5f,
                                      2.5f, -2.5f, 0x1p24f, -0x1p24f, 0x1.000002p24f, 0x1p23f + 1.0f, -(0x1p23f + 1.0f),
                                      1.0e-40f, -1.0e-40f, FLT_MAX, -FLT_MAX, 1.0e6f, 1.0e-6f, 0.999f, 1.001f, 200.0f, -151.0f };
        for (float x : values)
            for (float y : values)
            {
                const float expected = std::pow (x, y);

                // Ordinary results to the bound (the library may round a hard case the other way).
                if (std::isfinite (expected) && expected != 0 && std::fabs (expected) != 1)
                    EXPECT_LE (ulpError (ourPow (x, y), std::pow ((long double) x, (long double) y)), 1.0) << x << " ^ " << y;
                else
                    expectSame (ourPow (x, y), expected, "pow", x, y);
            }
    }

    TEST (MathsSpecialValues, SaturationAndOverflowEdges)
    {
        // tanh is 1 exactly from 9.01 on; the float before is below 1.
        for (uint32_t b = bitsOf (9.1f); b < bitsOf (40.0f); b += 997)
            EXPECT_EQ (ourTanh (floatOf (b)), 1.0f);

        // The last float whose exp is finite, and the first that overflows.
        EXPECT_TRUE (std::isfinite (ourExp (floatOf (0x42b17217))));
        EXPECT_TRUE (std::isinf (ourExp (floatOf (0x42b17218))));
        EXPECT_TRUE (std::isinf (ourExpm1 (floatOf (0x42b17218))));

        // sin and cos stay within [-1, 1] beyond the range of exact reduction.
        for (uint32_t b = bitsOf (trigLimit); b < bitsOf (FLT_MAX); b += 4099)
        {
            const float x = floatOf (b);
            EXPECT_LE (std::fabs (ourSin (x)), 1.0f) << x;
            EXPECT_LE (std::fabs (ourCos (x)), 1.0f) << x;
        }
    }

    TEST (MathsBeyondExactReduction, ReportsTheErrorOfSinCosAndTan)
    {
        // Not a bound: what the reduction gives beyond 2^29 pi/2, for the record.
        for (const Unary& f : { Unary { "sin", ourSin, cSin, lSin, Mirror::none }, Unary { "cos", ourCos, cCos, lCos, Mirror::none },
                                Unary { "tan", ourTan, cTan, lTan, Mirror::none } })
        {
            Worst w;
            for (uint32_t b = bitsOf (trigLimit); b < bitsOf (0x1p40f); b += 257)
            {
                const float x = floatOf (b);
                w.take (Worst { ulpError (f.ours (x), f.precise (x)), x, 0, 1, 0 });
            }
            report (f.name, "every 257th float in [2^29 pi/2, 2^40] (beyond exact reduction; not bounded)", w);
        }
    }

    //==============================================================================
    // Every lane width gives the scalar function's bits.
    template <typename V>
    struct LaneCount { static constexpr int value = sizeof (V) / sizeof (float); };

    /** A million arguments: every special value, random bit patterns (all of float), and values
        spread over the ranges the engine uses. */
    std::vector<float> laneArguments (uint64_t seed)
    {
        std::vector<float> v { 0.0f, -0.0f, inf, -inf, nan, -nan, 1.0e-40f, -1.0e-40f, FLT_MIN, FLT_MAX, -FLT_MAX, 88.72284f, -104.0f,
                               9.1f, -9.1f, 0x1p24f, 1.0f, -1.0f, 0.5f, 2.0f, 1.0e6f, trigLimit, 1.0e30f };
        Random random { seed };
        while (v.size() < (1u << 20))
        {
            const uint32_t kind = random.next() % 4;
            if (kind == 0)
                v.push_back (floatOf (random.next()));
            else if (kind == 1)
                v.push_back (random.uniform (-40.0f, 40.0f));
            else if (kind == 2)
                v.push_back (random.uniform (-2.0f, 2.0f));
            else
                v.push_back (random.uniform (-1.0e6f, 1.0e6f));
        }
        return v;
    }

    template <typename V>
    class MathsLanes : public ::testing::Test {};

    using LaneTypes = ::testing::Types<float, orlenza::lanes::Lanes<float, 4>, orlenza::lanes::Lanes<float, 8>, orlenza::lanes::Lanes<float, 16>>;
    TYPED_TEST_SUITE (MathsLanes, LaneTypes);

    /** f over the arguments, n lanes at a time, against the scalar function, bit for bit. */
    template <typename V, typename Lanes, typename Scalar>
    void expectLanesAsScalar (const char* name, const std::vector<float>& x, const std::vector<float>& y, Lanes lanes, Scalar scalar)
    {
        constexpr int n = LaneCount<V>::value;
        uint64_t mismatches = 0;
        float first = 0;

        for (size_t i = 0; i + n <= x.size(); i += n)
        {
            V a, b;
            std::memcpy (&a, &x[i], sizeof (V));
            std::memcpy (&b, &y[i], sizeof (V));
            const V result = lanes (a, b);
            float out[n];
            std::memcpy (out, &result, sizeof (V));

            for (int j = 0; j < n; ++j)
            {
                if (bitsOf (out[j]) != bitsOf (scalar (x[i + (size_t) j], y[i + (size_t) j])))
                {
                    if (mismatches++ == 0)
                        first = x[i + (size_t) j];
                }
            }
        }
        EXPECT_EQ (mismatches, 0u) << name << " with " << n << " lanes differs from the scalar function, first at " << first;
    }

    TYPED_TEST (MathsLanes, EveryWidthGivesTheScalarBits)
    {
        using V = TypeParam;
        const auto x = laneArguments (1), y = laneArguments (2);

        expectLanesAsScalar<V> ("tanh", x, y, [] (V a, V) { return maths::tanh (a); }, [] (float a, float) { return ourTanh (a); });
        expectLanesAsScalar<V> ("exp", x, y, [] (V a, V) { return maths::exp (a); }, [] (float a, float) { return ourExp (a); });
        expectLanesAsScalar<V> ("expm1", x, y, [] (V a, V) { return maths::expm1 (a); }, [] (float a, float) { return ourExpm1 (a); });
        expectLanesAsScalar<V> ("sin", x, y, [] (V a, V) { return maths::sin (a); }, [] (float a, float) { return ourSin (a); });
        expectLanesAsScalar<V> ("cos", x, y, [] (V a, V) { return maths::cos (a); }, [] (float a, float) { return ourCos (a); });
        expectLanesAsScalar<V> ("tan", x, y, [] (V a, V) { return maths::tan (a); }, [] (float a, float) { return ourTan (a); });
        expectLanesAsScalar<V> ("pow", x, y, [] (V a, V b) { return maths::pow (a, b); }, [] (float a, float b) { return ourPow (a, b); });

        // Compressor-like pairs too, where most random pairs over- or underflow.
        std::vector<float> bases (x.size()), exponents (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            bases[i] = std::fabs (x[i]) * 1000.0f;
            exponents[i] = -std::fabs (y[i]) / 40.0f;
        }
        expectLanesAsScalar<V> ("pow", bases, exponents, [] (V a, V b) { return maths::pow (a, b); }, [] (float a, float b) { return ourPow (a, b); });
    }
} // namespace

namespace
{
    /** FNV-1a over the bits of every result. */
    uint64_t digestOf (const std::vector<float>& x, const std::vector<float>& y, float (*f) (float, float))
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const uint32_t b = bitsOf (f (x[i], y[i]));
            for (int k = 0; k < 4; ++k)
                h = (h ^ ((b >> (8 * k)) & 0xff)) * 0x100000001b3ull;
        }
        return h;
    }

    TEST (MathsSameEverywhere, ResultsHaveTheRecordedDigest)
    {
        // The digests of a million results per function, as recorded when the functions were
        // written: every processor, compiler, lane backend and C library must give these bits.
        struct Case { const char* name; float (*f) (float, float); uint64_t digest; };
        const Case cases[] {
            { "tanh", [] (float a, float) { return ourTanh (a); }, 0x406888a76fcd28ddull },
            { "exp", [] (float a, float) { return ourExp (a); }, 0x5e09f0d9b64197b1ull },
            { "expm1", [] (float a, float) { return ourExpm1 (a); }, 0x7d9683a1dca927ccull },
            { "sin", [] (float a, float) { return ourSin (a); }, 0xd3a5d24032059377ull },
            { "cos", [] (float a, float) { return ourCos (a); }, 0xd95a00a34759f84aull },
            { "tan", [] (float a, float) { return ourTan (a); }, 0x34630c6af40141a2ull },
            { "pow", [] (float a, float b) { return ourPow (std::fabs (a) * 1000.0f, -std::fabs (b) / 40.0f); }, 0x658268a21d139592ull },
            { "pow*", ourPow, 0xa80412095ed38bcdull },
        };
        const auto x = laneArguments (1), y = laneArguments (2);

        for (const auto& c : cases)
        {
            const uint64_t digest = digestOf (x, y, c.f);
            std::printf ("[ maths    ] digest %-5s 0x%016llx\n", c.name, (unsigned long long) digest);
            EXPECT_EQ (digest, c.digest) << c.name;
        }
    }
} // namespace
