// Single stages on one run of samples, for each processor build this machine runs: one
// iteration shapes (or raises to a power) one second of one bus at 48 kHz, in runs of 256.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/Colours.h"

namespace
{
constexpr int runLength = 256;
constexpr int runsPerSecond = 48000 / runLength;

std::vector<float> busValues (float scale)
{
    std::vector<float> values (runLength);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-scale, scale);
    for (auto& v : values)
        v = value (random);
    return values;
}

using orlenza::colours::Target;

void colourBlock (benchmark::State& state, int colour, Target target)
{
    if (! orlenza::colours::canRun (target))
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }

    const auto blocks = orlenza::colours::blocksFor (target);
    const auto input = busValues (4.0f); // a bus driven by 12 dB
    std::vector<float> run (runLength);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            std::copy (input.begin(), input.end(), run.begin());
            blocks.byColour[colour] (run.data(), runLength);
            benchmark::DoNotOptimize (run.data());
        }
}

#if ORLENZA_X86_KERNELS
void powGains (benchmark::State& state, bool avx512)
{
    if (orlenza::vmath::detail::powBuild != orlenza::vmath::detail::Build::fused
        || (avx512 && ! orlenza::lanes::processorFeatures().avx512))
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }

    // Compressor gains: envelope over threshold, raised to 1/ratio - 1.
    auto bases = busValues (1.0f);
    for (auto& b : bases)
        b = 1.0f + 3.0f * std::abs (b);
    std::vector<float> gains (runLength);
    const auto run = orlenza::vmath::detail::powRunFusedFor (avx512);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            run (bases.data(), -0.99f, gains.data(), runLength);
            benchmark::DoNotOptimize (gains.data());
        }
}

BENCHMARK_CAPTURE (powGains, avx2, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx512, true)->Unit (benchmark::kMicrosecond);
#endif

#define ORLENZA_COLOUR_BENCHMARKS(name, colour)                                                         \
    BENCHMARK_CAPTURE (colourBlock, name##_baseline, colour, Target::baseline)->Unit (benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE (colourBlock, name##_avx2, colour, Target::avx2)->Unit (benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE (colourBlock, name##_avx512, colour, Target::avx512)->Unit (benchmark::kMicrosecond);

ORLENZA_COLOUR_BENCHMARKS (warm, 0)
ORLENZA_COLOUR_BENCHMARKS (tube, 1)
ORLENZA_COLOUR_BENCHMARKS (tape, 2)
ORLENZA_COLOUR_BENCHMARKS (amp, 3)
ORLENZA_COLOUR_BENCHMARKS (destroy, 4)
#undef ORLENZA_COLOUR_BENCHMARKS
} // namespace
