// The built VST3 and LV2 under the treatment real hosts give them: every common sample rate,
// announced block sizes from 1 to 4096 with blocks of any length up to the announced size
// (twice that for LV2, which has no such promise; the in-process tests go further), parameters
// moving between blocks, prepareToPlay again mid-stream, mono and stereo; the editor opened and
// closed while audio runs, and the one size it offers the host; and one fixed render that must come out bit for bit the same from the
// VST3, the LV2 and the in-process renderer.

#include <atomic>
#include <random>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "HostedPlugin.h"

using namespace orlenza::hardening;

namespace
{
const double sampleRates[] { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
const int announcedBlockSizes[] { 1, 32, 512, 4096 };

struct HostCase
{
    const Format* format;
    double sampleRate;
    int blockSize;
    int channels;
};

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.format->name << " at " << c.sampleRate << " Hz, announced block " << c.blockSize << ", "
        << (c.channels == 1 ? "mono" : "stereo");
}

std::vector<HostCase> hostCases()
{
    std::vector<HostCase> cases;
    for (const auto& format : formats)
        for (auto rate : sampleRates)
            for (auto block : announcedBlockSizes)
                for (int channels : { 1, 2 })
                    if (channels == 2 || format.canBeMono)
                        cases.push_back ({ &format, rate, block, channels });
    return cases;
}

std::string firstBadSample (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            if (const auto v = buffer.getSample (c, s); ! std::isfinite (v) || std::abs (v) > 1.0f)
                return "channel " + std::to_string (c) + " sample " + std::to_string (s) + " is " + std::to_string (v);
    return {};
}

class HostMatrix : public ::testing::TestWithParam<HostCase> {};
} // namespace

TEST_P (HostMatrix, RandomBlocksAndAutomationStayFiniteAndWithinFullScale)
{
    const auto& c = GetParam();
    auto plugin = loadPlugin (*c.format, c.sampleRate, c.blockSize);
    ASSERT_NE (plugin.instance, nullptr);
    ASSERT_TRUE (useLayout (*plugin, c.channels));
    plugin->setRateAndBufferSizeDetails (c.sampleRate, c.blockSize);
    plugin->prepareToPlay (c.sampleRate, c.blockSize);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), c.channels);

    const auto params = ownParameters (*plugin);
    ASSERT_EQ (params.size(), 76);

    std::mt19937 random ((unsigned) (c.sampleRate + c.blockSize * 7 + c.channels));
    std::uniform_int_distribution<int> length (0, c.format->longestBlock * c.blockSize);
    std::uniform_int_distribution<int> anyParameter (0, params.size() - 1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), loud (-1.5f, 1.5f);

    // A tenth of a second of audio, and at least a couple of dozen blocks.
    const auto total = juce::jmax ((juce::int64) (c.sampleRate / 10), (juce::int64) 24 * c.blockSize);
    juce::AudioBuffer<float> buffer (c.channels, 2 * c.blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0;
    bool preparedAgain = false;
    int blocks = 0;

    while (processed < total)
    {
        // Automation between blocks: a few parameters, sometimes all of them at once.
        const auto changes = blocks % 50 == 0 ? params.size() : 3;
        for (int k = 0; k < changes; ++k)
            params[changes == params.size() ? k : anyParameter (random)]->setValue (unit (random));

        const auto n = length (random);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int s = 0; s < n; ++s)
                buffer.setSample (ch, s, loud (random));

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), c.channels, n);
        plugin->processBlock (block, midi);
        const auto bad = firstBadSample (block);
        ASSERT_TRUE (bad.empty()) << "block " << blocks << " of " << n << " samples: " << bad;

        processed += n;
        ++blocks;

        if (! preparedAgain && processed >= total / 2)
        {
            plugin->prepareToPlay (c.sampleRate, c.blockSize);
            preparedAgain = true;
        }
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Hosts, HostMatrix, ::testing::ValuesIn (hostCases()),
                          [] (const auto& testCase)
                          {
                              const auto& c = testCase.param;
                              return std::string (c.format->name) + "_" + std::to_string ((int) c.sampleRate) + "Hz_block"
                                     + std::to_string (c.blockSize) + (c.channels == 1 ? "_mono" : "_stereo");
                          });

//==============================================================================
namespace
{
class EditorUnderLoad : public ::testing::TestWithParam<Format> {};
} // namespace

TEST_P (EditorUnderLoad, OpenedAndClosedFiftyTimesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (scripts/run-tests.sh starts a virtual one)";

    // The framework's LV2 host embeds the plug-in window with XEmbedComponent, which handles an
    // X event for an embedding already deleted (a crash in the host's code, not the plug-in's).
    if (juce::String (GetParam().name) == "LV2")
        GTEST_SKIP() << "the framework's LV2 host crashes in XEmbedComponent when its editors are closed quickly";

    auto plugin = loadPlugin (GetParam(), 48000.0, 256);
    ASSERT_NE (plugin.instance, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false }, bad { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 256; ++s)
                    buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);

            plugin->processBlock (buffer, midi);

            if (! firstBadSample (buffer).empty())
                bad = true;

            ++blocks;
        }
    });

    const auto params = ownParameters (*plugin);
    juce::Random random (5);

    for (int round = 0; round < 50; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);

        // The user (or the host) moves something while the window is up.
        params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
        pumpMessages (15);
        editor.reset();
        pumpMessages (2);
    }

    stop = true;
    audio.join();
    EXPECT_FALSE (bad.load());
    EXPECT_GT (blocks.load(), 50);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorUnderLoad, ::testing::ValuesIn (formats),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
class HostedEditor : public ::testing::TestWithParam<Format> {};
} // namespace

// What a host reads before it lets anyone resize the window: the VST3 view's canResize and the
// LV2 UI's features in ui.ttl. The framework's hosting classes decide from exactly these.
TEST_P (HostedEditor, HasOneSizeTheHostMayNotChange)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (scripts/run-tests.sh starts a virtual one)";

    auto plugin = loadPlugin (GetParam());
    ASSERT_NE (plugin.instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    // The LV2 UI tells the host its size once it is embedded.
    for (int i = 0; i < 100 && (editor->getWidth() != 800 || editor->getHeight() != 500); ++i)
        pumpMessages (20);

    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);

    editor.reset();
    pumpMessages (50);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::ValuesIn (formats),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
// A setting that puts every stage to work, as plain values a user would type.
struct Setting
{
    const char* id;
    const char* name;
    const char* value;
};

const Setting fixedSetting[] {
    { "width", "Width", "40" },
    { "midVol", "Mid Vol", "-3" },
    { "midFilterFreq2", "Mid Filter Freq 2", "1000" },
    { "midFilterQ2", "Mid Filter Q 2", "2" },
    { "midFilterGain2", "Mid Filter Gain 2", "6" },
    { "midDistColor", "Mid Distort Color", "2" },
    { "midDistGain", "Mid Distort Gain", "6" },
    { "midCompressType", "Mid Compress Type", "3" },
    { "midCompressGain", "Mid Compress Gain", "6" },
    { "leftPan", "Left Pan", "-60" },
    { "leftFilterFreq1", "Left Filter Freq 1", "120" },
    { "leftDistColor", "Left Distort Color", "1" },
    { "leftDistGain", "Left Distort Gain", "3.5" },
    { "rightFlip", "Right Flip", "1" },
    { "rightFilterFreq4", "Right Filter Freq 4", "8000" },
    { "rightFilterShelf4", "Right Filter Shelf 4", "0" },
    { "rightCompressType", "Right Compress Type", "4" },
    { "rightCompressGain", "Right Compress Gain", "12" },
    { "input", "Input", "3" },
    { "mix", "Mix", "80" },
    { "output", "Output", "-2" },
};

constexpr double renderRate = 48000.0;
constexpr int renderBlock = 512;
constexpr int silentBlocks = 4; // parameters reach every format before the first sound
constexpr int renderBlocks = 100;

juce::AudioBuffer<float> renderInput()
{
    juce::AudioBuffer<float> input (2, renderBlocks * renderBlock);
    input.clear();
    juce::Random random (17);

    for (int s = silentBlocks * renderBlock; s < input.getNumSamples(); ++s)
    {
        // Noise with a slow swell that drives the compressors and clips at the input.
        const auto swell = 0.2f + 1.2f * std::abs (std::sin ((float) s / 9000.0f));
        input.setSample (0, s, swell * (random.nextFloat() - 0.5f) + 0.3f * std::sin ((float) s * 0.05f));
        input.setSample (1, s, swell * (random.nextFloat() - 0.5f));
    }

    return input;
}

juce::AudioBuffer<float> renderThrough (const Format& format, const juce::AudioBuffer<float>& input)
{
    auto plugin = loadPlugin (format, renderRate, renderBlock);
    if (plugin.instance == nullptr)
        return {};

    for (const auto& setting : fixedSetting)
    {
        auto* p = parameterNamed (*plugin, setting.name);
        if (p == nullptr)
        {
            ADD_FAILURE() << format.name << " has no parameter " << setting.name;
            return {};
        }
        p->setValue (p->getValueForText (setting.value));
    }

    plugin->setRateAndBufferSizeDetails (renderRate, renderBlock);
    plugin->prepareToPlay (renderRate, renderBlock);

    auto output = input;
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += renderBlock)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, renderBlock);
        plugin->processBlock (block, midi);
    }

    plugin->releaseResources();
    return output;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), renderRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

/** Number of samples that differ in any bit, and the largest difference. */
std::pair<int, float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    int count = 0;
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < a.getNumSamples(); ++s)
            if (const auto x = a.getSample (c, s), y = b.getSample (c, s); std::memcmp (&x, &y, sizeof (float)) != 0)
            {
                ++count;
                largest = std::max (largest, std::abs (x - y));
            }
    return { count, largest };
}
} // namespace

TEST (CrossFormat, FixedRenderIsIdenticalFromVst3Lv2AndTheRenderer)
{
    const auto input = renderInput();
    const juce::TemporaryFile inFile (".wav"), outFile (".wav");
    ASSERT_TRUE (writeFloatWav (inFile.getFile(), input));

    juce::StringArray command { ORLENZA_RENDER_PATH, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(),
                                "--block", juce::String (renderBlock), "--bits", "32" };
    for (const auto& setting : fixedSetting)
        command.addArray ({ "--set", juce::String (setting.id) + "=" + setting.value });

    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (command));
    const auto log = renderer.readAllProcessOutput();
    ASSERT_EQ (renderer.getExitCode(), 0u) << log;

    const auto inProcess = readWav (outFile.getFile());
    ASSERT_EQ (inProcess.getNumChannels(), 2);
    ASSERT_EQ (inProcess.getNumSamples(), input.getNumSamples());

    // The render is not trivial: it has sound, and the sound is not the input.
    EXPECT_GT (inProcess.getRMSLevel (0, silentBlocks * renderBlock, inProcess.getNumSamples() - silentBlocks * renderBlock), 0.05f);
    EXPECT_GT (difference (inProcess, input).first, input.getNumSamples());

    for (const auto& format : formats)
    {
        const auto hosted = renderThrough (format, input);
        ASSERT_EQ (hosted.getNumSamples(), input.getNumSamples()) << format.name;
        const auto [count, largest] = difference (hosted, inProcess);
        EXPECT_EQ (count, 0) << format.name << " differs from the renderer in " << count << " samples, by up to " << largest;
    }
}
