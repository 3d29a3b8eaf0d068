// A long session in a host, in-process: an audio thread processes 64-sample blocks paced in real
// time while another thread automates random parameters (sometimes all of them), another restores
// saved states every few milliseconds, and the message thread opens and closes the editor, toggles
// bypass and stops the audio to change the sample rate. Run for SOAK_SECONDS (default 600), best
// in the AddressSanitizer build (scripts/soak.sh), which aborts on its own on any memory error.
// Afterwards: the resident memory must be flat after the warm-up and no block may have taken more
// thread CPU time than the real time it stands for. Exit status 0 when both hold.

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "../TestLayouts.h"

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define ORLENZA_SOAK_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define ORLENZA_SOAK_ASAN 1
#endif
#if ORLENZA_SOAK_ASAN
 #include <sanitizer/allocator_interface.h>
#endif

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int blockSize = 64;
constexpr int channels = 2;
constexpr double sampleRates[] { 44100.0, 48000.0, 96000.0 };
constexpr long maxRssGrowthKiB = 1024;

double soakSeconds()
{
    const auto* text = std::getenv ("SOAK_SECONDS");
    const auto seconds = text != nullptr ? std::atof (text) : 600.0;
    return seconds > 0.0 ? seconds : 600.0;
}

/** Episodes of blocks over their budget allowed (default none). On a virtual machine the
    thread's CPU clock now and then charges blocks milliseconds they did not spend, bypassed
    blocks too, which do next to nothing, and such a hiccup can take several blocks in a row. So
    the blocks over budget within half a second of an episode's first count as one episode; a
    plug-in that runs over budget again and again still makes an episode every half second. The
    short sanitizer run in CI allows a few episodes; blocks and episodes are printed either way. */
long allowedOverBudget()
{
    const auto* text = std::getenv ("SOAK_ALLOWED_OVER_BUDGET");
    return text != nullptr ? std::max (0L, std::atol (text)) : 0L;
}

long residentKiB()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

/** Time the hypervisor gave this machine's processors to others, in clock ticks: on a virtual
    machine it can be counted as CPU time of whichever thread was running. */
long long stolenTicks()
{
    long long values[8] {};
    if (auto* f = std::fopen ("/proc/stat", "r"))
    {
        if (std::fscanf (f, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", values, values + 1, values + 2, values + 3,
                         values + 4, values + 5, values + 6, values + 7) != 8)
            values[7] = 0;
        std::fclose (f);
    }
    return values[7];
}

/** The heap the program holds, as the sanitizer's allocator counts it; -1 without ASan. */
long liveHeapKiB()
{
#if ORLENZA_SOAK_ASAN
    return (long) (__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return -1;
#endif
}

double nowSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Thread CPU time, not wall time: the machine may be busy with other work, which delays the
// thread without making the plug-in any slower.
double threadCpuMicros()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * (double) t.tv_sec + 1.0e-3 * (double) t.tv_nsec;
}

void pumpMessages (double seconds)
{
    const auto end = nowSeconds() + seconds;
    while (nowSeconds() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void sleepMicros (long micros) { std::this_thread::sleep_for (std::chrono::microseconds (micros)); }

/** Thread CPU per block at 1 µs steps. Sized before the run and written only by the audio
    thread, so that thread never allocates and the memory in use does not grow with the run. */
struct BlockCosts
{
    static constexpr int buckets = 20000;
    std::vector<unsigned> histogram = std::vector<unsigned> (buckets, 0u);
    long blocks = 0, overBudget = 0, episodesOverBudget = 0;
    static constexpr double episodeLength = 0.5;  // seconds from an episode's first block over budget
    double episodeStart = -1.0e9;                 // when the current episode's first one ran
    double worst = 0.0, worstShare = 0.0, worstBudget = 0.0;

    // A bypassed block does next to nothing, so its cost is what the clock reads for the
    // machine alone (interrupts, the hypervisor): the floor under which nothing is ours to fix.
    double worstBypassed = 0.0;

    // The slowest blocks, with when they ran (seconds since the start) and how many blocks after
    // the audio last started, to tell a first block after prepareToPlay from one in a run.
    struct Slow { double micros = 0.0, when = 0.0, rate = 0.0; long sinceStart = 0; bool bypassed = false; };
    std::array<Slow, 5> slowest {};

    void add (double micros, double budget, double when, double rate, long sinceStart, bool bypassed) noexcept
    {
        if (micros > slowest.back().micros)
        {
            slowest.back() = { micros, when, rate, sinceStart, bypassed };
            std::sort (slowest.begin(), slowest.end(), [] (const Slow& a, const Slow& b) { return a.micros > b.micros; });
        }

        if (bypassed)
            worstBypassed = std::max (worstBypassed, micros);

        ++histogram[(size_t) std::clamp ((int) micros, 0, buckets - 1)];
        ++blocks;
        if (micros > worst)
            worst = micros;
        if (micros / budget > worstShare)
        {
            worstShare = micros / budget;
            worstBudget = budget;
        }
        if (micros > budget)
        {
            ++overBudget;

            if (when - episodeStart > episodeLength)
            {
                ++episodesOverBudget;
                episodeStart = when;
            }
        }
    }


    double percentile (double p) const
    {
        const auto wanted = (double) blocks * p;
        double seen = 0.0;
        for (int i = 0; i < buckets; ++i)
            if ((seen += histogram[(size_t) i]) >= wanted)
                return i + 1.0; // the bucket's upper edge
        return worst;
    }
};

/** The host's audio device: a thread calling the processor at each block's deadline. The
    message thread stops it (pause) around prepareToPlay, as hosts stop their device. */
class AudioDevice
{
public:
    explicit AudioDevice (TzOrlenzaAudioProcessor& p) : processor (p)
    {
        // A second of noise to play from, with a loud burst in it; made here, not on the audio thread.
        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < source.getNumSamples(); ++s)
                source.setSample (c, s, (s / 4800) % 7 == 3 ? 8.0f * noise (random) : noise (random));
    }

    void start (double rate)
    {
        sampleRate.store (rate);
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        quit = true;
        thread.join();
    }

    void pause()
    {
        pauseRequested = true;
        while (! paused.load())
            sleepMicros (200);
    }

    void resume (double rate)
    {
        sampleRate.store (rate);
        pauseRequested = false;
        while (paused.load())
            sleepMicros (200);
    }

    std::atomic<bool> bypassed { false };
    std::atomic<long> blocks { 0 }, badSamples { 0 }, lateWakeUps { 0 };
    std::atomic<bool> warm { false };
    bool realtimeScheduling = false;

    // Read after stop(): all blocks, and those after the warm-up.
    BlockCosts all, afterWarmUp;

private:
    void run()
    {
        sched_param param {};
        param.sched_priority = std::min (sched_get_priority_max (SCHED_FIFO), 80);
        realtimeScheduling = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        timespec next {};
        double samplesSinceStart = 0.0;
        timespec startTime {}, sessionStart {};
        clock_gettime (CLOCK_MONOTONIC, &sessionStart);
        long blocksSinceStart = 0;
        bool running = false;

        while (! quit.load())
        {
            if (pauseRequested.load())
            {
                paused = true;
                running = false;
                sleepMicros (500);
                continue;
            }

            if (! running)
            {
                paused = false;
                running = true;
                clock_gettime (CLOCK_MONOTONIC, &startTime);
                samplesSinceStart = 0.0;
                blocksSinceStart = 0;
            }

            const auto rate = sampleRate.load();
            const auto budget = 1.0e6 * blockSize / rate;

            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, source, c, position, blockSize);
            position = (position + blockSize) % (source.getNumSamples() - blockSize);

            const bool bypass = bypassed.load (std::memory_order_relaxed);
            const auto before = threadCpuMicros();
            if (bypass)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
            const auto cost = threadCpuMicros() - before;

            timespec wall {};
            clock_gettime (CLOCK_MONOTONIC, &wall);
            const auto when = (double) (wall.tv_sec - sessionStart.tv_sec) + 1.0e-9 * (double) (wall.tv_nsec - sessionStart.tv_nsec);
            all.add (cost, budget, when, rate, blocksSinceStart, bypass);
            if (warm.load (std::memory_order_relaxed))
                afterWarmUp.add (cost, budget, when, rate, blocksSinceStart, bypass);
            ++blocksSinceStart;

            // Processed output stays within full scale; bypassed output is the input.
            const auto limit = bypass ? 8.0f : 1.0f;
            for (int c = 0; c < channels; ++c)
            {
                const auto* samples = block.getReadPointer (c);
                for (int s = 0; s < blockSize; ++s)
                    if (! std::isfinite (samples[s]) || std::abs (samples[s]) > limit)
                        badSamples.fetch_add (1, std::memory_order_relaxed);
            }

            blocks.fetch_add (1, std::memory_order_relaxed);

            // The next deadline, from the start of this run so that rounding does not drift.
            samplesSinceStart += blockSize;
            const auto offset = samplesSinceStart / rate;
            const auto whole = (long) offset;
            next.tv_sec = startTime.tv_sec + whole;
            next.tv_nsec = startTime.tv_nsec + (long) ((offset - (double) whole) * 1.0e9);
            if (next.tv_nsec >= 1000000000L)
            {
                next.tv_sec += 1;
                next.tv_nsec -= 1000000000L;
            }

            timespec now {};
            clock_gettime (CLOCK_MONOTONIC, &now);
            const auto behind = (double) (now.tv_sec - next.tv_sec) + 1.0e-9 * (double) (now.tv_nsec - next.tv_nsec);

            // A deadline missed in wall time (the machine busy elsewhere): start the clock
            // again rather than run a burst of blocks to catch up.
            if (behind > 0.0)
            {
                lateWakeUps.fetch_add (1, std::memory_order_relaxed);
                startTime = now;
                samplesSinceStart = 0.0;
                continue;
            }

            while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
        }
    }

    TzOrlenzaAudioProcessor& processor;
    juce::AudioBuffer<float> source { channels, 48000 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> quit { false }, pauseRequested { false }, paused { false };
    std::thread thread;
};

/** Every parameter at a random value, as a saved state to restore later. */
juce::MemoryBlock randomState (TzOrlenzaAudioProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (unit (random));

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

int runSoak()
{
    const auto duration = soakSeconds();
    const auto warmUp = std::min (0.1 * duration, 30.0);
    const bool haveDisplay = std::getenv ("DISPLAY") != nullptr && *std::getenv ("DISPLAY") != 0;

    std::printf ("soak: %.0f s of 64-sample blocks at 44.1/48/96 kHz, stereo; warm-up %.1f s\n", duration, warmUp);
    if (! haveDisplay)
        std::printf ("soak: no DISPLAY, so the editor is not opened (run under xvfb-run for it)\n");

    auto processor = std::make_unique<TzOrlenzaAudioProcessor>();
    processor->setBusesLayout (orlenza::test::layoutOf (channels));

    // States to restore: the defaults and a few random ones, saved before the run.
    std::vector<juce::MemoryBlock> states;
    {
        juce::MemoryBlock defaults;
        processor->getStateInformation (defaults);
        states.push_back (defaults);
        std::mt19937 random (5);
        for (int i = 0; i < 7; ++i)
            states.push_back (randomState (*processor, random));
        processor->setStateInformation (defaults.getData(), (int) defaults.getSize());
    }

    double rate = 48000.0;
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    const auto params = processor->getParameters();
    std::atomic<bool> stop { false };
    std::atomic<long> automations { 0 }, restores { 0 };

    const auto rssAtStart = residentKiB();
    const auto stolenAtStart = stolenTicks();
    std::vector<long long> stolenPerSecond;
    stolenPerSecond.reserve ((size_t) duration + 2);
    AudioDevice device (*processor);
    device.start (rate);

    // Automation through the host interface: a few parameters every millisecond or so, with
    // gestures, and now and then every one of them at once.
    std::thread automation ([&]
    {
        std::mt19937 random (2);
        std::uniform_int_distribution<int> anyParameter (0, params.size() - 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        while (! stop.load())
        {
            const bool everyOne = random() % 200 == 0;
            const int count = everyOne ? params.size() : 1 + (int) (random() % 3);

            for (int i = 0; i < count; ++i)
            {
                auto* p = everyOne ? params[i] : params[anyParameter (random)];
                p->beginChangeGesture();
                p->setValueNotifyingHost (unit (random));
                p->endChangeGesture();
            }

            automations += count;
            sleepMicros (200 + (long) (random() % 1600));
        }
    });

    // A saved state restored every few milliseconds; now and then the current one, saved first.
    std::thread state ([&]
    {
        std::mt19937 random (3);

        while (! stop.load())
        {
            if (random() % 8 == 0)
            {
                juce::MemoryBlock saved;
                processor->getStateInformation (saved);
                processor->setStateInformation (saved.getData(), (int) saved.getSize());
            }
            else
            {
                const auto& saved = states[random() % states.size()];
                processor->setStateInformation (saved.getData(), (int) saved.getSize());
            }

            ++restores;
            sleepMicros (2000 + (long) (random() % 4000));
        }
    });

    // This thread is the message thread: the editor, bypass and the sample rate.
    std::mt19937 random (4);
    auto between = [&random] (double low, double high) { return low + (high - low) * (double) (random() % 1000) / 1000.0; };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    long editorsOpened = 0, bypassToggles = 0, rateChanges = 0, restarts = 0;
    const auto start = nowSeconds(), end = start + duration;
    auto nextEditor = start + 0.2, nextBypass = start + between (0.2, 1.0);
    auto nextRate = start + between (3.0, 8.0), nextRestart = start + between (5.0, 12.0);
    auto nextReport = start + duration / 10.0;
    long rssAfterWarmUp = -1, rssRunning = rssAtStart, rssHighest = rssAtStart;
    long heapAfterWarmUp = -1, heapRunning = liveHeapKiB();

    while (nowSeconds() < end)
    {
        pumpMessages (0.01);
        const auto now = nowSeconds();

        if (haveDisplay && now >= nextEditor)
        {
            if (editor == nullptr)
            {
                editor.reset (processor->createEditorIfNeeded());
                editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                editor->setVisible (true);
                ++editorsOpened;
                nextEditor = now + between (0.15, 0.6);
            }
            else
            {
                editor.reset();
                nextEditor = now + between (0.05, 0.2);
            }
        }

        if (now >= nextBypass)
        {
            device.bypassed = ! device.bypassed.load();
            ++bypassToggles;
            nextBypass = now + between (0.2, 1.0);
        }

        // Stop the audio, prepare at another rate, start again.
        if (now >= nextRate)
        {
            device.pause();
            processor->releaseResources();
            rate = sampleRates[random() % std::size (sampleRates)];
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
            device.resume (rate);
            ++rateChanges;
            nextRate = now + between (3.0, 8.0);
        }

        // As a host does on a transport reset or a device restart: release and prepare again.
        if (now >= nextRestart)
        {
            device.pause();
            processor->releaseResources();
            processor->prepareToPlay (rate, blockSize);
            device.resume (rate);
            ++restarts;
            nextRestart = now + between (5.0, 12.0);
        }

        const auto rss = residentKiB();
        rssHighest = std::max (rssHighest, rss);

        if (now - start >= (double) stolenPerSecond.size() && stolenPerSecond.size() < stolenPerSecond.capacity())
            stolenPerSecond.push_back (stolenTicks());

        if (now >= start + warmUp)
            device.warm = true;

        // An open editor holds a megabyte or two of its own, and stopped threads give back
        // theirs, so the readings compared are taken while running with the editor closed.
        if (editor == nullptr)
        {
            rssRunning = rss;
            heapRunning = liveHeapKiB();
            if (rssAfterWarmUp < 0 && now >= start + warmUp)
            {
                rssAfterWarmUp = rss;
                heapAfterWarmUp = heapRunning;
            }
        }

        if (now >= nextReport)
        {
            std::printf ("soak: %5.0f s  blocks %ld  RSS %ld KiB\n", now - start, device.blocks.load(), rssRunning);
            std::fflush (stdout);
            nextReport += duration / 10.0;
        }
    }

    stop = true;
    automation.join();
    state.join();
    device.stop();
    editor.reset();
    pumpMessages (0.05);
    const auto rssAtEnd = rssRunning, rssStopped = residentKiB();
    if (rssAfterWarmUp < 0)
    {
        rssAfterWarmUp = rssAtEnd;
        heapAfterWarmUp = heapRunning;
    }
    const auto heapGrowth = heapRunning - heapAfterWarmUp;

    const auto& costs = device.all;
    const auto& warmCosts = device.afterWarmUp;
    const auto growth = rssAtEnd - rssAfterWarmUp;

    std::printf ("\nsoak summary\n");
    std::printf ("  duration             %.1f s (warm-up %.1f s)\n", nowSeconds() - start, warmUp);
    std::printf ("  blocks               %ld (%ld after warm-up), scheduling %s\n", costs.blocks, warmCosts.blocks,
                 device.realtimeScheduling ? "SCHED_FIFO" : "normal (SCHED_FIFO not permitted)");
    std::printf ("  events               %ld parameter changes, %ld state restores, %ld editors, %ld bypass toggles, %ld rate changes, %ld restarts\n",
                 automations.load(), restores.load(), editorsOpened, bypassToggles, rateChanges, restarts);
    std::printf ("  RSS                  start %ld KiB, after warm-up %ld KiB, end %ld KiB (editor closed); highest %ld KiB, stopped %ld KiB\n",
                 rssAtStart, rssAfterWarmUp, rssAtEnd, rssHighest, rssStopped);
#if ORLENZA_SOAK_ASAN
    // Under ASan the resident size follows the sanitizer's allocator (the quarantine of freed
    // blocks, redzones, per-thread caches and their shadow), which grows for minutes on its own;
    // the heap the program holds is what the limit applies to here. The release build checks RSS.
    const bool checkRss = false;
    std::printf ("  RSS growth           %+ld KiB after warm-up (not checked under ASan, whose allocator it mostly is; the release build checks it)\n", growth);
    std::printf ("  live heap            after warm-up %ld KiB, end %ld KiB: growth %+ld KiB (limit %ld KiB)\n",
                 heapAfterWarmUp, heapRunning, heapGrowth, maxRssGrowthKiB);
#else
    const bool checkRss = true;
    std::printf ("  RSS growth           %+ld KiB after warm-up (limit %ld KiB)\n", growth, maxRssGrowthKiB);
#endif
    std::printf ("  block thread CPU     worst %.1f us (%.0f%% of its %.0f us budget), p99 %.0f us, p99.9 %.0f us; after warm-up worst %.1f us, p99 %.0f us\n",
                 costs.worst, 100.0 * costs.worstShare, costs.worstBudget, costs.percentile (0.99), costs.percentile (0.999),
                 warmCosts.worst, warmCosts.percentile (0.99));
    std::printf ("  budget               64 samples' real time: 1451 us at 44.1 kHz, 1333 us at 48 kHz, 667 us at 96 kHz; %ld blocks over it, in %ld episodes\n",
                 costs.overBudget, costs.episodesOverBudget);
    const auto tick = (double) sysconf (_SC_CLK_TCK);
    std::printf ("  wall-clock           %ld late wake-ups (machine load; not counted against the plug-in); %.2f s of processor time stolen by the hypervisor\n",
                 device.lateWakeUps.load(), (double) (stolenTicks() - stolenAtStart) / tick);
    std::printf ("  bypassed blocks      worst %.1f us: the clock's reading for next to no work on this machine\n", costs.worstBypassed);
    std::printf ("  slowest blocks\n");
    for (const auto& b : costs.slowest)
    {
        const auto second = (size_t) b.when;
        const auto stolen = second + 1 < stolenPerSecond.size() ? (double) (stolenPerSecond[second + 1] - stolenPerSecond[second]) / tick : -1.0;
        std::printf ("    %8.1f us at %6.1f s, block %ld after the audio started, %.1f kHz%s; stolen in that second %.2f s\n",
                     b.micros, b.when, b.sinceStart, b.rate / 1000.0, b.bypassed ? ", bypassed" : "", stolen);
    }

    int failures = 0;
    if (checkRss && growth > maxRssGrowthKiB)
    {
        std::printf ("FAIL: resident memory grew by %ld KiB after the warm-up\n", growth);
        ++failures;
    }
    if (! checkRss && heapGrowth > maxRssGrowthKiB)
    {
        std::printf ("FAIL: the live heap grew by %ld KiB after the warm-up\n", heapGrowth);
        ++failures;
    }
    if (costs.episodesOverBudget > allowedOverBudget())
    {
        std::printf ("FAIL: %ld blocks in %ld episodes took more thread CPU than their budget (%ld episodes allowed)\n",
                     costs.overBudget, costs.episodesOverBudget, allowedOverBudget());
        ++failures;
    }
    else if (costs.overBudget > 0)
    {
        std::printf ("  note                 %ld blocks over budget in %ld episodes, within the %ld allowed for this run (SOAK_ALLOWED_OVER_BUDGET)\n",
                     costs.overBudget, costs.episodesOverBudget, allowedOverBudget());
    }
    if (device.badSamples.load() > 0)
    {
        std::printf ("FAIL: %ld output samples not finite or out of range\n", device.badSamples.load());
        ++failures;
    }
    if (costs.blocks == 0 || restores.load() == 0 || automations.load() == 0)
    {
        std::printf ("FAIL: a thread did no work\n");
        ++failures;
    }

    processor.reset();
    std::printf (failures == 0 ? "soak: passed\n" : "soak: FAILED\n");
    return failures == 0 ? 0 : 1;
}
} // namespace

int main()
{
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = runSoak();
    }
    return result;
}
