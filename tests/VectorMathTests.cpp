// The four-lane functions against the C library, bit for bit: a stride through every float bit
// pattern, every pattern near each branch threshold of the library's code, and both the default
// floating-point mode and the flush-to-zero mode the audio callback runs in.

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Kernels.h"
#include "engine/Maths.h"

namespace
{
using orlenza::vmath::Vec4;

uint32_t bitsOf (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; }
float floatOf (uint32_t b) { float v; std::memcpy (&v, &b, sizeof (v)); return v; }

/** A stride through every float bit pattern. Under emulation, where each value takes far longer,
    ORLENZA_EXHAUSTIVE_STRIDE_SCALE makes it that many times coarser (kept odd). */
uint64_t strideOf (uint64_t prime)
{
    static const uint64_t scale = []
    {
        const auto* text = std::getenv ("ORLENZA_EXHAUSTIVE_STRIDE_SCALE");
        const auto value = text != nullptr ? std::strtoull (text, nullptr, 10) : 0;
        return value > 1 ? (uint64_t) value : uint64_t { 1 };
    }();
    return scale > 1 ? (prime * scale) | 1 : prime;
}

struct Function
{
    const char* name;
    std::function<Vec4 (Vec4)> vector;
    std::function<float (float)> library;
    std::vector<float> thresholds;  // magnitudes where the library's code changes branch
};

const std::vector<Function>& functions()
{
    static const std::vector<Function> table {
        { "tanh", [] (Vec4 x) { return orlenza::vmath::tanh (x); }, [] (float x) { return std::tanh (x); },
          { 0x1p-55f, 0x1p-26f, 0.1733f, 0.5199f, 1.0f, 7.798f, 19.58f, 22.0f, 0x1.fffffep127f } },
        { "expm1", [] (Vec4 x) { return orlenza::vmath::expm1 (x); }, [] (float x) { return std::expm1 (x); },
          { 0x1p-25f, 0.34657359f, 1.03972077f, 0.25f, 18.714974f, 88.7216796875f, 88.72284f, 15.596f, 39.163f } },
        { "exp", [] (Vec4 x) { return orlenza::vmath::exp (x); }, [] (float x) { return std::exp (x); },
          { 88.0f, 0x1.62e42ep6f, 0x1.9fe368p6f, 0x1.9d1d9ep6f, 0x1p-126f } },
        { "sin", [] (Vec4 x) { return orlenza::vmath::sin (x); }, [] (float x) { return std::sin (x); },
          { 0x1p-12f, 0.75f, 0.7853982f, 2.3561945f, 3.1415927f, 120.0f, 0x1p-126f } },
    };
    return table;
}

/** Compares four inputs at a time; returns the number of lanes that differ and reports the first few. */
class Comparison
{
public:
    explicit Comparison (const Function& f) : function (f) {}

    void add (float x)
    {
        pending[count++] = x;
        if (count == 4)
            flush();
    }

    void flush()
    {
        if (count == 0)
            return;

        for (int i = count; i < 4; ++i)
            pending[i] = pending[0];

        const Vec4 got = function.vector (Vec4 { pending[0], pending[1], pending[2], pending[3] });

        for (int i = 0; i < count; ++i)
        {
            ++compared;
            const auto expected = bitsOf (function.library (pending[i]));
            const auto actual = bitsOf (got[i]);

            if (expected != actual && ++mismatches <= 5)
                ADD_FAILURE() << function.name << " (" << std::hexfloat << pending[i] << " = 0x" << std::hex
                              << bitsOf (pending[i]) << "): library 0x" << expected << ", vector 0x" << actual;
        }

        count = 0;
    }

    long compared = 0, mismatches = 0;

private:
    const Function& function;
    float pending[4] {};
    int count = 0;
};

/** Every bit pattern at a stride (a prime, so every mantissa residue is visited), and every
    pattern within 2^14 units in the last place of each threshold, both signs. */
long compareEverywhere (const Function& f)
{
    Comparison c (f);

    for (uint64_t b = 0, stride = strideOf (97); b < (1ull << 32); b += stride)
        c.add (floatOf ((uint32_t) b));

    for (auto threshold : f.thresholds)
        for (uint32_t sign : { 0u, 0x80000000u })
            for (int64_t d = -(1 << 14); d <= (1 << 14); ++d)
            {
                const int64_t b = (int64_t) bitsOf (threshold) + d;
                if (b >= 0 && b <= 0x7fffffff)
                    c.add (floatOf ((uint32_t) b | sign));
            }

    // Zeros, the smallest and largest magnitudes, infinities and NaNs with payloads.
    for (uint32_t b : { 0x0u, 0x1u, 0x7fffffu, 0x800000u, 0x7f7fffffu, 0x7f800000u, 0x7f800001u,
                        0x7fc00000u, 0x7fc12345u, 0x7fffffffu })
        for (uint32_t sign : { 0u, 0x80000000u })
            c.add (floatOf (b | sign));

    c.flush();
    EXPECT_EQ (c.mismatches, 0) << f.name << ": " << c.mismatches << " of " << c.compared << " differ";
    return c.compared;
}
} // namespace

TEST (VectorMath, EveryFunctionMatchesTheLibraryBitForBit)
{
    for (const auto& f : functions())
    {
        SCOPED_TRACE (f.name);
        const auto compared = compareEverywhere (f);
        // 2^32 / 97 patterns at the full stride, plus those near the thresholds.
        EXPECT_GT (compared, (long) ((1ull << 32) / strideOf (97)));
    }
}

TEST (VectorMath, FlushToZeroModeGivesTheLibrarysResultsToo)
{
    juce::ScopedNoDenormals noDenormals;

    for (const auto& f : functions())
    {
        SCOPED_TRACE (f.name);
        Comparison c (f);

        // Subnormal inputs and results, and a stride through the rest.
        for (uint32_t b = 0; b < 0x01000000u; b += 7)
            for (uint32_t sign : { 0u, 0x80000000u })
                c.add (floatOf (b | sign));

        for (uint64_t b = 0; b < (1ull << 32); b += 4093)
            c.add (floatOf ((uint32_t) b));

        c.flush();
        EXPECT_EQ (c.mismatches, 0);
    }
}

// tanh takes one of three paths for a whole vector, depending on where all its lanes lie: every
// lane's result must not depend on its neighbours. Each value is checked beside partners that
// send the vector down each path.
TEST (VectorMath, TanhOfEachLaneDoesNotDependOnItsNeighbours)
{
    const float partners[] { 0.25f, -0.75f, 1.5f, -21.0f, 30.0f, 0x1p-40f, std::numeric_limits<float>::quiet_NaN() };
    long compared = 0, mismatches = 0;

    for (uint32_t b = bitsOf (0x1p-30f); b <= bitsOf (40.0f); b += 331)
        for (uint32_t sign : { 0u, 0x80000000u })
            for (auto partner : partners)
            {
                const auto x = floatOf (b | sign);
                const Vec4 got = orlenza::vmath::tanh (Vec4 { x, partner, -x, x });

                for (int i : { 0, 2, 3 })
                {
                    ++compared;
                    const auto expected = bitsOf (std::tanh (i == 2 ? -x : x));

                    if (expected != bitsOf (got[i]) && ++mismatches <= 5)
                        ADD_FAILURE() << "tanh (" << std::hexfloat << (i == 2 ? -x : x) << ") beside " << partner
                                      << ": library 0x" << std::hex << expected << ", vector 0x" << bitsOf (got[i]);
                }
            }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
    EXPECT_GT (compared, 1000000);
}

TEST (VectorMath, PowMatchesTheLibraryForCompressorGainsAndEveryOtherCase)
{
    // The compressor raises envelope / threshold (>= 1) to 1 / ratio - 1 for each type's ratio.
    std::vector<float> exponents;
    for (float ratio : { 2.0f, 2.5f, 4.0f, 8.0f, 100.0f })
        exponents.push_back (1.0f / ratio - 1.0f);

    long compared = 0, mismatches = 0;

    const auto check = [&] (Vec4 x, Vec4 y)
    {
        const Vec4 got = orlenza::vmath::pow (x, y);

        for (int i = 0; i < 4; ++i)
        {
            ++compared;
            const auto expected = bitsOf (std::pow (x[i], y[i]));

            if (expected != bitsOf (got[i]) && ++mismatches <= 5)
                ADD_FAILURE() << "pow (" << std::hexfloat << x[i] << ", " << y[i] << "): library 0x" << std::hex
                              << expected << ", vector 0x" << bitsOf (got[i]);
        }
    };

    for (auto y : exponents)
        for (uint32_t b = bitsOf (1.0f); b < bitsOf (0x1p40f); b += 4 * 13)
            check (Vec4 { floatOf (b), floatOf (b + 13), floatOf (b + 26), floatOf (b + 39) }, Vec4 { y, y, y, y });

    // Any base and exponent: negative, zero, subnormal, huge, infinite, NaN, results that overflow.
    std::mt19937 random (11);
    std::uniform_int_distribution<uint32_t> anyBits;
    std::uniform_real_distribution<float> usualExponent (-4.0f, 4.0f);

    for (int i = 0; i < 1000000; ++i)
    {
        Vec4 x, y;
        for (int j = 0; j < 4; ++j)
        {
            x[j] = (i % 3 == 0) ? floatOf (anyBits (random)) : std::abs (floatOf (anyBits (random) & 0x4fffffff));
            y[j] = (i % 5 == 0) ? floatOf (anyBits (random)) : usualExponent (random);
        }
        check (x, y);
    }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

namespace
{
/** powRun over one run of bases, four lanes at a time, then the pow kernel of each target this
    processor runs, forced; every lane against the library. Adds to `compared` and
    returns the number of lanes that differ, reporting the first few (`failures` so far). */
long powRunMismatches (const float* bases, float exponent, float* gains, int length, long& compared, long failures)
{
    std::vector<std::pair<const char*, std::function<void()>>> runs {
        { "powRun", [&] { orlenza::vmath::powRun (bases, exponent, gains, length); } } };
    for (const auto target : orlenza::kernels::allTargets)
        if (orlenza::kernels::canRun (target))
            runs.emplace_back (orlenza::kernels::nameOf (target),
                               [&, target] { orlenza::kernels::tableFor (target).pow (bases, exponent, gains, length); });

    long mismatches = 0;

    for (const auto& [name, run] : runs)
    {
        run();

        for (int k = 0; k < length; ++k, ++compared)
        {
            const auto expected = bitsOf (std::pow (bases[k], exponent));

            if (expected != bitsOf (gains[k]) && failures + ++mismatches <= 5)
                ADD_FAILURE() << name << ": pow (" << std::hexfloat << bases[k] << ", " << exponent << ") at " << std::dec << k
                              << ": library 0x" << std::hex << expected << ", run 0x" << bitsOf (gains[k]);
        }
    }
    return mismatches;
}
} // namespace

// The compressor's gains, a run at a time: fours of ones (below the threshold) skip the work,
// and any four with an unusual base goes to the library, without changing a bit.
TEST (VectorMath, PowOfARunMatchesTheLibrary)
{
    std::mt19937 random (12);
    std::uniform_real_distribution<float> above (1.0f, 1.0e4f);
    std::uniform_int_distribution<uint32_t> anyBits;
    constexpr int length = 256;
    float bases[length], gains[length];
    long compared = 0, mismatches = 0;

    // -9.5 takes some powers beyond the range of the fast path.
    for (float exponent : { -0.5f, -0.6f, -0.75f, -0.875f, -0.99f, 0.3f, -2.5f, -9.5f })
        for (int round = 0; round < 200; ++round)
        {
            // Every other round without unusual bases, so that long stretches take the fast path.
            const bool withUnusual = round % 2 == 1;

            for (int k = 0; k < length; ++k)
            {
                // By fours: all ones, ordinary, unusual; every sixth four mixes them lane by lane.
                const auto group = (k / 4 + round) % 6;
                const auto pick = group == 5 ? (k + round) % 5 : group;
                const bool unusual = withUnusual && pick == 4 && k % 3 == 0;
                bases[k] = pick == 0 ? 1.0f : (unusual ? floatOf (anyBits (random)) : above (random));
            }

            mismatches += powRunMismatches (bases, exponent, gains, length, compared, mismatches);
        }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

// Every entry of both tables, through the groups of 32 (no lane leaves the fast path): bases in
// each of the 16 intervals of log2, at many scales, and exponents that put 2 (whose log2 is
// exact) on each of the 32 steps of exp2, below zero and above.
TEST (VectorMath, PowOfARunReadsEveryTableEntry)
{
    constexpr int intervals = 16, steps = 32, length = 256;
    float bases[length], gains[length];
    long compared = 0, mismatches = 0;
    std::mt19937 random (13);
    std::uniform_int_distribution<uint32_t> within (0, (1u << 19) - 1);  // the mantissa bits below the interval's
    std::uniform_int_distribution<int> scale (-16, 16);

    for (int step = -6 * steps; step < 6 * steps; ++step)
    {
        // (step + 1/4) / 32: 2 to it lies a quarter step past entry step mod 32.
        const float exponent = ((float) step + 0.25f) / (float) steps;

        for (int k = 0; k < length; ++k)
        {
            const auto interval = (uint32_t) (k % intervals);
            const auto scaled = (uint32_t) (scale (random) * (1 << 23));
            bases[k] = k % 8 == 7 ? 2.0f
                                  : floatOf (orlenza::vmath::detail::log2Offset + (interval << 19) + within (random) + scaled);
        }

        mismatches += powRunMismatches (bases, exponent, gains, length, compared, mismatches);
    }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

// A group of 32 with one lane the library must take, at each place in the run: the group goes
// to the fours, and only the fours with such a lane go to the library.
TEST (VectorMath, PowOfARunHandsEachUnusualLaneToTheLibrary)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const std::pair<const char*, float> unusualBases[] {
        { "zero", 0.0f }, { "negative zero", -0.0f }, { "negative", -2.0f }, { "subnormal", 0x1p-140f },
        { "infinity", infinity }, { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "a power beyond the fast range", 0x1p120f }, { "the smallest normal", 0x1p-126f }, { "the largest", 0x1.fffffep127f },
    };
    constexpr int length = 96;
    float bases[length], gains[length];
    long compared = 0, mismatches = 0;
    std::mt19937 random (14);
    std::uniform_real_distribution<float> above (1.0f, 100.0f);  // within the fast range for every exponent below

    // With -9.5 the extreme bases take y log2 x past the exponents a double holds: wrong bits
    // unless their lanes go to the library.
    for (const auto& [what, unusual] : unusualBases)
        for (float exponent : { -0.5f, -2.5f, -9.5f })
            for (int place = 0; place < length; ++place)
            {
                SCOPED_TRACE (what);
                for (auto& b : bases)
                    b = above (random);
                bases[place] = unusual;
                mismatches += powRunMismatches (bases, exponent, gains, length, compared, mismatches);
            }

    // Exponents the fast path leaves to the library, or takes though they are tiny or huge.
    for (float exponent : { 0.0f, -0.0f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN(),
                            0x1p-149f, -0x1p-149f, 0x1.fffffep127f, -0x1.fffffep127f })
    {
        for (auto& b : bases)
            b = above (random);
        bases[5] = 1.0f;
        mismatches += powRunMismatches (bases, exponent, gains, length, compared, mismatches);
    }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

#if ORLENZA_WIDE_LANES
namespace
{
using orlenza::vmath::Vec8;

/** tanh of eight lanes as the colour stage computes it on processors with AVX2. */
ORLENZA_TARGET_AVX2 ORLENZA_NOINLINE void wideTanh (const float* in, float* out)
{
    Vec8 x;
    std::memcpy (&x, in, sizeof (x));
    Vec8 y;
    orlenza::vmath::tanhLanes (x, y);
    std::memcpy (out, &y, sizeof (y));
}
/** tanh of sixteen lanes as two eight-lane halves side by side, as the colour stage computes it. */
ORLENZA_TARGET_AVX2 ORLENZA_NOINLINE void twinTanh (const float* in, float* out)
{
    orlenza::vmath::Twin<Vec8> x, y;
    std::memcpy (&x.lo, in, sizeof (x.lo));
    std::memcpy (&x.hi, in + 8, sizeof (x.hi));
    orlenza::vmath::tanhLanes (x, y);
    std::memcpy (out, &y.lo, sizeof (y.lo));
    std::memcpy (out + 8, &y.hi, sizeof (y.hi));
}
} // namespace

TEST (VectorMath, SixteenLaneTanhMatchesTheLibraryBitForBit)
{
    if (! orlenza::vmath::detail::processorFuses())
        GTEST_SKIP() << "no AVX2 on this processor";

    long compared = 0, mismatches = 0;
    float in[16], out[16];

    // Neighbouring lanes far apart too, so that the sixteen take different paths together.
    const auto stride = strideOf (97);

    for (uint64_t b = 0; b < (1ull << 32); b += 16 * stride)
    {
        for (int i = 0; i < 16; ++i)
            in[i] = floatOf ((uint32_t) (b + (uint64_t) i * stride) ^ (i == 5 ? 0x08000000u : 0u));

        twinTanh (in, out);
        for (int i = 0; i < 16; ++i, ++compared)
            if (bitsOf (out[i]) != bitsOf (std::tanh (in[i])) && ++mismatches <= 5)
                ADD_FAILURE() << "tanh (" << std::hexfloat << in[i] << "): library " << std::tanh (in[i]) << ", sixteen lanes " << out[i];
    }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

TEST (VectorMath, EightLaneTanhMatchesTheLibraryBitForBit)
{
    if (! orlenza::vmath::detail::processorFuses())
        GTEST_SKIP() << "no AVX2 on this processor";

    long compared = 0, mismatches = 0;
    float in[8], out[8];

    const auto check = [&]
    {
        wideTanh (in, out);
        for (int i = 0; i < 8; ++i, ++compared)
            if (bitsOf (out[i]) != bitsOf (std::tanh (in[i])) && ++mismatches <= 5)
                ADD_FAILURE() << "tanh (" << std::hexfloat << in[i] << "): library " << std::tanh (in[i]) << ", eight lanes " << out[i];
    };

    const auto stride = strideOf (101);

    for (uint64_t b = 0; b < (1ull << 32); b += 8 * stride)
    {
        for (int i = 0; i < 8; ++i)
            in[i] = floatOf ((uint32_t) (b + (uint64_t) i * stride));
        check();
    }

    EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
}

#endif

#if ORLENZA_X86_KERNELS
TEST (VectorMath, EightAndSixteenLaneKernelsMatchTheLibraryBitForBit)
{
    using namespace orlenza::vmath::detail;
    if (expBuild != Build::fused || sinBuild != Build::fused)
        GTEST_SKIP() << "the library's fused arithmetic is not in use on this processor";

    struct Case { const char* name; int lanes; bool (*run) (const float*, float*); float (*library) (float); };
    std::vector<Case> cases { { "exp", 8, expFused8, [] (float v) { return std::exp (v); } },
                              { "sin", 8, sinFused8, [] (float v) { return std::sin (v); } } };

    if (orlenza::lanes::processorFeatures().avx512)
    {
        cases.push_back ({ "exp", 16, expFused16, [] (float v) { return std::exp (v); } });
        cases.push_back ({ "sin", 16, sinFused16, [] (float v) { return std::sin (v); } });
        if (tanhBuild == Build::plain)
            cases.push_back ({ "tanh", 16, tanhFused16, [] (float v) { return std::tanh (v); } });
    }
    else
    {
        std::cout << "[          ] sixteen lanes: not on this processor" << std::endl;
    }

    for (const auto& c : cases)
    {
        long compared = 0, mismatches = 0;
        float in[16], out[16];

        const auto stride = strideOf (101);

        for (uint64_t b = 0; b < (1ull << 32); b += (uint64_t) c.lanes * stride)
        {
            for (int i = 0; i < c.lanes; ++i)
                in[i] = floatOf ((uint32_t) (b + (uint64_t) i * stride));

            // Lanes the library must take are left to it.
            if (! c.run (in, out))
                continue;

            for (int i = 0; i < c.lanes; ++i, ++compared)
                if (bitsOf (out[i]) != bitsOf (c.library (in[i])) && ++mismatches <= 5)
                    ADD_FAILURE() << c.name << " (" << std::hexfloat << in[i] << "): library " << c.library (in[i])
                                  << ", " << std::dec << c.lanes << " lanes " << std::hexfloat << out[i];
        }

        EXPECT_EQ (mismatches, 0) << c.name << " on " << c.lanes << " lanes: " << mismatches << " of " << compared << " differ";
        EXPECT_GT (compared, 1000000) << c.name << " on " << c.lanes << " lanes: the fast path took almost nothing";
    }
}
#endif

TEST (VectorMath, FastPathsAreTakenWithTheLibraryTheyWereWrittenAfter)
{
    // Start-up checks pick, per function, the arithmetic that matches the library; where none
    // matches, every lane goes to the library: still exact, but no faster.
    using namespace orlenza::vmath::detail;
    const std::pair<const char*, Build> builds[] { { "tanh", tanhBuild }, { "expm1", expm1Build }, { "exp", expBuild },
                                                   { "sin", sinBuild }, { "pow", powBuild } };
    std::string chosen;

    for (const auto& [name, build] : builds)
        chosen += std::string (name) + (build == Build::library ? "=library " : (build == Build::fused ? "=fused " : "=plain "));

    RecordProperty ("builds", chosen);
    std::cout << "[          ] maths builds: " << chosen << std::endl;

#if ORLENZA_X86 && defined(__GLIBC__)
    // tanh and expm1 round every operation; exp, sin and pow need the fused build where the
    // processor has FMA, and only the compiler vectors have it (and only while the processor's
    // FMA is not hidden by ORLENZA_MAX_TARGET=baseline).
    for (const auto& [name, build] : builds)
    {
        const bool needsFusedBuild = std::string (name) != "tanh" && std::string (name) != "expm1";

        if (! needsFusedBuild || (ORLENZA_X86_KERNELS && processorFuses()))
        {
            EXPECT_TRUE (build != Build::library) << name << " falls back to the library";
        }
    }
#else
    GTEST_SKIP() << "another C library: " << chosen;
#endif
}
