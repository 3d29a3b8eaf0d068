// Single stages on one run of samples, for each processor build this machine runs: one
// iteration shapes (or raises to a power) one second of one bus at 48 kHz, in runs of 256, or
// filters one second of all three buses.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/Colours.h"
#include "engine/Compressor.h"
#include "engine/FilterBands.h"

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
            blocks.byColour[colour] (run.data(), runLength, 1.0f);
            benchmark::DoNotOptimize (run.data());
        }
}

#if ORLENZA_X86_KERNELS
void powGains (benchmark::State& state, orlenza::vmath::detail::PowRunBuild build)
{
    if (orlenza::vmath::detail::powBuild != orlenza::vmath::detail::Build::fused
        || (build != orlenza::vmath::detail::PowRunBuild::avx2 && ! orlenza::lanes::processorFeatures().avx512))
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }

    // Compressor gains: envelope over threshold, raised to 1/ratio - 1.
    auto bases = busValues (1.0f);
    for (auto& b : bases)
        b = 1.0f + 3.0f * std::abs (b);
    std::vector<float> gains (runLength);
    const auto run = orlenza::vmath::detail::powRunFusedFor (build);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            run (bases.data(), -0.99f, gains.data(), runLength);
            benchmark::DoNotOptimize (gains.data());
        }
}

BENCHMARK_CAPTURE (powGains, avx2, orlenza::vmath::detail::PowRunBuild::avx2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx512, orlenza::vmath::detail::PowRunBuild::avx512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx512Permuted, orlenza::vmath::detail::PowRunBuild::avx512Permuted)->Unit (benchmark::kMicrosecond);
#endif

using orlenza::engine::FilterBank;

/** The three buses through `count` bands, each on every bus, in runs of 256. */
void filterBands (benchmark::State& state, int count, FilterBank::Target target)
{
    if (! FilterBank::canRun (target))
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }

    FilterBank bank;
    bank.reset();
    bank.useTarget (target);

    const FilterBank::BandFields fields[] { { 80.0f, 0.7f, 0.0f, false }, { 400.0f, 1.5f, 6.0f, false },
                                            { 2500.0f, 2.0f, -4.0f, false }, { 9000.0f, 0.7f, 0.0f, true } };
    for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
        for (int band = 0; band < FilterBank::numBands; ++band)
            bank.setBand (bus, band, band < count ? fields[band] : FilterBank::BandFields { 19.0f, 0.7f, 0.0f, false },
                          48000.0f, 20.0f, 12000.0f);
    bank.updateUse();

    const auto input = busValues (0.5f);
    orlenza::engine::BusSignals run;

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
                std::copy (input.begin(), input.end(), run[bus]);
            bank.process (run, runLength);
            benchmark::DoNotOptimize (run.bus);
        }
}

using orlenza::engine::BusSignals;
using orlenza::engine::CompressorBank;

// The compressor stage as each engine build compiles it into its loop.
ORLENZA_NOINLINE void compressBaseline (CompressorBank& bank, BusSignals& buses, int length) { bank.process (buses, length); }
#if ORLENZA_X86_KERNELS
ORLENZA_TARGET_AVX2_FMA ORLENZA_FLATTEN ORLENZA_NOINLINE void compressAvx2 (CompressorBank& bank, BusSignals& buses, int length) { bank.process (buses, length); }
ORLENZA_TARGET_AVX512 ORLENZA_FLATTEN ORLENZA_NOINLINE void compressAvx512 (CompressorBank& bank, BusSignals& buses, int length) { bank.process (buses, length); }
#endif

/** The three buses through their compressors in runs of 256: Soft without drive on a quiet
    signal (the gains stay 1), or Limit driven by 12 dB (every gain a power). */
void compressors (benchmark::State& state, bool limiting, int build)
{
    using Run = void (*) (CompressorBank&, BusSignals&, int);
    Run run = compressBaseline;
#if ORLENZA_X86_KERNELS
    const auto features = orlenza::lanes::processorFeatures();
    if ((build == 1 && ! (features.avx2 && features.fma)) || (build == 2 && ! features.avx512))
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }
    run = build == 2 ? compressAvx512 : build == 1 ? compressAvx2 : compressBaseline;
#else
    if (build != 0)
    {
        state.SkipWithError ("this processor does not run that build");
        return;
    }
#endif

    CompressorBank bank;
    bank.reset (-2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0);
    for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
    {
        bank.setType (bus, limiting ? 4 : 0);
        bank.setDrive (bus, limiting ? juce::Decibels::decibelsToGain (12.0f) : 1.0f);
    }

    const auto input = busValues (0.5f);
    BusSignals buses;

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
                std::copy (input.begin(), input.end(), buses[bus]);
            run (bank, buses, runLength);
            benchmark::DoNotOptimize (buses.bus);
        }
}

BENCHMARK_CAPTURE (compressors, soft_baseline, false, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, soft_avx2, false, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, soft_avx512, false, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_baseline, true, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_avx2, true, 1)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_avx512, true, 2)->Unit (benchmark::kMicrosecond);

#define ORLENZA_BAND_BENCHMARKS(count)                                                                                        \
    BENCHMARK_CAPTURE (filterBands, count##_baseline, count, FilterBank::Target::baseline)->Unit (benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE (filterBands, count##_avx2, count, FilterBank::Target::avx2)->Unit (benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE (filterBands, count##_avx512, count, FilterBank::Target::avx512)->Unit (benchmark::kMicrosecond);

ORLENZA_BAND_BENCHMARKS (1)
ORLENZA_BAND_BENCHMARKS (2)
ORLENZA_BAND_BENCHMARKS (3)
ORLENZA_BAND_BENCHMARKS (4)
#undef ORLENZA_BAND_BENCHMARKS

#define ORLENZA_COLOUR_BENCHMARKS(name, colour)                                                         \
    BENCHMARK_CAPTURE (colourBlock, name##_baseline, colour, Target::baseline)->Unit (benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE (colourBlock, name##_avx2, colour, Target::avx2)->Unit (benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE (colourBlock, name##_avx512, colour, Target::avx512)->Unit (benchmark::kMicrosecond);       \
    BENCHMARK_CAPTURE (colourBlock, name##_avx512_16, colour, Target::avx512Sixteen)->Unit (benchmark::kMicrosecond);

ORLENZA_COLOUR_BENCHMARKS (warm, 0)
ORLENZA_COLOUR_BENCHMARKS (tube, 1)
ORLENZA_COLOUR_BENCHMARKS (tape, 2)
ORLENZA_COLOUR_BENCHMARKS (amp, 3)
ORLENZA_COLOUR_BENCHMARKS (destroy, 4)
#undef ORLENZA_COLOUR_BENCHMARKS
} // namespace
