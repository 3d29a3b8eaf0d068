// What one audio callback costs: the thread CPU time of each processBlock call at 64 samples,
// stereo 48 kHz, as a distribution (p50, p99, p99.9, max) against the 1333 µs those samples last.
// A mean hides the rare slow block that makes a host drop out; this shows the tail.
//   orlenza_block_cost [blocks per scene, default 200000]
// scripts/bench.sh runs it pinned to one core after the engine benchmark.

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "PluginProcessor.h"
#include "BlockTiming.h"
#include "WorstCase.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int channels = 2;
constexpr double budgetMicros = 1.0e6 * blockSize / rate;
constexpr double warmUpSeconds = 1.0;

using Settings = Orlenza<float>::Settings;

using orlenza::bench::applyWorstCase;

/** Into the parameters, as a host would set them, so that every later refresh keeps them. */
void setParameters (TzOrlenzaAudioProcessor& processor, const Settings& wanted)
{
    const auto& fields = Settings::fieldsInCatalogueOrder();
    for (size_t i = 0; i < fields.size(); ++i)
    {
        auto* parameter = processor.parameters.getParameter (orlenza::parameterCatalogue[i].id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((wanted.*fields[i]).load()));
    }
}

using orlenza::bench::noiseSecond;
using orlenza::bench::threadCpuMicros;
using orlenza::bench::wallSeconds;

enum class Scene { worstCase, storm, stormWithCalls, worstCaseRestoring };

constexpr int sessionSize = 64;

struct Result
{
    const char* label;
    std::vector<double> micros;
    long restores = 0;
};

Result run (Scene scene, const char* label, long blocks)
{
    TzOrlenzaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    Settings worst;
    applyWorstCase (worst);
    setParameters (processor, worst);

    // Two saved states of the worst case, the second with every band moved, restored in turn.
    juce::MemoryBlock stateA, stateB;
    processor.getStateInformation (stateA);
    {
        Settings moved;
        for (auto field : Settings::fieldsInCatalogueOrder())
            (moved.*field).store ((worst.*field).load());
        moved.midFilterFreq2 = 800.0f; moved.leftFilterFreq3 = 3100.0f; moved.rightFilterFreq1 = 150.0f;
        moved.midFilterGain3 = 2.0f; moved.leftFilterQ2 = 1.7f; moved.rightFilterGain4 = -6.0f;
        setParameters (processor, moved);
        processor.getStateInformation (stateB);
        setParameters (processor, worst);
    }

    juce::AudioBuffer<float> source (channels, (int) rate), block (channels, blockSize);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f), unit (0.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < source.getNumSamples(); ++s)
            source.setSample (c, s, noise (random));

    const auto params = processor.getParameters();
    juce::MidiBuffer midi;
    Result result { label, {} };
    result.micros.reserve ((size_t) blocks);

    // The host's message thread restoring a state every 2 to 5 ms, on another core where there
    // is one (an idle core's thread would otherwise only run when this one is preempted).
    std::atomic<bool> stop { false };
    std::atomic<long> restores { 0 };
    std::thread restorer;
    if (scene == Scene::worstCaseRestoring)
    {
        const auto here = sched_getcpu();
        restorer = std::thread ([&, here]
        {
            const auto cpus = (int) sysconf (_SC_NPROCESSORS_ONLN);
            if (cpus > 1)
            {
                cpu_set_t set;
                CPU_ZERO (&set);
                CPU_SET ((size_t) ((here + 1) % cpus), &set);
                pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
            }
            std::mt19937 r (3);
            while (! stop.load())
            {
                const auto& state = restores % 2 == 0 ? stateB : stateA;
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++restores;
                std::this_thread::sleep_for (std::chrono::microseconds (2000 + (long) (r() % 3000)));
            }
        });
    }

    int position = 0;
    const auto warmUpEnd = wallSeconds() + warmUpSeconds;
    bool warm = false;

    while ((long) result.micros.size() < blocks)
    {
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        double before = 0.0;
        if (scene == Scene::storm || scene == Scene::stormWithCalls)
        {
            if (scene == Scene::stormWithCalls)
                before = threadCpuMicros();
            for (auto* p : params)
                p->setValueNotifyingHost (unit (random));
        }

        if (scene != Scene::stormWithCalls)
            before = threadCpuMicros();
        processor.processBlock (block, midi);
        const auto cost = threadCpuMicros() - before;

        // Discarded until the core has come up to its clock.
        if (warm || (warm = wallSeconds() >= warmUpEnd))
            result.micros.push_back (cost);
    }

    stop = true;
    if (restorer.joinable())
        restorer.join();
    result.restores = restores.load();
    return result;
}

/** A host session: 64 processors in the worst case run in turn, each pass timed whole and shared
    out, as the host-level table (HostCost.cpp) times the built plug-ins; the same figure without
    any format wrapper or host. */
Result runSession (const char* label, long passes)
{
    std::vector<std::unique_ptr<TzOrlenzaAudioProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> blocks;
    Settings worst;
    applyWorstCase (worst);
    for (int i = 0; i < sessionSize; ++i)
    {
        processors.push_back (std::make_unique<TzOrlenzaAudioProcessor>());
        processors.back()->setRateAndBufferSizeDetails (rate, blockSize);
        processors.back()->prepareToPlay (rate, blockSize);
        setParameters (*processors.back(), worst);
        blocks.emplace_back (channels, blockSize);
    }

    const auto source = noiseSecond (channels, rate);

    juce::MidiBuffer midi;
    Result result { label, {} };
    result.micros.reserve ((size_t) passes);
    int position = 0;
    const auto warmUpEnd = wallSeconds() + warmUpSeconds;
    bool warm = false;

    while ((long) result.micros.size() < passes)
    {
        for (auto& block : blocks)
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        const auto before = threadCpuMicros();
        for (size_t i = 0; i < processors.size(); ++i)
            processors[i]->processBlock (blocks[i], midi);
        const auto cost = (threadCpuMicros() - before) / sessionSize;

        if (warm || (warm = wallSeconds() >= warmUpEnd))
            result.micros.push_back (cost);
    }
    return result;
}

void print (Result& r)
{
    auto& v = r.micros;
    std::sort (v.begin(), v.end());
    auto at = [&v] (double p) { return v[std::min (v.size() - 1, (size_t) (p * (double) v.size()))]; };
    const double figures[] { at (0.5), at (0.99), at (0.999), v.back() };

    std::printf ("%-46s", r.label);
    for (auto f : figures)
        std::printf (" %7.1f (%5.1f%%)", f, 100.0 * f / budgetMicros);
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const long blocks = argc > 1 ? std::max (1000L, std::atol (argv[1])) : 200000L;

    std::vector<Result> results;
    results.push_back (run (Scene::worstCase, "worst case", blocks));
    results.push_back (run (Scene::storm, "automation storm (76 parameters every block)", blocks));
    results.push_back (run (Scene::stormWithCalls, "  the same, the 76 host calls counted in", blocks));
    results.push_back (run (Scene::worstCaseRestoring, "worst case, state restored every 2-5 ms", blocks));
    results.push_back (runSession ("worst case, 64 in turn, per instance", std::max (1000L, blocks / sessionSize)));

    std::printf ("\nThread CPU per processBlock call, 64 samples stereo 48 kHz (budget %.0f us); %ld blocks per scene\n",
                 budgetMicros, blocks);
    std::printf ("after %.0f s of warm-up; in microseconds and as a share of the budget\n", warmUpSeconds);
    std::printf ("%-46s %16s %16s %16s %16s\n", "scene", "p50", "p99", "p99.9", "max");
    for (auto& r : results)
        print (r);
    std::printf ("state restores during the restoring scene: %ld\n", results[3].restores);
    return 0;
}
