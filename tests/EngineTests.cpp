// Behaviour of the engine: routing, strip controls, width, filter bands, colours, compressors.
// Most cases isolate one bus: with the other strips muted and all bands off, a mono input x
// comes out as K * compressor(colour(filters(x / 2))), which the tests rebuild from the
// framework's own filter and compressor classes.

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>
#include <limits>
#include <cstring>
#include <functional>
#include <iostream>
#include <algorithm>
#include <random>

#include "Orlenza.h"
#include "engine/Colours.h"
#include "engine/StageKernels.h"

namespace
{
using Engine = Orlenza<float>;
using Settings = Engine::Settings;
using Field = Settings::Field;

const float K = std::pow (10.0f, 0.3f);

enum Strip { mid, left, right };

/** The fields of one strip by name. */
struct StripFields
{
    Field phase, mute, vol, pan, freq[4], q[4], gain[4], shelf1, shelf4, distColor, distGain, compressType, compressGain;
};

#define ORLENZA_TEST_STRIP(s)                                                                                  \
    StripFields { &Settings::s##Phase, &Settings::s##Mute, &Settings::s##Vol, &Settings::s##Pan,               \
                  { &Settings::s##FilterFreq1, &Settings::s##FilterFreq2, &Settings::s##FilterFreq3, &Settings::s##FilterFreq4 }, \
                  { &Settings::s##FilterQ1, &Settings::s##FilterQ2, &Settings::s##FilterQ3, &Settings::s##FilterQ4 }, \
                  { &Settings::s##FilterGain1, &Settings::s##FilterGain2, &Settings::s##FilterGain3, &Settings::s##FilterGain4 }, \
                  &Settings::s##FilterShelf1, &Settings::s##FilterShelf4, &Settings::s##DistColor, &Settings::s##DistGain, \
                  &Settings::s##CompressType, &Settings::s##CompressGain }

const StripFields strips[] { ORLENZA_TEST_STRIP (mid), ORLENZA_TEST_STRIP (left), ORLENZA_TEST_STRIP (right) };
#undef ORLENZA_TEST_STRIP

/** A prepared engine whose buses pass small signals almost unchanged: bands off, the Tube
    colour (slope 1 at zero) and the Soft compressor (inactive below full scale). */
struct Rig
{
    Engine engine;
    Settings& s = engine.settings;

    explicit Rig (double rate = 48000.0, int channels = 2, int block = 8192)
    {
        engine.prepare (rate, block, channels);

        for (const auto& strip : strips)
        {
            for (auto f : strip.freq)
                (s.*f) = 19.0f;
            (s.*strip.distColor) = 1.0f;
        }
    }

    void set (Strip strip, Field StripFields::*field, float value) { s.*(strips[strip].*field) = value; }
    void setBand (Strip strip, int band, float frequency, float q, float gain)
    {
        s.*strips[strip].freq[band] = frequency;
        s.*strips[strip].q[band] = q;
        s.*strips[strip].gain[band] = gain;
    }
    void muteAllBut (Strip kept)
    {
        for (auto strip : { mid, left, right })
            set (strip, &StripFields::mute, strip == kept ? 0.0f : 1.0f);
    }

    juce::AudioBuffer<float> run (juce::AudioBuffer<float> audio)
    {
        engine.splitInput (audio);
        engine._processMidSide (audio);
        return audio;
    }
};

juce::AudioBuffer<float> makeAudio (int channels, int length, std::function<float (int, int)> sample)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < length; ++s)
            audio.setSample (c, s, sample (c, s));
    return audio;
}

juce::AudioBuffer<float> noise (int channels, int length, float amplitude, unsigned seed = 3)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> u (-amplitude, amplitude);
    return makeAudio (channels, length, [&] (int, int) { return u (random); });
}

/** Largest deviation of out from scale * reference, relative to the reference's peak. */
double relativeError (const juce::AudioBuffer<float>& out, int outChannel, const std::vector<float>& expected)
{
    double worst = 0.0, peak = 1.0e-30;
    for (size_t s = 0; s < expected.size(); ++s)
    {
        worst = std::max (worst, std::abs ((double) out.getSample (outChannel, (int) s) - expected[s]));
        peak = std::max (peak, std::abs ((double) expected[s]));
    }
    return worst / peak;
}

std::vector<float> scaled (const juce::AudioBuffer<float>& in, int channel, float factor)
{
    std::vector<float> v ((size_t) in.getNumSamples());
    for (int s = 0; s < in.getNumSamples(); ++s)
        v[(size_t) s] = factor * in.getSample (channel, s);
    return v;
}

constexpr float small = 2.0e-3f;      // Tube passes this level almost linearly: within about 5e-4
constexpr double routingTolerance = 2.0e-3;
} // namespace

//==============================================================================
TEST (EngineRouting, StereoComesOutAtHalfKAndMonoAtK)
{
    struct Case { int channels; float scale; };
    for (auto c : { Case { 2, K / 2.0f }, Case { 1, K } })
    {
        Rig rig (48000.0, c.channels);
        const auto in = noise (c.channels, 2000, small);
        const auto out = rig.run (in);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_LT (relativeError (out, ch, scaled (in, ch, c.scale)), routingTolerance) << c.channels << " channel(s)";
    }
}

TEST (EngineRouting, MidPanSendsTheMidStripLeftRightOrBoth)
{
    // Stereo input l = r gives M = l / 2 and S = 0; the outputs in units of K * M.
    struct Case { float pan, left, right; };
    for (auto c : { Case { -100.0f, 1.0f, 0.0f }, Case { 0.0f, 1.0f, 1.0f }, Case { 100.0f, 0.0f, 1.0f } })
    {
        Rig rig;
        rig.muteAllBut (mid);
        rig.s.midPan = c.pan;
        const auto mono = noise (1, 2000, small);
        const auto in = makeAudio (2, 2000, [&] (int, int s) { return mono.getSample (0, s); });
        const auto out = rig.run (in);

        EXPECT_LT (relativeError (out, 0, scaled (mono, 0, c.left * K / 2.0f)), routingTolerance) << c.pan;
        EXPECT_LT (relativeError (out, 1, scaled (mono, 0, c.right * K / 2.0f)), routingTolerance) << c.pan;
    }
}

TEST (EngineRouting, LeftStripAtPanZeroIsInvertedIntoTheMidBus)
{
    // Input l = x, r = 0 gives S = x / 4; outputs in units of K * S.
    struct Case { float pan, left, right; };
    for (auto c : { Case { -100.0f, 1.0f, 0.0f }, Case { 0.0f, -1.0f, -1.0f }, Case { -0.01f, 1.0f, 0.9999f },
                    Case { 100.0f, 0.0f, -1.0f } })
    {
        Rig rig;
        rig.muteAllBut (left);
        rig.s.leftPan = c.pan;
        const auto x = noise (1, 2000, small);
        const auto in = makeAudio (2, 2000, [&] (int ch, int s) { return ch == 0 ? x.getSample (0, s) : 0.0f; });
        const auto out = rig.run (in);

        EXPECT_LT (relativeError (out, 0, scaled (x, 0, c.left * K / 4.0f)), routingTolerance) << c.pan;
        if (std::abs (c.right) < 0.5f)
            EXPECT_LT (out.getMagnitude (1, 0, 2000), 1.0e-12f) << c.pan;
        else
            EXPECT_LT (relativeError (out, 1, scaled (x, 0, c.right * K / 4.0f)), routingTolerance) << c.pan;
    }
}

TEST (EngineRouting, FlipsCrossFeedTheSideBusesAndBothLoseA)
{
    // Mid panned hard left feeds A = M, Left panned hard right feeds B = S; the mid bus is empty.
    // With l = 2x and r = x: M = 3x/4, S = x/4. Outputs: K * leftBus and -K * rightBus.
    struct Case { bool leftFlip, rightFlip; float leftA, leftB, rightA, rightB; };
    const Case cases[] {
        { false, false, 1, 0, 0, 1 },
        { true, false, 1, 0, 1, 1 },
        { false, true, 1, 1, 0, 1 },
        { true, true, 0, 1, 0, 1 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.set (right, &StripFields::mute, 1.0f);
        rig.s.midPan = -100.0f;
        rig.s.leftPan = 100.0f;
        rig.s.leftFlip = c.leftFlip ? 1.0f : 0.0f;
        rig.s.rightFlip = c.rightFlip ? 1.0f : 0.0f;

        const auto x = noise (1, 2000, small);
        const auto in = makeAudio (2, 2000, [&] (int ch, int s) { return (ch == 0 ? 2.0f : 1.0f) * x.getSample (0, s); });
        const auto out = rig.run (in);

        const auto a = 3.0f / 4.0f, b = 1.0f / 4.0f;
        EXPECT_LT (relativeError (out, 0, scaled (x, 0, K * (c.leftA * a + c.leftB * b))), routingTolerance)
            << c.leftFlip << c.rightFlip;
        EXPECT_LT (relativeError (out, 1, scaled (x, 0, -K * (c.rightA * a + c.rightB * b))), routingTolerance)
            << c.leftFlip << c.rightFlip;
    }
}

TEST (EngineRouting, FourChannelsShareTheTwoFormulasAndTheSplitDividesByFour)
{
    Rig rig (48000.0, 4);
    const auto x = noise (1, 1000, small);
    const auto in = makeAudio (4, 1000, [&] (int ch, int s) { return ch % 2 == 0 ? x.getSample (0, s) : 0.0f; });
    const auto out = rig.run (in);

    // left = 2x / 4, right = 0, so M = S = x / 4: even channels K * x / 2, odd ones silent.
    for (int ch : { 0, 2 })
        EXPECT_LT (relativeError (out, ch, scaled (x, 0, K / 2.0f)), routingTolerance);
    for (int ch : { 1, 3 })
        EXPECT_LT (out.getMagnitude (ch, 0, 1000), 1.0e-9f);
}

TEST (EngineRouting, ZeroLengthBlockLeavesTheBufferAlone)
{
    Rig rig;
    juce::AudioBuffer<float> empty (2, 0);
    rig.engine.splitInput (empty);
    rig.engine._processMidSide (empty);
    EXPECT_EQ (empty.getNumSamples(), 0);
    EXPECT_EQ (rig.engine.midBuffer.getNumSamples(), 0);

    // Processing goes on normally afterwards.
    const auto out = rig.run (noise (2, 100, small));
    EXPECT_GT (out.getMagnitude (0, 0, 100), 0.0f);
}

//==============================================================================
TEST (EngineStrips, PhaseMuteAndVolumeActOnEachStrip)
{
    struct Case { float phase, mute, vol, factor; };
    const Case cases[] {
        { 0, 0, 0, 1.0f }, { 1, 0, 0, -1.0f }, { 0, 1, 0, 0.0f }, { 1, 1, 0, 0.0f },
        { 0, 0, -6, 0.501187f }, { 1, 0, 6, -1.995262f }, { 0, 0, -100, 0.0f },
    };

    for (auto strip : { mid, left, right })
        for (const auto& c : cases)
        {
            Rig rig;
            rig.muteAllBut (strip);
            rig.set (strip, &StripFields::phase, c.phase);
            rig.set (strip, &StripFields::mute, c.mute);
            rig.set (strip, &StripFields::vol, c.vol);

            // Mid from l = r = x (M = x/2, heard on both sides); Left and Right from l = x, r = 0
            // (S = x/4; Left is heard on the left side, Right inverted on the right side).
            const auto x = noise (1, 1000, small);
            const auto in = makeAudio (2, 1000, [&] (int ch, int s) { return (strip == mid || ch == 0) ? x.getSample (0, s) : 0.0f; });
            const auto out = rig.run (in);

            const int channel = strip == right ? 1 : 0;
            const float unit = strip == mid ? K / 2.0f : (strip == left ? K / 4.0f : -K / 4.0f);

            if (std::abs (c.factor) < 1.0e-6f)
                EXPECT_EQ (out.getMagnitude (channel, 0, 1000), 0.0f) << strip << " " << c.vol;
            else
                EXPECT_LT (relativeError (out, channel, scaled (x, 0, unit * c.factor)), routingTolerance) << strip << " " << c.vol;
        }
}

//==============================================================================
TEST (EngineWidth, AddsTheMidBusEightMillisecondsLaterToLeftAndTakesItFromRight)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        Rig rig (rate);
        rig.muteAllBut (mid);
        rig.s.width = 100.0f;

        constexpr int at = 10;
        const auto in = makeAudio (2, 1000, [] (int, int s) { return s == at ? small : 0.0f; });
        const auto out = rig.run (in);

        // (L - R) / 2K is the delayed mid bus D, (L + R) / 2K the mid bus itself.
        const auto delay = 0.008f * (float) rate;
        const auto whole = (int) delay;
        const auto fraction = delay - (float) whole;
        const auto m = small / 2.0f;
        auto d = [&] (int s) { return (out.getSample (0, s) - out.getSample (1, s)) / (2.0f * K); };

        EXPECT_NEAR ((out.getSample (0, at) + out.getSample (1, at)) / (2.0f * K), m, m * 1e-3f);
        EXPECT_NEAR (d (at), 0.0f, 1e-12f);
        EXPECT_NEAR (d (at + whole), (1.0f - fraction) * m, m * 1e-3f) << rate;
        EXPECT_NEAR (d (at + whole + 1), fraction * m, m * 1e-3f) << rate;
        EXPECT_NEAR (d (at + whole + 2), 0.0f, 1e-12f) << rate;
    }
}

TEST (EngineWidth, AtZeroTheDelayedCopyIsNotHeard)
{
    Rig rig;
    rig.muteAllBut (mid);
    const auto out = rig.run (makeAudio (2, 1000, [] (int, int s) { return s == 10 ? small : 0.0f; }));
    for (int s = 0; s < 1000; ++s)
        ASSERT_EQ (out.getSample (0, s), out.getSample (1, s)) << s;
}

// Four or eight samples at a time, the width stage gives what one sample at a time gives: at
// delays just below, at and above the group size, with the history wrapping around under the
// groups (short histories at low rates), and for runs of every length.
TEST (EngineWidth, GroupsOfFourOrEightGiveTheSampleBySampleOutputBitForBit)
{
    using orlenza::engine::BusSignals;
    using orlenza::engine::WidthStage;

    for (const float rate : { 375.0f, 500.0f, 600.0f, 875.0f, 1000.0f, 1100.0f, 2000.0f, 44100.0f })
    {
        WidthStage single, fours, eights;
        for (auto* stage : { &single, &fours, &eights })
            stage->prepare (rate, 0.008f);

        std::mt19937 random (3);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::uniform_int_distribution<int> runLength (1, orlenza::engine::maxRunLength);
        BusSignals buses;

        for (int done = 0; done < 6000;)
        {
            const auto length = runLength (random);
            for (auto& bus : buses.bus)
                for (int k = 0; k < length; ++k)
                    bus[k] = value (random);

            float even[3][orlenza::engine::maxRunLength], odd[3][orlenza::engine::maxRunLength];
            for (int k = 0; k < length; ++k)
            {
                BusSignals one;
                for (int b = 0; b < orlenza::engine::numBuses; ++b)
                    one.bus[b][0] = buses.bus[b][k];
                orlenza::width::writeOutput<orlenza::lanes::Vec4> (single, one, 0.7f, even[0] + k, odd[0] + k, 1);
            }
            orlenza::width::writeOutput<orlenza::lanes::Vec4> (fours, buses, 0.7f, even[1], odd[1], length);
            orlenza::width::writeOutput<orlenza::lanes::Vec8> (eights, buses, 0.7f, even[2], odd[2], length);

            for (int way = 1; way < 3; ++way)
            {
                ASSERT_EQ (std::memcmp (even[0], even[way], sizeof (float) * (size_t) length), 0) << rate << " Hz, way " << way << ", at " << done;
                ASSERT_EQ (std::memcmp (odd[0], odd[way], sizeof (float) * (size_t) length), 0) << rate << " Hz, way " << way << ", at " << done;
            }

            done += length;
        }
    }
}

//==============================================================================
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** A mono mid-only rig and the model of its bus: out = K * colour(filters(x / 2)). */
struct BusRig : Rig
{
    explicit BusRig (double rate = 48000.0) : Rig (rate, 1) { muteAllBut (mid); }

    std::vector<float> model (const juce::AudioBuffer<float>& in, std::function<float (float)> filters,
                              std::function<float (float)> colour = orlenza::colours::tube)
    {
        std::vector<float> v ((size_t) in.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
            v[(size_t) i] = K * colour (filters (in.getSample (0, i) / 2.0f));
        return v;
    }
};

juce::dsp::IIR::Filter<float> filterWith (Coefficients::Ptr c) { return juce::dsp::IIR::Filter<float> (c); }
} // namespace

TEST (EngineBands, OffAt19OnAt20AndDesignedAtMost12k)
{
    // Each case: band settings and the framework design it must equal (nullptr: band off).
    struct Case { int band; float frequency, q, gain, shelf; std::function<Coefficients::Ptr (double)> design; };
    const Case cases[] {
        { 0, 19.0f, 0.7f, 0.0f, 0.0f, nullptr },
        { 0, 20.0f, 0.7f, 0.0f, 0.0f, [] (double r) { return Coefficients::makeHighPass (r, 20.0f, 0.7f); } },
        { 0, 20.0f, 1.3f, 6.0f, 1.0f, [] (double r) { return Coefficients::makeLowShelf (r, 20.0f, 1.3f, juce::Decibels::decibelsToGain (6.0f)); } },
        { 1, 19.0f, 2.0f, 9.0f, 0.0f, nullptr },
        { 1, 20.0f, 2.0f, 9.0f, 0.0f, [] (double r) { return Coefficients::makePeakFilter (r, 20.0f, 2.0f, juce::Decibels::decibelsToGain (9.0f)); } },
        { 2, 15000.0f, 3.0f, -6.0f, 0.0f, [] (double r) { return Coefficients::makePeakFilter (r, 12000.0f, 3.0f, juce::Decibels::decibelsToGain (-6.0f)); } },
        { 3, 15000.0f, 0.7f, 0.0f, 0.0f, [] (double r) { return Coefficients::makeLowPass (r, 12000.0f, 0.7f); } },
        { 3, 15000.0f, 0.7f, -8.0f, 1.0f, [] (double r) { return Coefficients::makeHighShelf (r, 12000.0f, 0.7f, juce::Decibels::decibelsToGain (-8.0f)); } },
        { 3, 1000.0f, 0.5f, 0.0f, 0.0f, [] (double r) { return Coefficients::makeLowPass (r, 1000.0f, 0.5f); } },
    };

    for (const auto& c : cases)
    {
        BusRig rig;
        rig.setBand (mid, c.band, c.frequency, c.q, c.gain);
        rig.s.midFilterShelf1 = c.band == 0 ? c.shelf : 0.0f;
        rig.s.midFilterShelf4 = c.band == 3 ? c.shelf : 0.0f;

        const auto in = noise (1, 3000, 0.4f);
        const auto out = rig.run (in);

        auto reference = filterWith (c.design != nullptr ? c.design (48000.0) : Coefficients::Ptr (new Coefficients (1.0f, 0.0f, 1.0f, 0.0f)));
        const auto expected = rig.model (in, [&] (float v) { return c.design != nullptr ? reference.processSample (v) : v; });

        EXPECT_LT (relativeError (out, 0, expected), 1.0e-6) << "band " << c.band + 1 << " at " << c.frequency;
    }
}

TEST (EngineBands, HighPassIgnoresGainAndLowShelfUsesIt)
{
    auto render = [] (float shelf, float gain)
    {
        BusRig rig;
        rig.setBand (mid, 0, 400.0f, 0.7f, gain);
        rig.s.midFilterShelf1 = shelf;
        return rig.run (noise (1, 2000, 0.4f));
    };

    const auto highPass0 = render (0.0f, 0.0f), highPass12 = render (0.0f, 12.0f);
    const auto shelf0 = render (1.0f, 0.0f), shelf12 = render (1.0f, 12.0f);

    for (int s = 0; s < 2000; ++s)
        ASSERT_EQ (highPass0.getSample (0, s), highPass12.getSample (0, s)) << s;

    float difference = 0.0f;
    for (int s = 0; s < 2000; ++s)
        difference = std::max (difference, std::abs (shelf0.getSample (0, s) - shelf12.getSample (0, s)));
    EXPECT_GT (difference, 0.01f);
}

TEST (EngineBands, ShelvesAndPeaksAtZeroDecibelsAreTransparent)
{
    struct Case { int band; float shelf, q; };
    const Case cases[] { { 0, 1.0f, 0.7f }, { 1, 0.0f, 0.2f }, { 1, 0.0f, 10.0f }, { 2, 0.0f, 0.7f }, { 2, 0.0f, 4.0f }, { 3, 1.0f, 0.7f }, { 3, 1.0f, 2.5f } };
    const auto in = noise (1, 4000, 0.4f);

    BusRig plain;
    const auto reference = plain.run (in);

    for (const auto& c : cases)
    {
        BusRig rig;
        rig.setBand (mid, c.band, 800.0f, c.q, 0.0f);
        rig.s.midFilterShelf1 = c.band == 0 ? c.shelf : 0.0f;
        rig.s.midFilterShelf4 = c.band == 3 ? c.shelf : 0.0f;
        const auto out = rig.run (in);

        float worst = 0.0f;
        for (int s = 0; s < 4000; ++s)
            worst = std::max (worst, std::abs (out.getSample (0, s) - reference.getSample (0, s)));
        EXPECT_LT (worst, 2.0e-6f) << "band " << c.band + 1 << " Q " << c.q;
    }
}

TEST (EngineBands, SwitchingShelfResumesTheOtherFiltersState)
{
    BusRig rig;
    rig.setBand (mid, 0, 300.0f, 0.9f, 6.0f);

    auto highPass = filterWith (Coefficients::makeHighPass (48000.0, 300.0f, 0.9f));
    auto lowShelf = filterWith (Coefficients::makeLowShelf (48000.0, 300.0f, 0.9f, juce::Decibels::decibelsToGain (6.0f)));

    // High-pass, low shelf, high-pass again: each filter continues where it stopped.
    for (float shelf : { 0.0f, 1.0f, 0.0f, 1.0f })
    {
        rig.s.midFilterShelf1 = shelf;
        const auto in = noise (1, 500, 0.4f, (unsigned) (shelf * 10.0f + 1.0f));
        const auto out = rig.run (in);
        auto& active = shelf > 0.5f ? lowShelf : highPass;
        EXPECT_LT (relativeError (out, 0, rig.model (in, [&] (float v) { return active.processSample (v); })), 1.0e-6) << shelf;
    }
}

namespace
{
using orlenza::engine::FilterBank;
using orlenza::engine::BusSignals;
using orlenza::engine::numBuses;
using orlenza::kernels::Target;

/** Runs every engine with one target's kernels while it lives, then with the best one again. */
struct KernelsOf
{
    explicit KernelsOf (Target target) { orlenza::kernels::useTarget (target); }
    ~KernelsOf() { orlenza::kernels::useTarget (orlenza::kernels::bestTarget()); }
};

/** How a run of the band stage is driven: which bands are in use on which buses, how long the
    runs are and what comes in. */
struct BandsScene
{
    const char* name;
    int bandCount;          // bands some bus uses
    int longestRun;         // runs of 1 to this many samples, and now and then exactly this many
    float level;            // the input's peak
    bool extremeFields;     // very narrow, very loud designs anywhere up to the top frequency
    float burstChance;      // per run: a sample of far beyond the runaway level, inf or NaN on some buses
};

/** The fields of every band of every bus, with `count` bands in use, each on at least one bus. */
void setRandomBands (FilterBank& bank, std::mt19937& random, int count, bool extreme)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int bands[4] { 0, 1, 2, 3 };
    std::shuffle (std::begin (bands), std::end (bands), random);
    bool inUse[4] {};
    for (int i = 0; i < count; ++i)
        inUse[bands[i]] = true;

    const int alwaysOn = (int) (random() % numBuses);
    for (int bus = 0; bus < numBuses; ++bus)
        for (int band = 0; band < 4; ++band)
        {
            const bool on = inUse[band] && (bus == alwaysOn || unit (random) < 0.7f);
            FilterBank::BandFields fields {};
            fields.frequency = on ? 20.0f * std::pow (1000.0f, unit (random)) : 19.0f;
            fields.q = extreme ? 10.0f + 8.0f * unit (random) : 0.1f + 6.0f * unit (random);
            fields.gainDecibels = extreme ? 24.0f * (unit (random) < 0.5f ? 1.0f : -1.0f) : 48.0f * unit (random) - 24.0f;
            fields.shelf = unit (random) < 0.5f;
            bank.setBand (bus, band, fields, 48000.0f, 20.0f, extreme ? 23000.0f : 12000.0f);
        }

    bank.updateUse();
}
} // namespace

// One choice of kernels for every engine: the widest target this processor runs, made once, a
// complete table for every target it runs, each wider one really built for its processor, and
// the test hook switching every engine over and back.
TEST (EngineKernels, OneTableChosenOnceForTheWidestTarget)
{
    namespace kernels = orlenza::kernels;
    const auto best = kernels::bestTarget();
    EXPECT_EQ (&kernels::active(), &kernels::tableFor (best));
    EXPECT_EQ (kernels::active().target, best);
    EXPECT_TRUE (kernels::canRun (Target::baseline));

    const auto& baseline = kernels::tableFor (Target::baseline);

    for (const auto target : kernels::allTargets)
    {
        if (! kernels::canRun (target))
            continue;

        SCOPED_TRACE (kernels::nameOf (target));
        const auto& table = kernels::tableFor (target);
        EXPECT_EQ (table.target, target);

        const void* entries[] { (const void*) table.stages, (const void*) table.compress, (const void*) table.pow,
                                (const void*) table.clipInput, (const void*) table.clipOutput };
        for (const auto* entry : entries)
            EXPECT_NE (entry, nullptr);
        for (const auto kernel : table.bands)
            EXPECT_NE ((const void*) kernel, nullptr);
        for (const auto kernel : table.colours)
            EXPECT_NE ((const void*) kernel, nullptr);

        // A wider target runs its own unit's loops, not the baseline's.
        if (target != Target::baseline)
        {
            EXPECT_NE ((const void*) table.stages, (const void*) baseline.stages);
            EXPECT_NE ((const void*) table.compress, (const void*) baseline.compress);
            EXPECT_NE ((const void*) table.bands[3], (const void*) baseline.bands[3]);
        }

        const KernelsOf forced (target);
        EXPECT_EQ (&kernels::active(), &table);
    }

    EXPECT_EQ (&kernels::active(), &kernels::tableFor (best));
}

// Every processor build of the band stage against the sample-by-sample loop (the baseline
// build), bit for bit: runs of every length, designs that change between runs (state kept
// across them), bands on some buses only, and buses that run away mid-run, at its ends, on
// several buses at once, from settings that jump as well as from input bursts.
TEST (EngineBands, EveryBuildFiltersAsTheSampleBySampleLoopBitForBit)
{
    using orlenza::kernels::canRun;
    using orlenza::kernels::nameOf;
    std::vector<Target> targets;
    for (const auto target : { Target::avx2, Target::avx512, Target::avx512FullClock })
    {
        if (canRun (target))
            targets.push_back (target);
        std::cout << "[ bands    ] " << nameOf (target) << (canRun (target) ? ": tested" : ": not on this processor") << "\n";
    }

    std::vector<BandsScene> scenes;
    for (int count = 1; count <= 4; ++count)
    {
        scenes.push_back ({ "music", count, 256, 0.9f, false, 0.0f });
        scenes.push_back ({ "short runs", count, 6, 0.9f, false, 0.0f });
        scenes.push_back ({ "bursts", count, 40, 0.9f, false, 0.15f });
        scenes.push_back ({ "jumping settings", count, 3, 1.5f, true, 0.0f });
    }

    const float bursts[] { 3.0e8f, -2.0e9f, 1.0e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (const auto target : targets)
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (std::string (nameOf (target)) + ", " + std::to_string (scene.bandCount) + " bands, " + scene.name);
        std::mt19937 random ((unsigned) (scene.bandCount * 131 + scene.longestRun));
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        FilterBank perSample, staggered;
        perSample.reset();
        staggered.reset();

        BusSignals expected, actual;
        int samples = 0, burstCount = 0, silenced = 0;

        while (samples < 40000)
        {
            // The same designs in both, the generator's state copied for the second.
            if (samples == 0 || scene.extremeFields || unit (random) < 0.3f)
            {
                auto again = random;
                setRandomBands (perSample, random, scene.bandCount, scene.extremeFields);
                setRandomBands (staggered, again, scene.bandCount, scene.extremeFields);
            }

            const int length = unit (random) < 0.2f ? scene.longestRun : 1 + (int) (random() % (unsigned) scene.longestRun);

            for (int bus = 0; bus < numBuses; ++bus)
                for (int k = 0; k < length; ++k)
                    expected[bus][k] = scene.level * (2.0f * unit (random) - 1.0f);

            if (unit (random) < scene.burstChance)
            {
                // At the first or last few samples of the run, where bands have no sample yet or any more, or anywhere.
                const int where[] { 0, 1, 2, length - 1, length - 2, length - 3, (int) (random() % (unsigned) length) };
                const int k = juce::jlimit (0, length - 1, where[random() % std::size (where)]);
                for (int bus = 0; bus < numBuses; ++bus)
                    if (bus == (int) (random() % numBuses) || unit (random) < 0.3f)
                    {
                        expected[bus][k] = bursts[random() % std::size (bursts)];
                        ++burstCount;
                    }
            }

            actual = expected;
            {
                const KernelsOf baseline (Target::baseline);
                perSample.process (expected, length);
            }
            {
                const KernelsOf wide (target);
                staggered.process (actual, length);
            }

            for (int bus = 0; bus < numBuses; ++bus)
                for (int k = 0; k < length; ++k)
                {
                    silenced += juce::exactlyEqual (expected[bus][k], 0.0f) ? 1 : 0;
                    ASSERT_EQ (std::memcmp (&expected[bus][k], &actual[bus][k], sizeof (float)), 0)
                        << "bus " << bus << ", sample " << samples + k << " (" << k << " of a run of " << length << "): "
                        << std::hexfloat << expected[bus][k] << " sample by sample, " << actual[bus][k] << " staggered";
                }

            samples += length;
        }

        // Outputs of exactly zero come from buses that ran away: the scenes meant to must have.
        if (scene.burstChance > 0.0f)
        {
            EXPECT_GT (burstCount, 100);
        }
        if (scene.extremeFields || scene.burstChance > 0.0f)
        {
            EXPECT_GT (silenced, 10) << "no bus ran away";
        }
        std::cout << "[ bands    ] " << nameOf (target) << ", " << scene.bandCount << " bands, " << scene.name << ": "
                  << samples << " samples, " << burstCount << " bursts, " << silenced << " silenced\n";
    }
}

TEST (EngineBands, LaneShiftsBetweenBands)
{
    using namespace orlenza::lanes;
    const Vec4 a { 1, 2, 3, 4 }, b { 5, 6, 7, 8 }, in { -1, -2, -3, -4 };
    const Vec8 ab = joinLanes (a, b), ba = joinLanes (b, a);
    const float expected[] { 1, 2, 3, 4, 5, 6, 7, 8 };

    const Vec8 shifted = shiftUpFour (ab, in), carried = shiftUpFourFrom (ba, ab);
    const Vec4 low = fourLanesAt<0> (ab), high = fourLanesAt<4> (ab);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (ab[i], expected[i]) << i;
        EXPECT_EQ (shifted[i], i < 4 ? in[i] : expected[i - 4]) << i;
        EXPECT_EQ (carried[i], i < 4 ? a[i] : expected[i - 4]) << i;   // the top four of ba are a
    }

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (low[i], a[i]) << i;
        EXPECT_EQ (high[i], b[i]) << i;
    }
}

//==============================================================================
TEST (EngineColours, TableValuesAndSlopesToTwoDecimals)
{
    struct Case { int colour; double slope; double values[5]; };
    const Case cases[] {
        { 0, 0.50, { -0.57, -0.31, 0.31, 0.57, 0.87 } },
        { 1, 1.00, { -0.41, -0.33, 0.42, 0.68, 0.99 } },
        { 2, 1.14, { -0.86, -0.47, 0.47, 0.86, 1.92 } },
        { 3, 1.00, { -0.51, -0.37, 0.37, 0.51, 0.60 } },
        { 4, 1.80, { -0.71, -0.65, 0.65, 0.71, -0.19 } },
    };
    const float inputs[] { -1.0f, -0.5f, 0.5f, 1.0f, 3.0f };

    for (const auto& c : cases)
    {
        const float h = 1.0e-3f;
        const auto slope = (orlenza::colours::shape (c.colour, h) - orlenza::colours::shape (c.colour, -h)) / (2.0f * h);
        EXPECT_NEAR (slope, c.slope, 0.005) << "colour " << c.colour;

        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (orlenza::colours::shape (c.colour, inputs[i]), c.values[i], 0.005) << "colour " << c.colour << " at " << inputs[i];
    }

    EXPECT_LT (orlenza::colours::amp (1.0f) - 1.0f, 0.0f);                 // just below 1 for quiet signals
    EXPECT_LT (orlenza::colours::shape (3, 1.0e-3f) / 1.0e-3f, 1.0f);
}

TEST (EngineColours, BlocksGiveTheScalarCurvesBitForBit)
{
    // A block runs sixty-four, thirty-two, sixteen, eight or four lanes at a time, each with fast
    // paths chosen by the values of all its lanes; every sample must still come out as the scalar
    // curve gives it.
    constexpr int length = 4096 + 32 + 16 + 8 + 4;   // through every loop of each build
    std::vector<float> block ((size_t) length + 4);
    std::mt19937 random (11);

    // Every build this processor runs, each forced in turn, not only the one chosen at start-up.
    using orlenza::kernels::Target;
    const auto targetName = orlenza::kernels::nameOf;
    std::vector<std::pair<Target, const orlenza::kernels::Table*>> targets;
    for (const auto target : orlenza::kernels::allTargets)
    {
        if (orlenza::kernels::canRun (target))
            targets.emplace_back (target, &orlenza::kernels::tableFor (target));
        std::cout << "[ blocks   ] " << targetName (target) << (orlenza::kernels::canRun (target) ? ": tested" : ": not on this processor") << "\n";
    }

    for (const float scale : { 1.0e-9f, 1.0e-3f, 0.3f, 0.99f, 3.0f, 12.0f, 40.0f, 300.0f })
    {
        std::uniform_real_distribution<float> values (-scale, scale);
        std::vector<float> input ((size_t) length);
        for (auto& v : input)
            v = values (random);

        // Lanes of special values among ordinary ones.
        const float specials[] { 0.0f, -0.0f, 1.0f, -1.0f, 22.0f, -22.0f, 1.0e-30f, 150.0f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN() };
        if (scale > 1.0f)
            for (size_t i = 0; i < std::size (specials); ++i)
                input[i * 53 + 7] = specials[i];

        for (const auto& [target, blocks] : targets)
        for (int colour = 0; colour <= 4; ++colour)
        for (const float drive : { 1.0f, 1.7f })
        {
            std::copy (input.begin(), input.end(), block.begin());
            blocks->colours[colour] (block.data(), length, drive);
            int mismatches = 0;

            for (int i = 0; i < length; ++i)
            {
                const float expected = orlenza::colours::shape (colour, input[(size_t) i] * drive);
                const bool same = std::memcmp (&expected, &block[(size_t) i], sizeof (float)) == 0;
                if (! same && ++mismatches <= 3)
                    ADD_FAILURE() << targetName (target) << ", colour " << colour << " at " << std::hexfloat << input[(size_t) i]
                                  << ": curve " << expected << ", block " << block[(size_t) i];
            }

            EXPECT_EQ (mismatches, 0) << targetName (target) << ", colour " << colour << ", drive " << drive << ", inputs within " << scale;
        }
    }
}

TEST (EngineColours, ShapesOfTheCurves)
{
    EXPECT_NEAR (orlenza::colours::tube (-3.0f), 0.69f, 0.01f);          // not odd-symmetric
    EXPECT_GT (orlenza::colours::tape (10.0f), 1.0f);                     // keeps a linear share

    for (float x = -50.0f; x <= 50.0f; x += 0.01f)
    {
        ASSERT_LT (std::abs (orlenza::colours::amp (x)), 0.615f) << x;
        ASSERT_LT (std::abs (orlenza::colours::warm (x)), 1.0f) << x;
        ASSERT_LT (std::abs (orlenza::colours::destroy (x)), 1.0f) << x;
    }
}

TEST (EngineColours, SelectorIsTruncatedAndOutOfRangeGivesWarm)
{
    struct Case { float selector; int colour; };
    const Case cases[] { { 0.0f, 0 }, { -1.0f, 0 }, { 5.0f, 0 }, { 7.0f, 0 }, { 0.9f, 0 }, { 1.0f, 1 }, { 2.7f, 2 }, { 3.0f, 3 }, { 4.9f, 4 } };

    for (const auto& c : cases)
    {
        BusRig rig;
        rig.s.midDistColor = c.selector;
        rig.s.midDistGain = 6.0f;
        const auto in = noise (1, 1000, 0.5f);
        const auto out = rig.run (in);
        const auto drive = juce::Decibels::decibelsToGain (6.0f);
        const auto expected = rig.model (in, [] (float v) { return v; },
                                         [&] (float v) { return orlenza::colours::shape (c.colour, v * drive); });
        EXPECT_LT (relativeError (out, 0, expected), 1.0e-7) << c.selector;
    }
}

//==============================================================================
TEST (EngineCompressor, TypesFromTheTableWithSoftAsFallback)
{
    struct Row { float threshold, ratio, attack, release; };
    const Row rows[] { { 0, 2, 20, 250 }, { -6, 2.5f, 30, 300 }, { -6, 4, 10, 150 }, { -9, 8, 5, 200 }, { -9, 100, 0.01f, 50 } };
    struct Case { float selector; int type; };
    const Case cases[] { { 0.0f, 0 }, { -1.0f, 0 }, { 5.0f, 0 }, { 1.0f, 1 }, { 2.0f, 2 }, { 3.9f, 3 }, { 4.0f, 4 } };

    for (const auto& c : cases)
    {
        BusRig rig;
        rig.s.midCompressType = c.selector;
        rig.s.midCompressGain = 12.0f;

        juce::dsp::Compressor<float> reference;
        reference.prepare ({ 48000.0, 4096, 1 });
        const auto& row = rows[c.type];
        reference.setThreshold (row.threshold);
        reference.setRatio (row.ratio);
        reference.setAttack (row.attack);
        reference.setRelease (row.release);

        const auto drive = juce::Decibels::decibelsToGain (12.0f);
        const auto in = noise (1, 4000, 1.0f);
        const auto out = rig.run (in);
        const auto expected = rig.model (in, [] (float v) { return v; },
                                         [&] (float v) { return reference.processSample (0, orlenza::colours::tube (v) * drive); });
        EXPECT_LT (relativeError (out, 0, expected), 1.0e-7) << c.selector;
    }
}

TEST (EngineCompressor, LimitHoldsASteadyLoudSignalNearMinus9dB)
{
    BusRig rig;
    rig.s.midDistColor = 0.0f;
    rig.s.midCompressType = 4.0f;
    rig.s.midCompressGain = 24.0f;

    const auto in = makeAudio (1, 24000, [] (int, int s) { return std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) s / 48000.0f); });
    const auto out = rig.run (in);
    const auto level = juce::Decibels::gainToDecibels (out.getMagnitude (0, 19200, 4800) / K);

    EXPECT_GT (level, -9.5f);
    EXPECT_LT (level, -8.0f);
}

TEST (EngineCompressor, ReleasesAfterABurst)
{
    BusRig rig;
    rig.s.midCompressType = 3.0f;      // Hard: -9 dB, release 200 ms
    rig.s.midCompressGain = 12.0f;

    const int burst = 4800;
    const auto in = makeAudio (1, 48000, [] (int, int s) { return s < burst ? ((s / 20) % 2 == 0 ? 0.9f : -0.9f) : 0.004f; });
    const auto out = rig.run (in);
    const auto drive = juce::Decibels::decibelsToGain (12.0f);
    auto gainAt = [&] (int s) { return out.getSample (0, s) / (K * orlenza::colours::tube (in.getSample (0, s) / 2.0f) * drive); };

    EXPECT_LT (gainAt (burst + 240), 0.9f);    // 5 ms after: the envelope is still above threshold
    EXPECT_EQ (gainAt (burst + 24000), 1.0f);  // half a second after: fully released
}

// Each settings record counts its own stores: in a session, a change in one instance leaves
// the others' counts alone, so they keep their reading instead of taking every field again.
TEST (EngineSettings, StoresCountOnTheirOwnRecordOnly)
{
    Settings a, b;
    const auto before = b.changes.read();
    const auto ownBefore = a.changes.read();

    a.width = 50.0f;
    a.midFilterFreq2.store (800.0f);
    a.storeAll ([] (size_t) { return 1.0f; });
    a.resetToInitialValues();

    EXPECT_EQ (b.changes.read(), before);
    EXPECT_EQ (b.changes.unchangedRun (before, 64), 64);
    EXPECT_EQ (a.changes.read() - ownBefore, 4u);
    EXPECT_EQ (a.changes.unchangedRun (ownBefore, 64), 1);
}
