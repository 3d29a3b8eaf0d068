// The pow loop of every target against the engine's scalar pow, bit for bit: runs of bases that
// are all 1 (skipped), ordinary compressor bases, and any bit pattern, in the default
// floating-point mode and in the flush-to-zero mode the audio callback runs in.

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "engine/Kernels.h"
#include "engine/ScalarMaths.h"

namespace
{
uint32_t bitsOf (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; }
float floatOf (uint32_t b) { float v; std::memcpy (&v, &b, sizeof (v)); return v; }
}

TEST (VectorMath, PowOfARunGivesTheScalarPowOnEveryTarget)
{
    using namespace orlenza::kernels;
    constexpr int length = 256;
    alignas (64) float bases[length], gains[length];
    std::uniform_real_distribution<float> above (1.0f, 1.0e4f);
    std::uniform_int_distribution<uint32_t> anyBits;

    for (const auto target : allTargets)
    {
        if (! canRun (target))
            continue;

        for (const bool flushToZero : { false, true })
        {
            SCOPED_TRACE (std::string (nameOf (target)) + (flushToZero ? ", flush to zero" : ""));
            const auto& table = tableFor (target);
            std::mt19937 random (12);
            long compared = 0, mismatches = 0;
            juce::ScopedNoDenormals noDenormals;

            if (! flushToZero)
                juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

            for (float exponent : { -0.5f, -0.6f, -0.75f, -0.875f, -0.99f, 0.3f, -2.5f, -9.5f })
                for (int round = 0; round < 40; ++round)
                {
                    for (int k = 0; k < length; ++k)
                    {
                        // By fours: all ones, ordinary, any bits; every fifth four mixes them.
                        const auto group = (k / 4 + round) % 5;
                        const auto pick = group == 4 ? (k + round) % 3 : group % 3;
                        bases[k] = pick == 0 ? 1.0f : (pick == 1 ? above (random) : floatOf (anyBits (random)));
                    }

                    table.pow (bases, exponent, gains, length);

                    for (int k = 0; k < length; ++k, ++compared)
                        if (bitsOf (gains[k]) != bitsOf (orlenza::scalar::pow (bases[k], exponent)))
                            ++mismatches;
                }

            EXPECT_EQ (mismatches, 0) << mismatches << " of " << compared << " differ";
        }
    }
}
