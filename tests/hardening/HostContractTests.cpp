// Hosts that break their own promises, through the built VST3's own interfaces and through the
// framework's hosting classes for both formats: calls longer than announced, no set-up at all,
// zero-sample flushes, odd channel counts and null channel pointers, values that are not numbers,
// damaged states, and state calls that must not call back into a host holding its own lock.

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "HostedPlugin.h"
#include "ParameterList.h"
#include "ProcessMemory.h"
#include "RawVst3Host.h"

using namespace orlenza::hardening;
using vst3::Instance;
using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;

/** Deterministic stereo material: two tones and some noise, about -10 dBFS. */
std::vector<std::vector<float>> material (int numSamples, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) numSamples));
    for (int s = 0; s < numSamples; ++s)
    {
        channels[0][(size_t) s] = 0.25f * (float) std::sin (0.031 * s) + noise (random);
        channels[1][(size_t) s] = 0.25f * (float) std::sin (0.047 * s + 1.0) + noise (random);
    }
    return channels;
}

/** Runs `input` through an instance in calls of `callLength`, returns what came out. */
std::vector<std::vector<float>> runInCalls (Instance& plugin, const std::vector<std::vector<float>>& input, int callLength)
{
    const auto total = (int) input[0].size();
    auto in = input;
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) total));

    for (int start = 0; start < total; start += callLength)
    {
        const auto length = std::min (callLength, total - start);
        float* inPointers[] { in[0].data() + start, in[1].data() + start };
        float* outPointers[] { out[0].data() + start, out[1].data() + start };
        EXPECT_EQ (plugin.process (inPointers, 2, outPointers, 2, length), kResultTrue);
    }
    return out;
}

std::string firstBad (const std::vector<std::vector<float>>& channels)
{
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t s = 0; s < channels[c].size(); ++s)
            if (const auto v = channels[c][s]; ! std::isfinite (v) || std::abs (v) > 1.0f)
                return "channel " + std::to_string (c) + " sample " + std::to_string (s) + " is " + std::to_string (v);
    return {};
}

/** One block in which every parameter of the plug-in's own is sent a value. */
template <typename NextValue>
void sendToEveryParameter (Instance& plugin, int numSamples, NextValue&& next)
{
    vst3::ParameterChanges changes;
    for (auto id : plugin.ownParameters())
        changes.set (id, next());
    auto input = material (numSamples);
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) numSamples));
    float* in[] { input[0].data(), input[1].data() };
    float* outs[] { out[0].data(), out[1].data() };
    EXPECT_EQ (plugin.process (in, 2, outs, 2, numSamples, &changes), kResultTrue);
}

/** One block of material through whatever the host hands over; the output must be finite and
    within full scale wherever the host gave us somewhere to write. */
void expectFiniteBlock (Instance& plugin, int numSamples)
{
    auto out = runInCalls (plugin, material (numSamples), numSamples);
    EXPECT_EQ (firstBad (out), "");
}
} // namespace

// --- Longer calls than announced ----------------------------------------------------------------

TEST (Vst3Contract, CallsLongerThanAnnouncedGiveTheOutputOfAnnouncedSizeCalls)
{
    const auto input = material ((int) sampleRate);
    Instance reference;
    ASSERT_TRUE (reference.isValid());
    ASSERT_TRUE (reference.start (sampleRate, 64));
    const auto expected = runInCalls (reference, input, 64);
    ASSERT_EQ (firstBad (expected), "");

    for (int callLength : { 65, 1000, 4096, 8192 })
    {
        Instance plugin;
        ASSERT_TRUE (plugin.start (sampleRate, 64));
        const auto got = runInCalls (plugin, input, callLength);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (got[(size_t) c].data(), expected[(size_t) c].data(), input[0].size() * sizeof (float)), 0)
                << "channel " << c << " differs with calls of " << callLength << " samples announced as 64";
    }
}

TEST (Vst3Contract, ProcessingBeforeSetUpAfterDeactivationAndAcrossRateChanges)
{
    {
        Instance plugin; // never set up: the host jumps straight to process
        ASSERT_TRUE (plugin.isValid());
        expectFiniteBlock (plugin, 512);
        expectFiniteBlock (plugin, 5000);
    }

    Instance plugin;
    ASSERT_TRUE (plugin.start (44100.0, 256));
    expectFiniteBlock (plugin, 256);
    plugin.stop();
    expectFiniteBlock (plugin, 256); // after setActive (false)
    expectFiniteBlock (plugin, 3000);

    // A new rate between activations sounds as a fresh instance at that rate would.
    ASSERT_TRUE (plugin.start (96000.0, 512));
    Instance fresh;
    ASSERT_TRUE (fresh.start (96000.0, 512));
    const auto input = material (9600);
    const auto restarted = runInCalls (plugin, input, 512);
    const auto expected = runInCalls (fresh, input, 512);
    EXPECT_EQ (firstBad (restarted), "");
    EXPECT_EQ (restarted, expected);
}

TEST (Vst3Contract, ZeroSampleCallsOddChannelCountsAndNullPointers)
{
    Instance plugin;
    ASSERT_TRUE (plugin.start (sampleRate, 128));

    // A parameter flush: no samples, no buses, only changes.
    vst3::ParameterChanges flush;
    flush.set (plugin.ownParameters().front(), 0.75);
    EXPECT_EQ (plugin.process (nullptr, 0, nullptr, 0, 0, &flush), kResultTrue);

    auto input = material (128);
    std::vector<std::vector<float>> out (4, std::vector<float> (128, 0.0f));
    float* in2[] { input[0].data(), input[1].data() };
    float* in4[] { input[0].data(), input[1].data(), input[0].data(), input[1].data() };
    float* out1[] { out[0].data() };
    float* out2[] { out[0].data(), out[1].data() };
    float* out4[] { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
    float* nulls[] { nullptr, nullptr };

    struct Call { const char* what; float** in; int numIn; float** out; int numOut; int numSamples; };
    const Call calls[] {
        { "zero samples with buffers", in2, 2, out2, 2, 0 },
        { "mono input on a stereo bus", in2, 1, out2, 2, 128 },
        { "four input channels", in4, 4, out2, 2, 128 },
        { "mono output on a stereo bus", in2, 2, out1, 1, 128 },
        { "four output channels", in2, 2, out4, 4, 128 },
        { "no input bus", nullptr, 0, out2, 2, 128 },
        { "no output bus", in2, 2, nullptr, 0, 128 },
        { "null input channels", nulls, 2, out2, 2, 128 },
        { "null output channels", in2, 2, nulls, 2, 128 },
        { "null channel arrays", nullptr, 2, nullptr, 2, 128 },
    };

    for (const auto& call : calls)
    {
        for (auto& channel : out)
            std::fill (channel.begin(), channel.end(), 0.0f);
        plugin.process (call.in, call.numIn, call.out, call.numOut, call.numSamples);
        EXPECT_EQ (firstBad (out), "") << call.what;
        expectFiniteBlock (plugin, 128); // and the next ordinary call is fine
    }

    EXPECT_EQ (plugin.process (in2, 2, out2, 2, -5), kInvalidArgument);

    // Arrangements it does not take are refused, and the negotiated one stays.
    for (auto arrangement : { Vst::SpeakerArr::k51, Vst::SpeakerArr::kEmpty, Vst::SpeakerArr::kStereoSurround })
    {
        Vst::SpeakerArrangement in = arrangement, out = Vst::SpeakerArr::kStereo;
        EXPECT_NE (plugin.processor->setBusArrangements (&in, 1, &out, 1), kResultTrue) << arrangement;
        EXPECT_NE (plugin.processor->setBusArrangements (&out, 1, &in, 1), kResultTrue) << arrangement;
        expectFiniteBlock (plugin, 128);
    }
}

// --- Set-ups that cannot be prepared for -----------------------------------------------------------

namespace
{
using orlenza::test::residentMiB;

std::string ascii (const Vst::TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += *text < 128 ? (char) *text : '?';
    return result;
}
} // namespace

TEST (Vst3Contract, SetUpsWithoutAUsableRateOrBlockSizeAreRefusedAndTheLastGoodOneStays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct SetUp { double rate; int32 block; };
    const SetUp refused[] { { nan, 512 }, { inf, 512 }, { -inf, 512 }, { 0.0, 512 }, { -48000.0, 512 },
                            { sampleRate, 0 }, { sampleRate, -1 }, { sampleRate, -512 },
                            { sampleRate, std::numeric_limits<int32>::min() } };

    for (const auto& setUp : refused)
    {
        const auto what = "rate " + std::to_string (setUp.rate) + ", block " + std::to_string (setUp.block);
        Instance plugin;
        ASSERT_TRUE (plugin.isValid());
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, setUp.block, setUp.rate };
        EXPECT_EQ (plugin.processor->setupProcessing (setup), kResultFalse) << what;

        // A host that goes on regardless gets the set-up it had before: finite sound.
        plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        EXPECT_EQ (plugin.component->setActive (true), kResultOk) << what;
        plugin.processor->setProcessing (true);
        expectFiniteBlock (plugin, 512);
        expectFiniteBlock (plugin, 3000);
        plugin.stop();
    }
}

TEST (Vst3Contract, AbsurdBlockSizesKeepTheMemoryBoundedAndLongCallsWork)
{
    const auto input = material (40000);
    Instance reference;
    ASSERT_TRUE (reference.start (sampleRate, 512));
    const auto expected = runInCalls (reference, input, 512);

    for (int32 announced : { 1 << 20, 1 << 30, std::numeric_limits<int32>::max() })
    {
        const auto before = residentMiB();
        Instance plugin;
        ASSERT_TRUE (plugin.start (sampleRate, announced)) << announced;
        const auto got = runInCalls (plugin, input, 40000);
        EXPECT_LT (residentMiB() - before, 64) << "MiB more after announcing blocks of " << announced;
        EXPECT_EQ (got, expected) << "calls of 40000 samples announced as " << announced;
    }
}

// --- What hosts show --------------------------------------------------------------------------------

TEST (Vst3Contract, SwitchesAndSelectorsReportTheirStepsEverythingElseIsContinuous)
{
    // Steps of each range kind: a switch has two values, a band selector four, a colour or type five.
    const std::map<std::string, int32> stepsOfKind { { "Switch", 1 }, { "BandSelector", 3 }, { "ModeSelector", 4 } };
    struct Expected { std::string name; int32 steps; };
    std::vector<Expected> expected;
#define ORLENZA_STEPS_ENTRY(id, name, kind, defaultValue, initial) \
    expected.push_back ({ name, stepsOfKind.count (#kind) != 0 ? stepsOfKind.at (#kind) : 0 });
    ORLENZA_PARAMETERS (ORLENZA_STEPS_ENTRY)
#undef ORLENZA_STEPS_ENTRY

    Instance plugin;
    ASSERT_TRUE (plugin.isValid());
    size_t next = 0;
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultTrue);
        if ((info.flags & (Vst::ParameterInfo::kIsBypass | Vst::ParameterInfo::kIsProgramChange)) != 0)
            continue;

        ASSERT_LT (next, expected.size());
        const auto& want = expected[next++];
        EXPECT_EQ (ascii (info.title), want.name);
        EXPECT_EQ (info.stepCount, want.steps) << want.name;
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0) << want.name;

        // Each step's text is its value, as before: 0 and 1 for a switch, 0 to 4 for a colour.
        for (int32 step = 0; step <= want.steps && want.steps > 0; ++step)
        {
            Vst::String128 text {};
            ASSERT_EQ (plugin.controller->getParamStringByValue (info.id, (double) step / want.steps, text), kResultTrue);
            EXPECT_EQ (ascii (text), std::to_string (step)) << want.name;
        }
    }
    EXPECT_EQ (next, expected.size());
}

// --- Values that are not numbers ------------------------------------------------------------------

TEST (Vst3Contract, NonFiniteValuesAreIgnoredAndOutOfRangeOnesClampedForEveryParameter)
{
    Instance plugin;
    ASSERT_TRUE (plugin.start (sampleRate, 256));
    const auto ids = plugin.ownParameters();
    ASSERT_EQ (ids.size(), 76u);

    const auto send = [&] (Vst::ParamID id, double value)
    {
        vst3::ParameterChanges changes;
        changes.set (id, value);
        auto input = material (256);
        std::vector<std::vector<float>> out (2, std::vector<float> (256));
        float* in[] { input[0].data(), input[1].data() };
        float* outs[] { out[0].data(), out[1].data() };
        EXPECT_EQ (plugin.process (in, 2, outs, 2, 256, &changes), kResultTrue);
        return out;
    };

    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (auto id : ids)
    {
        send (id, 0.3);
        const auto kept = plugin.saveState();
        for (double notANumber : { nan, -nan, inf, -inf })
        {
            EXPECT_EQ (firstBad (send (id, notANumber)), "") << "parameter " << id << " given " << notANumber;
            EXPECT_EQ (plugin.saveState(), kept) << "parameter " << id << " changed when given " << notANumber;
        }

        for (auto [outside, limit] : { std::pair { 1.5, 1.0 }, { 1.0e30, 1.0 }, { -0.5, 0.0 }, { -1.0e30, 0.0 } })
        {
            EXPECT_EQ (firstBad (send (id, outside)), "") << "parameter " << id << " given " << outside;
            const auto clamped = plugin.saveState();
            send (id, limit);
            EXPECT_EQ (plugin.saveState(), clamped) << "parameter " << id << " given " << outside << " is not clamped to " << limit;
        }
    }
}

TEST (HostContract, NonFiniteSetValueThroughTheHostingClassesKeepsTheLastValue)
{
    // Two instances, the same audio: one is also sent values that are not numbers (or outside
    // the range), the other only what those must come to. They must sound the same.
    for (const auto& format : formats)
    {
        auto sent = loadPlugin (format, sampleRate, 256), plain = loadPlugin (format, sampleRate, 256);
        ASSERT_NE (sent.instance, nullptr);
        ASSERT_NE (plain.instance, nullptr);
        sent->prepareToPlay (sampleRate, 256);
        plain->prepareToPlay (sampleRate, 256);
        juce::MidiBuffer midi;
        std::mt19937 random (3);
        std::uniform_real_distribution<float> loud (-4.0f, 4.0f);

        // The framework's LV2 host sends integer and boolean properties as integers, turning NaN
        // into a number before the plug-in sees it; the lilv tests send NaN to every property.
        const auto isSentAsFloat = [&] (juce::AudioProcessorParameter* p)
        {
            return juce::String (format.name) != "LV2" || ! (p->isDiscrete() || p->isBoolean());
        };

        const auto setAll = [&] (juce::AudioPluginInstance& instance, float value)
        {
            for (auto* p : ownParameters (instance))
                if (std::isfinite (value) || isSentAsFloat (p))
                    p->setValue (value);
        };

        const auto compareBlocks = [&] (const std::string& what)
        {
            for (int block = 0; block < 4; ++block)
            {
                juce::AudioBuffer<float> a (2, 256), b (2, 256);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                        a.setSample (c, s, loud (random));
                b.makeCopyOf (a);
                sent->processBlock (a, midi);
                plain->processBlock (b, midi);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                    {
                        const auto v = a.getSample (c, s);
                        ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << format.name << " " << what << ": " << v;
                        ASSERT_EQ (v, b.getSample (c, s)) << format.name << " " << what << " channel " << c << " sample " << s;
                    }
            }
        };

        for (float value : { 0.4f, 0.9f })
        {
            setAll (*sent, value);
            setAll (*plain, value);
            compareBlocks ("settling");
            // The hosting classes turn infinities into the range's ends before the plug-in sees
            // them; NaN they pass on (the VST3 test above sends infinities itself).
            setAll (*sent, NAN);
            compareBlocks ("after NaN");
        }

        for (auto [outside, limit] : { std::pair { 7.0f, 1.0f }, { -7.0f, 0.0f } })
        {
            setAll (*sent, outside);
            setAll (*plain, limit);
            compareBlocks ("after " + std::to_string (outside));
        }
        sent->releaseResources();
        plain->releaseResources();
    }
}

// --- State calls -----------------------------------------------------------------------------------

TEST (Vst3Contract, SetComponentStateDoesNotCallBackIntoTheHostUntilItReturned)
{
    Instance source;
    ASSERT_TRUE (source.start (sampleRate, 256));
    sendToEveryParameter (source, 256, [] { return 0.8; });
    const auto state = source.saveState();

    Instance target;
    ASSERT_TRUE (target.start (sampleRate, 256));
    EXPECT_EQ (target.restoreState (state), kResultOk);
    EXPECT_EQ (target.handler.reentrantRestarts.load(), 0) << "restartComponent came back from inside the host's state call";

    // The notice still goes out, from the plug-in's message loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (target.handler.restarts == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_NE (target.handler.restartFlags.load() & Vst::kParamValuesChanged, 0);
    EXPECT_EQ (target.saveState(), state);

    // The controller shows the restored values: as an instance that restored its own state.
    source.restoreState (state);
    int moved = 0;
    for (auto id : target.ownParameters())
    {
        EXPECT_EQ (target.controller->getParamNormalized (id), source.controller->getParamNormalized (id)) << id;
        moved += target.controller->getParamNormalized (id) > 0.5 ? 1 : 0;
    }
    EXPECT_GT (moved, 60);
}

TEST (Vst3Contract, DamagedStatesAreRefusedWholeOrAppliedWhole)
{
    Instance source;
    ASSERT_TRUE (source.start (sampleRate, 64));
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    sendToEveryParameter (source, 64, [&] { return unit (random); });
    const auto full = source.saveState();

    Instance plugin;
    ASSERT_TRUE (plugin.start (sampleRate, 64));
    const auto before = plugin.saveState();
    ASSERT_NE (before, full);

    // Cut at every length: either nothing changes or everything does.
    for (size_t length = 0; length < full.size(); ++length)
    {
        plugin.restoreState ({ full.begin(), full.begin() + (std::ptrdiff_t) length });
        const auto now = plugin.saveState();
        ASSERT_TRUE (now == before || now == full) << "a state cut to " << length << " of " << full.size() << " bytes was applied in part";
        if (now != before)
            plugin.restoreState (before);
    }

    // 100 MB of junk, and junk behind a real state's header.
    std::vector<char> junk (100u << 20);
    for (auto& byte : junk)
        byte = (char) (random() & 0xff);
    const auto started = std::chrono::steady_clock::now();
    plugin.restoreState (junk);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (60));
    EXPECT_EQ (plugin.saveState(), before);

    auto headed = full;
    std::fill (headed.begin() + 16, headed.end(), 'x');
    plugin.restoreState (headed);
    EXPECT_EQ (plugin.saveState(), before);
    expectFiniteBlock (plugin, 64);
}

TEST (Vst3Contract, StatesFromALaterVersionApplyWhatTheyShareAndIgnoreTheRest)
{
    Instance plugin;
    ASSERT_TRUE (plugin.start (sampleRate, 256));
    const auto valuesOf = [] (const std::vector<char>& state)
    {
        std::map<juce::String, juce::String> values;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.data(), (int) state.size()))
            for (auto* param : xml->getChildIterator())
                values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
        return values;
    };
    auto expected = valuesOf (plugin.saveState());
    ASSERT_EQ (expected.size(), 76u);

    // Written by a later version: attributes, parameters and elements unknown here.
    juce::XmlElement future ("PARAMETERS");
    future.setAttribute ("version", 99);
    future.setAttribute ("sampleRateHint", "384000");
    auto* width = future.createNewChildElement ("PARAM");
    width->setAttribute ("id", "width");
    width->setAttribute ("value", 75.0);
    width->setAttribute ("unit", "percent");
    auto* unknown = future.createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "someFutureKnob");
    unknown->setAttribute ("value", 3.0);
    future.createNewChildElement ("MODULATION")->setAttribute ("depth", 0.5);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (future, block);
    plugin.restoreState ({ static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize() });

    expected["width"] = "75.0";
    auto got = valuesOf (plugin.saveState());
    for (const auto& [id, value] : expected)
        EXPECT_EQ (got[id], value) << id;
    expectFiniteBlock (plugin, 256);
}
