// Single stages on one run of samples, for each processor build this machine runs: one
// iteration shapes (or raises to a power) one second of one bus at 48 kHz, in runs of 256, or
// filters one second of all three buses.

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

#include "engine/Colours.h"
#include "engine/Compressor.h"
#include "engine/FilterBands.h"
#include "engine/Kernels.h"
#include "engine/VectorLanes.h"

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

using orlenza::kernels::Target;

/** A target's kernels, or nothing (and the benchmark skipped) where this processor cannot run them. */
const orlenza::kernels::Table* kernelsOrSkip (benchmark::State& state, Target target)
{
    if (orlenza::kernels::canRun (target))
        return &orlenza::kernels::tableFor (target);

    state.SkipWithError ("this processor does not run that build");
    return nullptr;
}

void colourBlock (benchmark::State& state, int colour, Target target)
{
    const auto* kernels = kernelsOrSkip (state, target);
    if (kernels == nullptr)
        return;

    const auto input = busValues (4.0f); // a bus driven by 12 dB
    std::vector<float> run (runLength);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            std::copy (input.begin(), input.end(), run.begin());
            kernels->colours[colour] (run.data(), runLength, 1.0f);
            benchmark::DoNotOptimize (run.data());
        }
}

void powGains (benchmark::State& state, Target target)
{
    const auto* kernels = kernelsOrSkip (state, target);
    if (kernels == nullptr)
        return;

    // Compressor gains: envelope over threshold, raised to 1/ratio - 1.
    auto bases = busValues (1.0f);
    for (auto& b : bases)
        b = 1.0f + 3.0f * std::abs (b);
    std::vector<float> gains (runLength);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            kernels->pow (bases.data(), -0.99f, gains.data(), runLength);
            benchmark::DoNotOptimize (gains.data());
        }
}

BENCHMARK_CAPTURE (powGains, baseline, Target::baseline)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx2, Target::avx2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx512, Target::avx512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (powGains, avx512_16, Target::avx512FullClock)->Unit (benchmark::kMicrosecond);

using orlenza::engine::FilterBank;

/** The three buses through `count` bands, each on every bus, in runs of 256. */
void filterBands (benchmark::State& state, int count, Target target)
{
    if (kernelsOrSkip (state, target) == nullptr)
        return;

    FilterBank bank;
    bank.reset();

    const FilterBank::BandFields fields[] { { 80.0f, 0.7f, 0.0f, false }, { 400.0f, 1.5f, 6.0f, false },
                                            { 2500.0f, 2.0f, -4.0f, false }, { 9000.0f, 0.7f, 0.0f, true } };
    for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
        for (int band = 0; band < FilterBank::numBands; ++band)
            bank.setBand (bus, band, band < count ? fields[band] : FilterBank::BandFields { 19.0f, 0.7f, 0.0f, false },
                          48000.0f, 20.0f, 12000.0f);
    bank.updateUse();

    const auto input = busValues (0.5f);
    orlenza::engine::BusSignals run;

    orlenza::kernels::useTarget (target);

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            for (int bus = 0; bus < orlenza::engine::numBuses; ++bus)
                std::copy (input.begin(), input.end(), run[bus]);
            bank.process (run, runLength);
            benchmark::DoNotOptimize (run.bus);
        }

    orlenza::kernels::useTarget (orlenza::kernels::bestTarget());
}

using orlenza::engine::BusSignals;
using orlenza::engine::CompressorBank;

/** The three buses through their compressors in runs of 256: Soft without drive on a quiet
    signal (the gains stay 1), or Limit driven by 12 dB (every gain a power). */
void compressors (benchmark::State& state, bool limiting, Target target)
{
    const auto* kernels = kernelsOrSkip (state, target);
    if (kernels == nullptr)
        return;

    orlenza::kernels::useTarget (target);  // the compressors take pow from the kernels in use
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
            kernels->compress (bank, buses, runLength);
            benchmark::DoNotOptimize (buses.bus);
        }

    orlenza::kernels::useTarget (orlenza::kernels::bestTarget());
}

/** The floors under the two stages whose state runs from each sample to the next, so that a
    band or compressor figure above can be read against what no loop can beat: each recurrence
    alone, in the order the stage computes it, over one second of samples in runs of 256 with
    the input in memory and nothing else to do. The bands: y = b0 x + s1, s1 = b1 x - a1 y + s2,
    s2 = b2 x - a2 y, each sample's s1 four dependent operations from the last one's. The
    envelope: e = level + (attack or release) (e - level), the choice on the chain too. More
    lanes side by side (every band of every bus) add nothing to the chain, so four lanes stand
    for them all. */
void bandRecurrence (benchmark::State& state)
{
    using orlenza::lanes::Vec4;
    using orlenza::vec::splat;
    const auto input = busValues (0.5f);
    const Vec4 b0 = splat (0.9f), b1 = splat (-1.7f), b2 = splat (0.8f), a1 = splat (-1.6f), a2 = splat (0.7f);
    Vec4 s1 {}, s2 {}, out {};

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            for (const float x : input)
            {
                const auto y = (b0 * x) + s1;
                s1 = (b1 * x) - (a1 * y) + s2;
                s2 = (b2 * x) - (a2 * y);
                out += y;
            }
            benchmark::DoNotOptimize (out);
        }
}

void envelopeRecurrence (benchmark::State& state)
{
    using orlenza::lanes::Vec4;
    using orlenza::vec::splat;
    const auto input = busValues (0.5f);
    const Vec4 attack = splat (0.99f), release = splat (0.999f);
    Vec4 envelope {}, out {};

    for (auto _ : state)
        for (int r = 0; r < runsPerSecond; ++r)
        {
            for (const float x : input)
            {
                const auto level = splat (std::abs (x));
                const auto difference = envelope - level;
                envelope = level + orlenza::vec::select (level > envelope, attack * difference, release * difference);
                out += envelope;
            }
            benchmark::DoNotOptimize (out);
        }
}

BENCHMARK (bandRecurrence)->Unit (benchmark::kMicrosecond);
BENCHMARK (envelopeRecurrence)->Unit (benchmark::kMicrosecond);

BENCHMARK_CAPTURE (compressors, soft_baseline, false, Target::baseline)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, soft_avx2, false, Target::avx2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, soft_avx512, false, Target::avx512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_baseline, true, Target::baseline)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_avx2, true, Target::avx2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (compressors, limit_avx512, true, Target::avx512)->Unit (benchmark::kMicrosecond);

#define ORLENZA_BAND_BENCHMARKS(count)                                                                                        \
    BENCHMARK_CAPTURE (filterBands, count##_baseline, count, Target::baseline)->Unit (benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE (filterBands, count##_avx2, count, Target::avx2)->Unit (benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE (filterBands, count##_avx512, count, Target::avx512)->Unit (benchmark::kMicrosecond);

ORLENZA_BAND_BENCHMARKS (1)
ORLENZA_BAND_BENCHMARKS (2)
ORLENZA_BAND_BENCHMARKS (3)
ORLENZA_BAND_BENCHMARKS (4)
#undef ORLENZA_BAND_BENCHMARKS

#define ORLENZA_COLOUR_BENCHMARKS(name, colour)                                                         \
    BENCHMARK_CAPTURE (colourBlock, name##_baseline, colour, Target::baseline)->Unit (benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE (colourBlock, name##_avx2, colour, Target::avx2)->Unit (benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE (colourBlock, name##_avx512, colour, Target::avx512)->Unit (benchmark::kMicrosecond);       \
    BENCHMARK_CAPTURE (colourBlock, name##_avx512_16, colour, Target::avx512FullClock)->Unit (benchmark::kMicrosecond);

ORLENZA_COLOUR_BENCHMARKS (warm, 0)
ORLENZA_COLOUR_BENCHMARKS (tube, 1)
ORLENZA_COLOUR_BENCHMARKS (tape, 2)
ORLENZA_COLOUR_BENCHMARKS (amp, 3)
ORLENZA_COLOUR_BENCHMARKS (destroy, 4)
#undef ORLENZA_COLOUR_BENCHMARKS
} // namespace
