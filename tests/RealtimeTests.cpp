// The audio thread must not touch the heap: every allocation made on the processing thread while
// a test has armed the counter is counted by the replaced global operator new.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>

#include "PluginProcessor.h"
#include "ReplacedNew.h"

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include "TestLayouts.h"

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

/** Counts allocations made on this thread for as long as it lives. */
struct AllocationCounter
{
    AllocationCounter() { allocations = 0; counting = true; }
    ~AllocationCounter() { counting = false; }
    long count() const { return allocations.load(); }
};
} // namespace

void orlenza::test::noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

namespace
{
using Settings = Orlenza<float>::Settings;

/** Moves one settings field to a new value inside its usual range, selectors and frequencies beyond it. */
void nudge (Settings& settings, std::mt19937& random)
{
    const auto& fields = Settings::fieldsInCatalogueOrder();
    const auto index = std::uniform_int_distribution<size_t> (0, fields.size() - 1) (random);
    const auto& id = orlenza::parameterCatalogue[index].id;
    const auto u = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);

    float value = u;
    if (id.contains ("FilterFreq"))     value = u < 0.2f ? 19.0f : 20.0f + u * 15000.0f;
    else if (id.contains ("FilterQ"))   value = 0.1f + u * 10.0f;
    else if (id.contains ("Gain") || id.endsWith ("Vol") || id == "input" || id == "output") value = -24.0f + 48.0f * u;
    else if (id.endsWith ("Color") || id.endsWith ("Type")) value = -1.0f + 7.0f * u;
    else if (id.endsWith ("Pan"))       value = -100.0f + 200.0f * u;
    else if (id == "width" || id == "mix") value = 100.0f * u;
    else                                value = u < 0.5f ? 0.0f : 1.0f;

    (settings.*fields[index]).store (value);
}
} // namespace

TEST (Realtime, ProcessBlockNeverAllocatesAfterPrepare)
{
    for (int channels : { 1, 2 })
    {
        TzOrlenzaAudioProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout (orlenza::test::layoutOf (channels)));

        constexpr int prepared = 256;
        processor.prepareToPlay (48000.0, prepared);

        juce::AudioBuffer<float> audio (channels, 3 * prepared + 17);
        juce::MidiBuffer midi;
        std::mt19937 random (42);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        // Every length class: empty, single samples, the prepared size and longer than announced.
        const int lengths[] { 0, 1, 2, 3, 7, 64, prepared - 1, prepared, prepared + 1, 2 * prepared + 5, 3 * prepared + 17 };

        AllocationCounter counter;

        for (int round = 0; round < 40; ++round)
            for (int length : lengths)
            {
                for (int c = 0; c < channels; ++c)
                    for (int s = 0; s < length; ++s)
                        audio.setSample (c, s, noise (random));

                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, length);

                // Tiny blocks with a settings change before each: a change on every sample.
                if (length <= 3)
                    for (int s = 0; s < length; ++s)
                    {
                        nudge (processor.engine.settings, random);
                        juce::AudioBuffer<float> one (audio.getArrayOfWritePointers(), channels, s, 1);
                        processor.processBlock (one, midi);
                    }
                else
                {
                    for (int k = 0; k < 5; ++k)
                        nudge (processor.engine.settings, random);
                    processor.processBlock (view, midi);
                }
            }

        EXPECT_EQ (counter.count(), 0) << channels << " channel(s)";
    }
}

TEST (Realtime, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto* p = new std::vector<int> (100);
    delete p;
    EXPECT_GE (counter.count(), 2);
}

TEST (Realtime, AutomationThroughParametersBetweenBlocksDoesNotAllocate)
{
    TzOrlenzaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> audio (2, 300);
    juce::MidiBuffer midi;
    auto* frequency = processor.parameters.getParameter ("leftFilterFreq3");
    auto* colour = processor.parameters.getParameter ("rightDistColor");
    audio.clear();
    audio.setSample (0, 0, 1.0f);

    // The parameter tree's first notification posts a message once; that is the framework's, not ours.
    frequency->setValueNotifyingHost (0.5f);
    colour->setValueNotifyingHost (0.5f);

    AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        frequency->setValueNotifyingHost ((float) (block % 20) / 20.0f);
        colour->setValueNotifyingHost ((float) (block % 5) / 4.0f);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, block % 2 == 0 ? 3 : 300);
        processor.processBlock (view, midi);
    }

    EXPECT_EQ (counter.count(), 0);
}

namespace
{
/** The flag words of a cache: its vector's storage, whose start pointer leads the object. */
template <size_t bits>
std::atomic<uint32_t>* flagWordsOf (juce::FlagCache<bits>& cache)
{
    std::atomic<uint32_t>* words = nullptr;
    std::memcpy (&words, &cache, sizeof (words));
    return words;
}

/** The formats' wrappers scan these caches for parameter changes to report after every block.
    With nothing changed the scan must only read: each atomic read-modify-write waits there for
    the block's stores to drain. The flag memory is made read-only, so a write ends the process. */
template <size_t bits>
void expectIdleScanOnlyReads()
{
    constexpr size_t parameters = 77; // ours and the wrapper's bypass
    juce::FlagCache<bits> cache (parameters);
    auto* words = flagWordsOf (cache);

    // The words are where the vector's pointer says: a flag set shows there, a scan clears it.
    cache.set (0, 1);
    ASSERT_EQ (words[0].load(), 1u);
    cache.ifSet ([] (size_t, uint32_t) {});
    ASSERT_EQ (words[0].load(), 0u);

    const auto page = (uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (uintptr_t) words / page * page;
    const auto last = ((uintptr_t) (words + parameters) + page - 1) / page * page;

    EXPECT_EXIT ({
        if (mprotect ((void*) first, last - first, PROT_READ) != 0)
            _exit (2);
        int reported = 0;
        cache.ifSet ([&reported] (size_t, uint32_t) { ++reported; });
        _exit (reported == 0 ? 0 : 3);
    }, ::testing::ExitedWithCode (0), "");
}

/** Every flag set is reported once, with its bits, by the next scan, set before it or after
    the last one. */
template <size_t bits>
void expectEveryFlagReportedOnce()
{
    constexpr size_t parameters = 77;
    juce::FlagCache<bits> cache (parameters);
    std::mt19937 random (11);

    for (int round = 0; round < 200; ++round)
    {
        std::map<size_t, uint32_t> wanted;
        const auto count = random() % 6;
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto index = (size_t) (random() % parameters);
            const auto flags = (uint32_t) (1u << (random() % bits));
            cache.set (index, flags);
            wanted[index] |= flags;
        }

        std::map<size_t, uint32_t> reported;
        cache.ifSet ([&reported] (size_t index, uint32_t flags) { reported[index] |= flags; });
        EXPECT_EQ (reported, wanted) << "round " << round;
    }
}
} // namespace

TEST (RealtimeFlags, IdleChangeScanOfTheLv2WrapperOnlyReads) { expectIdleScanOnlyReads<3>(); }
TEST (RealtimeFlags, IdleChangeScanOfTheVst3WrapperOnlyReads) { expectIdleScanOnlyReads<1>(); }
TEST (RealtimeFlags, Lv2WrapperReportsEveryChangeOnce) { expectEveryFlagReportedOnce<3>(); }
TEST (RealtimeFlags, Vst3WrapperReportsEveryChangeOnce) { expectEveryFlagReportedOnce<1>(); }
