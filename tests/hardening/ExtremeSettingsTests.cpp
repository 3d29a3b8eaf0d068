// Every parameter at its limits and anywhere in between, over signals a hostile host can send,
// at every sample rate hosts run at: the output stays finite and within full scale, silence
// after a burst costs no more than noise, and bad input does not stick.

#include <chrono>
#include <tuple>

#include "InProcessHost.h"

using namespace orlenza::hardening;

namespace
{
constexpr int blockSize = 512;

/** Sets every switch named "...Mute" back off, so that a "maximum" setting is also heard. */
void unmuteAll (TzOrlenzaAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID().endsWith ("Mute"))
            p->setValueNotifyingHost (0.0f);
}

struct Setting
{
    Extreme where;
    bool unmuted;
    unsigned seed;
};

std::string describe (const Setting& s)
{
    return std::string (nameOf (s.where)) + (s.unmuted ? "Unmuted" : "") + (s.where == Extreme::random ? std::to_string (s.seed) : "");
}

const Setting settings[] {
    { Extreme::minimum, false, 0 },
    { Extreme::maximum, false, 0 },
    { Extreme::maximum, true, 0 },
    { Extreme::random, true, 1 },
    { Extreme::random, true, 2 },
    { Extreme::random, false, 3 },
};

using Case = std::tuple<double, int>; // sample rate, channels

class ExtremeSettings : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (ExtremeSettings, OutputStaysFiniteAndWithinFullScale)
{
    const auto [sampleRate, channels] = GetParam();
    const auto seconds = 0.2;
    const auto numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);

    for (const auto& setting : settings)
        for (auto signal : { Signal::loudNoise, Signal::fullScaleSquare, Signal::dc, Signal::silence })
        {
            auto processor = makeProcessor (channels, sampleRate, blockSize);
            std::mt19937 random (setting.seed);
            setAllParameters (*processor, setting.where, random);
            if (setting.unmuted)
                unmuteAll (*processor);

            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                fill (buffer, signal, sampleRate, (juce::int64) b * blockSize, random);
                processor->processBlock (buffer, midi);
                const auto bad = firstBadSample (buffer);
                ASSERT_TRUE (bad.empty()) << describe (setting) << " over " << nameOf (signal) << ", block " << b << ": " << bad;
            }
        }
}

// Every band at the top of its range at a rate whose Nyquist frequency is below it; the
// designs must stay stable, so a short click rings out instead of growing.
TEST_P (ExtremeSettings, BandsAboveNyquistStayStable)
{
    const auto [sampleRate, channels] = GetParam();

    // Both choices of the outer bands: high-pass and high shelf, then low shelf and low-pass.
    for (float shelf1 : { 0.0f, 1.0f })
    {
        auto processor = makeProcessor (channels, sampleRate, blockSize);

        for (auto* p : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            const auto set = [&] (float plain) { p->setValueNotifyingHost (ranged->convertTo0to1 (plain)); };

            // Band frequencies at and beyond Nyquist, gentle designs, nothing else on.
            if (id.contains ("FilterFreq"))
                set (juce::jmin (20000.0f, (float) sampleRate * (id.endsWith ("1") ? 0.5f : 0.7f)));
            else if (id.contains ("FilterQ"))
                set (0.7f);
            else if (id.contains ("FilterGain"))
                set (6.0f);
            else if (id.endsWith ("FilterShelf1"))
                set (shelf1);
            else if (id.endsWith ("FilterShelf4"))
                set (1.0f - shelf1);
        }

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        float lastBlockPeak = 0.0f;

        for (int b = 0; b < (int) (sampleRate / blockSize); ++b) // one second
        {
            buffer.clear();
            if (b == 0)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, 0, 0.5f);

            processor->processBlock (buffer, midi);
            ASSERT_TRUE (firstBadSample (buffer).empty()) << "shelf1 " << shelf1 << ": " << firstBadSample (buffer);
            lastBlockPeak = buffer.getMagnitude (0, blockSize);
        }

        // Clipping to full scale would hide a filter that blew up: it must have rung out.
        EXPECT_LT (lastBlockPeak, 1.0e-3f) << "shelf1 " << shelf1;
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates, ExtremeSettings,
                          ::testing::Combine (::testing::ValuesIn (allSampleRates), ::testing::Values (1, 2)),
                          [] (const auto& testCase)
                          {
                              return std::to_string ((int) std::get<0> (testCase.param)) + "Hz_"
                                     + (std::get<1> (testCase.param) == 1 ? "mono" : "stereo");
                          });

namespace
{
/** Seconds of processing, best of several runs, each after a fresh prepare and a loud burst. */
double secondsToProcess (TzOrlenzaAudioProcessor& processor, Signal after, double sampleRate)
{
    constexpr int longBlock = 1 << 17; // about three seconds at 44.1 kHz: deep into any decay
    juce::AudioBuffer<float> burst (2, 8192), block (2, longBlock);
    juce::MidiBuffer midi;
    double best = 1.0e9;

    for (int run = 0; run < 3; ++run)
    {
        std::mt19937 random (7);
        processor.prepareToPlay (sampleRate, longBlock);

        for (int b = 0; b < 4; ++b)
        {
            fill (burst, Signal::loudNoise, sampleRate, 0, random);
            processor.processBlock (burst, midi);
        }

        fill (block, after, sampleRate, 0, random);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (block, midi);
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    return best;
}
} // namespace

// Filters and compressors decay into the subnormal range after a burst; on x86 arithmetic on
// subnormals is many times slower, so unflushed decays would make silence the expensive case.
// The margin is wide: a real problem costs a factor of ten or more.
TEST (ExtremeSettingsTiming, SilenceAfterABurstIsNoSlowerThanNoise)
{
    auto processor = makeProcessor (2, 44100.0, 512);

    // Every band on with a narrow, resonant design: long decays in all 18 filters.
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged->getParameterID();
        if (id.contains ("FilterFreq"))
            p->setValueNotifyingHost (ranged->convertTo0to1 (id.endsWith ("1") ? 40.0f : id.endsWith ("4") ? 8000.0f : 300.0f));
        else if (id.contains ("FilterQ"))
            p->setValueNotifyingHost (ranged->convertTo0to1 (12.0f));
        else if (id.contains ("FilterGain"))
            p->setValueNotifyingHost (ranged->convertTo0to1 (12.0f));
        else if (id.endsWith ("CompressType"))
            p->setValueNotifyingHost (ranged->convertTo0to1 (2.0f));
        else if (id == "width")
            p->setValueNotifyingHost (1.0f);
    }

    const auto noise = secondsToProcess (*processor, Signal::loudNoise, 44100.0);
    const auto silence = secondsToProcess (*processor, Signal::silence, 44100.0);
    RecordProperty ("noiseSeconds", std::to_string (noise));
    RecordProperty ("silenceSeconds", std::to_string (silence));
    EXPECT_LT (silence, 2.0 * noise + 0.005) << "noise " << noise << " s, silence " << silence << " s";
}

namespace
{
struct BadInput
{
    const char* name;
    float value;
};

void PrintTo (const BadInput& input, std::ostream* os)
{
    *os << input.name << " (" << input.value << ")";
}

const BadInput badInputs[] {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "plusInfinity", std::numeric_limits<float>::infinity() },
    { "minusInfinity", -std::numeric_limits<float>::infinity() },
    { "denormal", 1.0e-40f },
    { "hugeFinite", std::numeric_limits<float>::max() },
};

class BadInputRecovery : public ::testing::TestWithParam<BadInput> {};
} // namespace

// After a block of poison the processor must sound exactly like one that never saw it, once
// its memories (filters, compressor envelopes, the width delay) have had time to forget.
TEST_P (BadInputRecovery, CompressorsAndFiltersRecover)
{
    constexpr double sampleRate = 48000.0;
    auto poisoned = makeProcessor (2, sampleRate, blockSize);
    auto clean = makeProcessor (2, sampleRate, blockSize);

    for (auto* processor : { poisoned.get(), clean.get() })
        for (auto* p : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            // Every band, colour and compressor in the path, with quickly settling designs.
            if (id.contains ("FilterFreq"))
                p->setValueNotifyingHost (ranged->convertTo0to1 (id.endsWith ("1") ? 200.0f : id.endsWith ("4") ? 9000.0f : 1500.0f));
            else if (id.contains ("FilterGain"))
                p->setValueNotifyingHost (ranged->convertTo0to1 (6.0f));
            else if (id.endsWith ("DistColor") || id.endsWith ("CompressType"))
                p->setValueNotifyingHost (ranged->convertTo0to1 (3.0f));
            else if (id.endsWith ("CompressGain") || id.endsWith ("DistGain"))
                p->setValueNotifyingHost (ranged->convertTo0to1 (12.0f));
            else if (id == "width")
                p->setValueNotifyingHost (0.5f);
        }

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 random (11);
    std::uniform_real_distribution<float> quiet (-0.3f, 0.3f);
    const auto blocksPerSecond = (int) (sampleRate / blockSize);
    float largestLateDifference = 0.0f;

    for (int block = 0; block < 3 * blocksPerSecond; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                a.setSample (c, s, quiet (random));
        b.makeCopyOf (a);

        // Poison in one block, on every other sample of one channel and all of the other.
        if (block == 10)
            for (int s = 0; s < blockSize; ++s)
            {
                a.setSample (0, s, GetParam().value);
                if (s % 2 == 0)
                    a.setSample (1, s, GetParam().value);
            }

        poisoned->processBlock (a, midi);
        clean->processBlock (b, midi);
        ASSERT_TRUE (firstBadSample (a).empty()) << "block " << block << ": " << firstBadSample (a);

        if (block >= 2 * blocksPerSecond)
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < blockSize; ++s)
                    largestLateDifference = std::max (largestLateDifference, std::abs (a.getSample (c, s) - b.getSample (c, s)));
    }

    EXPECT_LT (largestLateDifference, 1.0e-4f) << "still off two seconds after the bad block";
}

INSTANTIATE_TEST_SUITE_P (Inputs, BadInputRecovery, ::testing::ValuesIn (badInputs),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

namespace
{
using HostCase = std::tuple<double, int, int>; // sample rate, announced block size, channels

class InProcessHostMatrix : public ::testing::TestWithParam<HostCase> {};
} // namespace

// What the host-level suite does through the bundles, in-process, where blocks may also be up to
// twice the announced size: random lengths, automation between blocks, prepareToPlay again.
TEST_P (InProcessHostMatrix, RandomBlocksAndAutomationStayFiniteAndWithinFullScale)
{
    const auto [sampleRate, announced, channels] = GetParam();
    auto processor = makeProcessor (channels, sampleRate, announced);
    const auto params = processor->getParameters();

    std::mt19937 random ((unsigned) (sampleRate + announced * 7 + channels));
    std::uniform_int_distribution<int> length (0, 2 * announced), anyParameter (0, params.size() - 1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), loud (-1.5f, 1.5f);

    const auto total = juce::jmax ((juce::int64) (sampleRate / 10), (juce::int64) 24 * announced);
    juce::AudioBuffer<float> buffer (channels, 2 * announced);
    juce::MidiBuffer midi;
    juce::int64 processed = 0;
    bool preparedAgain = false;

    for (int blocks = 0; processed < total; ++blocks)
    {
        const auto changes = blocks % 50 == 0 ? params.size() : 3;
        for (int k = 0; k < changes; ++k)
            params[changes == params.size() ? k : anyParameter (random)]->setValueNotifyingHost (unit (random));

        const auto n = length (random);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < n; ++s)
                buffer.setSample (c, s, loud (random));

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        processor->processBlock (block, midi);
        const auto bad = firstBadSample (block);
        ASSERT_TRUE (bad.empty()) << "block " << blocks << " of " << n << " samples: " << bad;
        processed += n;

        if (! preparedAgain && processed >= total / 2)
        {
            processor->prepareToPlay (sampleRate, announced);
            preparedAgain = true;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates, InProcessHostMatrix,
                          ::testing::Combine (::testing::ValuesIn (allSampleRates), ::testing::Values (1, 32, 512, 4096),
                                              ::testing::Values (1, 2)),
                          [] (const auto& testCase)
                          {
                              return std::to_string ((int) std::get<0> (testCase.param)) + "Hz_block"
                                     + std::to_string (std::get<1> (testCase.param))
                                     + (std::get<2> (testCase.param) == 1 ? "_mono" : "_stereo");
                          });

// Filter coefficients that jump every sample make even individually stable filters grow without
// bound; the band state must not run off and overflow the drive stages behind it into NaN.
TEST (ExtremeAutomation, SettingsChangingEverySampleStayFinite)
{
    for (const auto sampleRate : { 8000.0, 22050.0, 48000.0, 192000.0 })
    {
        for (const bool onlyFilters : { true, false })
        {
            for (unsigned seed = 0; seed < 3; ++seed)
            {
                SCOPED_TRACE (std::to_string (sampleRate) + " Hz, seed " + std::to_string (seed)
                              + (onlyFilters ? ", filter settings" : ", all settings"));
                auto processor = makeProcessor (2, sampleRate, 1);
                juce::Array<juce::AudioProcessorParameter*> automated;
                for (auto* p : processor->getParameters())
                    if (! onlyFilters || dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID.contains ("Filter"))
                        automated.add (p);

                std::mt19937 random (seed);
                std::uniform_int_distribution<int> anyParameter (0, automated.size() - 1);
                std::uniform_real_distribution<float> unit (0.0f, 1.0f), loud (-1.5f, 1.5f);
                juce::AudioBuffer<float> block (2, 1);
                juce::MidiBuffer midi;

                for (int s = 0; s < 5000; ++s)
                {
                    for (int k = 0; k < 3; ++k)
                        automated[anyParameter (random)]->setValueNotifyingHost (unit (random));
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, 0, loud (random));
                    processor->processBlock (block, midi);
                    const auto bad = firstBadSample (block);
                    ASSERT_TRUE (bad.empty()) << "sample " << s << ": " << bad;
                }
            }
        }
    }
}
