// The processor's audio callback: input stage, mix, output stage, odd block lengths and faults.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "engine/Clip.h"
#include "engine/Kernels.h"

using namespace orlenza::test;

namespace
{
// Owns a processor prepared at construction, for 512-sample blocks at 48 kHz unless told
// otherwise, and an empty MIDI buffer passed with every block.
struct Host
{
    TzOrlenzaAudioProcessor processor;
    juce::MidiBuffer midi;

    explicit Host (int blockSize = 512, double rate = 48000.0) { processor.prepareToPlay (rate, blockSize); }

    void process (juce::AudioBuffer<float>& audio) { processor.processBlock (audio, midi); }
};

// Two-channel uniform noise in [-amplitude, amplitude]; the fixed default seed gives each test the
// same noise on every run.
juce::AudioBuffer<float> noise (int length, float amplitude, unsigned seed = 5)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < length; ++s)
            audio.setSample (c, s, u (random));
    return audio;
}
} // namespace

// At 1e-3 the noise stays far below full scale, and the test expects the chain with mix at 0 to
// reduce to a plain scale of 2.25 on every sample.
TEST (Callback, MixAtZeroPassesQuietSignalsThroughBothClips)
{
    Host host;
    setPlain (host.processor, "mix", 0.0f);

    auto audio = noise (1000, 1.0e-3f);
    const auto in = audio;
    host.process (audio);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 1000; ++s)
            ASSERT_NEAR (audio.getSample (c, s), 2.25f * in.getSample (c, s), 1.0e-8f);
}

TEST (Callback, OutputNeverLeavesFullScale)
{
    struct Case { float inputDb, mix, outputDb, amplitude; };
    // Each case gives input gain in dB, mix in percent, output gain in dB and noise amplitude;
    // together they reach 24 dB of gain on both sides and amplitudes up to 1000.
    const Case cases[] { { 0, 100, 0, 1.0f }, { 24, 100, 24, 1.0f }, { 24, 0, 24, 4.0f }, { 0, 50, 24, 1000.0f }, { -24, 100, 24, 0.5f } };

    for (const auto& c : cases)
    {
        Host host;
        setPlain (host.processor, "input", c.inputDb);
        setPlain (host.processor, "mix", c.mix);
        setPlain (host.processor, "output", c.outputDb);
        // Colour 2 at 24 dB of distortion gain drives the mid strip as hard as its range allows.
        setPlain (host.processor, "midDistColor", 2.0f);
        setPlain (host.processor, "midDistGain", 24.0f);

        auto audio = noise (4000, c.amplitude);
        // Infinities of both signs at samples 7 and 9 must come out bounded as well.
        audio.setSample (0, 7, std::numeric_limits<float>::infinity());
        audio.setSample (1, 9, -std::numeric_limits<float>::infinity());
        host.process (audio);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 4000; ++s)
                ASSERT_LE (std::abs (audio.getSample (ch, s)), 1.0f) << c.inputDb << " " << c.outputDb;
    }
}

TEST (Callback, ZeroLengthBlockChangesNothing)
{
    Host host;
    auto audio = noise (64, 0.5f);
    const auto before = audio;
    // Refers to audio's channels with zero samples, so any write during processing would show up
    // as a change in audio.
    juce::AudioBuffer<float> empty (audio.getArrayOfWritePointers(), 2, 0);
    host.process (empty);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ (audio.getSample (c, s), before.getSample (c, s));
}

TEST (Callback, BlocksLongerThanPreparedEqualTheirPieces)
{
    // Both are prepared for 64-sample blocks; whole then gets one 1000-sample block while pieces
    // gets fifteen of 64 and a last of 1000 - 960 = 40, and the outputs must match bit for bit.
    Host whole (64), pieces (64);
    setPlain (whole.processor, "width", 100.0f);
    setPlain (pieces.processor, "width", 100.0f);

    auto a = noise (1000, 0.7f);
    auto b = a;
    whole.process (a);

    for (int start = 0; start < 1000; start += 64)
    {
        // std::min shortens the final piece to 40 samples so the view never reaches past the
        // buffer.
        juce::AudioBuffer<float> piece (b.getArrayOfWritePointers(), 2, start, std::min (64, 1000 - start));
        pieces.process (piece);
    }

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 1000; ++s)
            ASSERT_EQ (a.getSample (c, s), b.getSample (c, s)) << s;
}

TEST (Callback, NaNInputIsTreatedAsSilenceAndDoesNotPoisonTheState)
{
    // Filters, a compressor with drive and the width delay: all the state a NaN could reach.
    Host poisoned, clean;
    // The same settings on both hosts, so the only difference between them is the NaN block
    // against the silent one.
    for (auto* host : { &poisoned, &clean })
    {
        setPlain (host->processor, "midFilterFreq2", 800.0f);
        setPlain (host->processor, "midFilterGain2", 6.0f);
        setPlain (host->processor, "leftFilterFreq1", 200.0f);
        setPlain (host->processor, "midCompressType", 3.0f);
        setPlain (host->processor, "midCompressGain", 12.0f);
        setPlain (host->processor, "width", 100.0f);
    }

    juce::AudioBuffer<float> nans (2, 512), zeros (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            nans.setSample (c, s, std::numeric_limits<float>::quiet_NaN());
    zeros.clear();

    poisoned.process (nans);
    clean.process (zeros);

    // Non-finite input must not reach the output within the NaN block itself.
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            ASSERT_TRUE (std::isfinite (nans.getSample (c, s)));

    // Right after, the output is what it would have been after silence.
    auto a = noise (2048, 0.5f), b = a;
    // Bit-for-bit equality after the bad block shows that no NaN stayed behind in filter,
    // compressor or delay state.
    poisoned.process (a);
    clean.process (b);

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2048; ++s)
            ASSERT_EQ (a.getSample (c, s), b.getSample (c, s)) << s;
}

TEST (Callback, MidiPassesUntouched)
{
    Host host;
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    auto audio = noise (128, 0.1f);
    host.process (audio);
    // Processing must leave the single event in place and unchanged.
    ASSERT_EQ (host.midi.getNumEvents(), 1);
    EXPECT_TRUE ((*host.midi.begin()).getMessage().isNoteOn());
}

// Every build of the two clip stages gives, lane for lane, the one-sample formulas: at the limits
// and just past them, at signed zeros, infinities and NaNs, and at every length the eight- and
// sixteen-lane loops and the tail split differently.
TEST (Callback, ClipStagesOfEveryBuildMatchTheOneSampleFormulasBitForBit)
{
    using namespace orlenza::clip;
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> special { 0.0f, -0.0f, 1.0f, -1.0f, std::nextafter (1.0f, 2.0f), std::nextafter (-1.0f, -2.0f),
                                       std::nextafter (1.0f, 0.0f), 0.5f, -0.75f, 3.0f, -40.0f, 1.0e-40f, -1.0e-40f,
                                       inf, -inf, nan, -nan, 1.0e30f, -1.0e30f };

    std::vector<float> values (special);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> wide (-2.5f, 2.5f);
    // The 19 special values come first and 282 random ones fill up to 301, the longest length
    // tested.
    while (values.size() < 301)
        values.push_back (wide (random));

    // Only builds this processor can run are compared; the rest are left out rather than failing.
    std::vector<const orlenza::kernels::Table*> builds;
    for (const auto target : orlenza::kernels::allTargets)
        if (orlenza::kernels::canRun (target))
            builds.push_back (&orlenza::kernels::tableFor (target));

    // Comparing bit patterns makes a NaN equal to itself and tells -0 from +0, which == would not.
    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof b); return b; };
    // Four settings pairs handed to both clip stages, with gains from 0.7 up to 40.
    const struct { float m, gain; } settings[] { { 1.0f, 1.0f }, { 0.0f, 2.0f }, { 0.3f, 0.7f }, { 0.5f, 40.0f } };

    for (size_t b = 0; b < builds.size(); ++b)
    {
        // Lengths around 8 and 16 hit each split between full lanes and tail, while 1 covers a
        // tail alone and 301 many full runs.
        for (const int length : { 1, 7, 8, 15, 16, 17, 24, 31, 33, 301 })
        {
            for (const auto& setting : settings)
            {
                // The wet signal is the values backwards, so that specials meet ordinary values.
                std::vector<float> in (values.begin(), values.begin() + length), wet (values.rbegin(), values.rbegin() + length);
                // clipOutput works in place on a copy of the dry input, while clipInput works in
                // place on in.
                auto out = in;
                builds[b]->clipInput (in.data(), length, setting.gain);
                builds[b]->clipOutput (out.data(), wet.data(), length, setting.m, setting.gain);

                for (int s = 0; s < length; ++s)
                {
                    SCOPED_TRACE (std::string (orlenza::kernels::nameOf (builds[b]->target)) + ", length " + std::to_string (length) + ", sample " + std::to_string (s));
                    // Each build's sample must equal the one-sample formula applied to the same
                    // input value with the same setting.
                    EXPECT_EQ (bits (in[(size_t) s]), bits (inputStage (values[(size_t) s], setting.gain)));
                    EXPECT_EQ (bits (out[(size_t) s]), bits (outputStage (values[(size_t) s], wet[(size_t) s], setting.m, setting.gain)));
                }
            }
        }
    }
}
