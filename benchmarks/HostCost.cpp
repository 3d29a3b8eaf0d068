// What the plug-in costs where users run it: the built VST3 and LV2 bundles loaded through the
// framework's hosting classes, as a DAW loads them, with the host's own per-call work counted in.
// Thread CPU per instance per processBlock call, stereo 48 kHz:
//   - one instance at 64- and 512-sample blocks (each call timed on its own);
//   - a session of 64 instances in the same state, run in turn at 64-sample blocks (each pass over
//     the 64 timed as a whole and divided by 64, as a host's track loop sees it);
// for default settings and the worst case (WorstCase.h). Then the first blocks after prepare, when
// the plug-ins tell the host their values: one instance and a session of 64 prepared together, the
// first pass over them and the dearest of the 99 after it, each timed whole, against the length of
// one 64-sample block.
//   orlenza_host_cost [seconds per row, default 2] [only the rows whose label contains this]
// ORLENZA_VST3_PATH and ORLENZA_LV2_PATH name other bundles than the build's.
// scripts/bench.sh runs it pinned to one core after the engine benchmarks.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterList.h"
#include "BlockTiming.h"
#include "WorstCase.h"

namespace juce::detail
{
// The framework's own step of its Linux message loop: runs one pending message, if any.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
constexpr double rate = 48000.0;
constexpr int channels = 2;
constexpr int sessionSize = 64;
constexpr double warmUpSeconds = 0.5;

/** The parameters as plain values under their catalogue names, starting at their defaults. */
struct Values
{
#define ORLENZA_BENCH_FIELD(id, name, kind, defaultValue, initialValue) float id = defaultValue;
    ORLENZA_PARAMETERS (ORLENZA_BENCH_FIELD)
#undef ORLENZA_BENCH_FIELD
};

struct Named
{
    const char* name;
    float Values::* field;
    float defaultValue;
};

const Named namedFields[] {
#define ORLENZA_BENCH_NAMED(id, name, kind, defaultValue, initialValue) { name, &Values::id, defaultValue },
    ORLENZA_PARAMETERS (ORLENZA_BENCH_NAMED)
#undef ORLENZA_BENCH_NAMED
};

using orlenza::bench::noiseSecond;
using orlenza::bench::threadCpuMicros;
using orlenza::bench::wallSeconds;

/** What reading the clock twice costs by itself, taken off every timed interval. */
double clockOverheadMicros()
{
    std::vector<double> v;
    for (int i = 0; i < 20000; ++i)
    {
        const auto before = threadCpuMicros();
        v.push_back (threadCpuMicros() - before);
    }
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

struct Format
{
    const char* name;
    juce::String path;
};

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (1024) == name)
            return p;
    return nullptr;
}

/** Sets every value that differs from its default as a host's generic editor would: from text,
    or by label where the host lists the values (LV2 enumerations). False if one did not take. */
bool applyValues (juce::AudioPluginInstance& instance, const Values& values)
{
    for (const auto& named : namedFields)
    {
        const auto wanted = values.*named.field;
        if (wanted == named.defaultValue)
            continue;

        auto* p = parameterNamed (instance, named.name);
        if (p == nullptr)
        {
            std::fprintf (stderr, "host bench: no parameter \"%s\"\n", named.name);
            return false;
        }

        const auto labels = p->getAllValueStrings();
        const auto index = (int) wanted;
        const auto text = labels.isEmpty() || index < 0 || index >= labels.size() ? juce::String (wanted) : labels[index];
        p->setValue (p->getValueForText (text));

        // Read back through the host's own text.
        const auto shown = p->getCurrentValueAsText();
        const auto ok = ! labels.isEmpty() ? shown == text
                      : p->isBoolean() ? (shown == "On" || shown == "1") == (wanted > 0.5f)
                      : std::abs (shown.getFloatValue() - wanted) <= 0.01f * std::max (1.0f, std::abs (wanted));
        if (! ok)
        {
            std::fprintf (stderr, "host bench: \"%s\" shows %s, wanted %g\n", named.name, shown.toRawUTF8(), (double) wanted);
            return false;
        }
    }
    return true;
}

struct Session
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<juce::AudioBuffer<float>> buffers;
};

bool load (Session& session, const Format& which, int count, int blockSize, const Values& values)
{
    session.format = makeFormat (which.name);
    juce::OwnedArray<juce::PluginDescription> found;
    {
        // The LV2 host first tries the path as a plug-in URI, and lilv prints an error for that.
        const auto savedStderr = dup (STDERR_FILENO);
        const auto null = open ("/dev/null", O_WRONLY);
        if (savedStderr >= 0 && null >= 0)
            dup2 (null, STDERR_FILENO);
        session.format->findAllTypesForFile (found, which.path);
        if (savedStderr >= 0 && null >= 0)
            dup2 (savedStderr, STDERR_FILENO);
        for (auto fd : { savedStderr, null })
            if (fd >= 0)
                close (fd);
    }
    if (found.size() != 1)
    {
        std::fprintf (stderr, "host bench: expected one plug-in in %s, found %d\n", which.path.toRawUTF8(), found.size());
        return false;
    }

    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        auto instance = session.format->createInstanceFromDescription (*found[0], rate, blockSize, error);
        if (instance == nullptr)
        {
            std::fprintf (stderr, "host bench: could not load %s: %s\n", which.name, error.toRawUTF8());
            return false;
        }
        if (! applyValues (*instance, values))
            return false;
        instance->setRateAndBufferSizeDetails (rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
        session.instances.push_back (std::move (instance));
        session.buffers.emplace_back (channels, blockSize);
    }
    return true;
}

/** Gives the host's message thread its turn, as between opening a session and playing it: the
    LV2 host's timer empties what the plug-ins' messages left for their editors. */
void runMessageThread()
{
    juce::Thread::sleep (40);
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

struct Row
{
    juce::String label;
    double p50 = 0.0, p99 = 0.0, mean = 0.0, budget = 1.0;
    bool failed = false;
};

/** Runs the session's instances in turn, block after block, for `seconds` after a warm-up. */
Row run (const Format& which, const juce::String& label, const Values& values, int count, int blockSize, double seconds, double overhead)
{
    Row row;
    row.label = label;
    row.budget = 1.0e6 * blockSize / rate;

    Session session;
    if (! load (session, which, count, blockSize, values))
    {
        row.failed = true;
        return row;
    }

    const auto source = noiseSecond (channels, rate);

    juce::MidiBuffer midi;
    std::vector<double> perInstance;
    perInstance.reserve (1 << 20);
    int position = 0;

    const auto start = wallSeconds();
    const auto warmUpEnd = start + warmUpSeconds, end = warmUpEnd + seconds;

    for (auto now = start; now < end; now = wallSeconds())
    {
        // The host's buffers are filled outside the timed calls.
        for (auto& buffer : session.buffers)
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        const auto before = threadCpuMicros();
        for (size_t i = 0; i < session.instances.size(); ++i)
            session.instances[i]->processBlock (session.buffers[i], midi);
        const auto cost = std::max (0.0, threadCpuMicros() - before - overhead) / count;

        if (now >= warmUpEnd && perInstance.size() < perInstance.capacity())
            perInstance.push_back (cost);
    }

    for (auto& instance : session.instances)
        instance->releaseResources();

    if (perInstance.empty())
    {
        row.failed = true;
        return row;
    }

    double sum = 0.0;
    for (auto v : perInstance)
        sum += v;
    row.mean = sum / (double) perInstance.size();
    std::sort (perInstance.begin(), perInstance.end());
    row.p50 = perInstance[perInstance.size() / 2];
    row.p99 = perInstance[std::min (perInstance.size() - 1, (size_t) (0.99 * (double) perInstance.size()))];
    return row;
}

constexpr int firstBlockSize = 64;
constexpr int passesAfterFirst = 99;  // 0.13 s at 64 samples, past the LV2 plug-in's last report
constexpr int steadyPasses = 16;

struct FirstBlockRow
{
    juce::String label;
    int count = 1, prepares = 0;
    double firstP50 = 0.0, firstMax = 0.0, laterP50 = 0.0, laterMax = 0.0, steadyP50 = 0.0;
    bool failed = false;
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

/** Prepares the session's instances again and again (the LV2 host makes each a new instance, as
    a host does on opening a session), gives the message thread its turn, then times the first
    passes over the whole session at 64-sample blocks. */
FirstBlockRow runFirstBlocks (const Format& which, int count, double seconds, double overhead)
{
    FirstBlockRow row;
    row.count = count;
    row.label = juce::String::formatted ("%-4s  %2d x %3d", which.name, count, firstBlockSize);

    Values defaults;
    Session session;
    if (! load (session, which, count, firstBlockSize, defaults))
    {
        row.failed = true;
        return row;
    }

    const auto source = noiseSecond (channels, rate);
    juce::MidiBuffer midi;
    std::vector<double> first, later, steady;
    int position = 0;

    const auto timedPass = [&]
    {
        for (auto& buffer : session.buffers)
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, source, c, position, firstBlockSize);
        position = (position + firstBlockSize) % (source.getNumSamples() - firstBlockSize);

        const auto before = threadCpuMicros();
        for (size_t i = 0; i < session.instances.size(); ++i)
            session.instances[i]->processBlock (session.buffers[i], midi);
        return std::max (0.0, threadCpuMicros() - before - overhead);
    };

    // The session's own first blocks, before the repeats, are not counted: the host's buffers
    // and the code are warm from then on, as after the first session a user opens.
    for (int pass = 0; pass <= passesAfterFirst; ++pass)
        timedPass();

    const auto end = wallSeconds() + seconds;
    while ((row.prepares < 5 || wallSeconds() < end) && row.prepares < 200)
    {
        for (auto& instance : session.instances)
        {
            instance->releaseResources();
            instance->setRateAndBufferSizeDetails (rate, firstBlockSize);
            instance->prepareToPlay (rate, firstBlockSize);
        }
        runMessageThread();

        first.push_back (timedPass());
        double dearest = 0.0;
        for (int pass = 0; pass < passesAfterFirst; ++pass)
            dearest = std::max (dearest, timedPass());
        later.push_back (dearest);
        for (int pass = 0; pass < steadyPasses; ++pass)
            steady.push_back (timedPass());
        ++row.prepares;
    }

    for (auto& instance : session.instances)
        instance->releaseResources();

    row.firstP50 = median (first);
    row.firstMax = *std::max_element (first.begin(), first.end());
    row.laterP50 = median (later);
    row.laterMax = *std::max_element (later.begin(), later.end());
    row.steadyP50 = median (steady);
    return row;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto seconds = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 2.0;
    const juce::String only = argc > 2 ? argv[2] : "";
    const auto bundle = [] (const char* variable, const char* built)
    {
        const auto* fromEnvironment = std::getenv (variable);
        return juce::File (fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment : built).getFullPathName();
    };
    const Format formats[] {
        { "VST3", bundle ("ORLENZA_VST3_PATH", ORLENZA_VST3_PATH) },
        { "LV2", bundle ("ORLENZA_LV2_PATH", ORLENZA_LV2_PATH) },
    };

    Values defaults, worst;
    orlenza::bench::applyWorstCase (worst);

    const auto overhead = clockOverheadMicros();

    struct Scene
    {
        const char* settingsLabel;
        const Values* values;
        int count, blockSize;
    };
    const Scene scenes[] {
        { "defaults", &defaults, 1, 64 },
        { "defaults", &defaults, 1, 512 },
        { "defaults", &defaults, sessionSize, 64 },
        { "worst case", &worst, 1, 64 },
        { "worst case", &worst, 1, 512 },
        { "worst case", &worst, sessionSize, 64 },
    };

    std::vector<Row> rows;
    for (const auto& format : formats)
    {
        for (const auto& scene : scenes)
        {
            const auto label = juce::String::formatted ("%-4s  %-10s  %2d x %3d", format.name, scene.settingsLabel, scene.count, scene.blockSize);
            if (only.isEmpty() || label.contains (only))
                rows.push_back (run (format, label, *scene.values, scene.count, scene.blockSize, seconds, overhead));
        }
    }

    std::vector<FirstBlockRow> firstRows;
    for (const auto& format : formats)
        for (const auto count : { 1, sessionSize })
        {
            const auto label = juce::String::formatted ("%-4s  first block  %2d x %3d", format.name, count, firstBlockSize);
            if (only.isEmpty() || label.contains (only))
                firstRows.push_back (runFirstBlocks (format, count, seconds, overhead));
        }

    std::printf ("\nHost level: the built bundles through the framework's hosting classes, stereo 48 kHz, one core\n");
    std::printf ("thread CPU per instance per processBlock call in microseconds, %.1f s per row after %.1f s of warm-up;\n", seconds, warmUpSeconds);
    std::printf ("a session's 64 instances run in turn, each pass timed whole; x real time from the mean;\n");
    std::printf ("the clock's own %.2f us per reading taken off\n", overhead);
    std::printf ("%-34s %9s %9s %13s\n", "format settings  instances x block", "p50", "p99", "x real time");
    bool failed = false;
    for (const auto& r : rows)
    {
        if (r.failed)
        {
            std::printf ("%-34s %9s\n", r.label.toRawUTF8(), "failed");
            failed = true;
            continue;
        }
        std::printf ("%-34s %9.2f %9.2f %12.0fx\n", r.label.toRawUTF8(), r.p50, r.p99, r.budget / r.mean);
    }

    if (! firstRows.empty())
    {
        const auto budget = 1.0e6 * firstBlockSize / rate;
        std::printf ("\nFirst blocks after prepare, when the plug-ins tell the host their values: defaults, 64-sample blocks;\n");
        std::printf ("thread CPU of a whole pass over the instances in microseconds (for 64, the session's pass,\n");
        std::printf ("which must fit in one block's %.0f us): the first pass, and the dearest of the %d passes after it,\n", budget, passesAfterFirst);
        std::printf ("p50 and max over the prepares; then the p50 of the %d passes after those\n", steadyPasses);
        std::printf ("%-22s %9s %9s %11s %11s %9s %9s %9s\n", "format  instances x block", "first p50", "first max",
                     "next p50", "next max", "then", "budget", "prepares");
        for (const auto& r : firstRows)
        {
            if (r.failed)
            {
                std::printf ("%-22s %9s\n", r.label.toRawUTF8(), "failed");
                failed = true;
                continue;
            }
            std::printf ("%-22s %9.1f %9.1f %11.1f %11.1f %9.1f %9.0f %9d\n", r.label.toRawUTF8(), r.firstP50, r.firstMax,
                         r.laterP50, r.laterMax, r.steadyP50, budget, r.prepares);
        }
    }
    return failed ? 1 : 0;
}
