/*
 * Computes the product's sound path one sample at a time as a reference, with its maths supplied
 * by a policy type, OwnMaths or LibraryMaths. processBlock applies input gain and a cubic clip in
 * place, copies the result into a fresh wet buffer, folds the even channels into a left bus and
 * the odd ones into a right bus, forms mid and side, then calls processSampleAt for each sample.
 * That step applies each strip's phase, mute and volume, pans the three strips into left, right
 * and mid buses, redesigns all 18 filters, filters, distorts, resets each compressor to its type
 * and compresses, then adds the delayed mid and writes the wet channels. The wet signal is mixed
 * with the clipped dry one, scaled by the output gain and clipped again. prepare must come first:
 * it sizes the buffers, resets the filters and prepares the compressors and the delay line, and
 * every stage reads the one shared Settings object.
 */
#pragma once

// The sound path read word for word, kept as the oracle for the product path: fresh coefficients
// at every sample, all four compressor setters at every sample, every decibel conversion
// evaluated where it is used, a fresh wet buffer per block. It is slow and allocates on purpose;
// nothing in it is cached.
//
// Two readings: with the engine's own scalar functions (OwnMaths), which the product must match
// bit for bit, and with the C library's functions and the framework's filter designs and
// compressor (LibraryMaths), which it must match within a millionth.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

#include "Orlenza.h"
#include "engine/BandDesigns.h"
#include "engine/ScalarMaths.h"

namespace orlenza::reference
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** A peak compressor read from its formulas: envelope constants e^(-2 pi 1000 / rate / ms), the
    threshold in decibels down to -200, gain (envelope / threshold)^(1/ratio - 1) above it. */
template <typename Maths>
class LiteralCompressor
{
public:
    // The constant for ms milliseconds is e^(expFactor / ms), with expFactor = -2π·1000 / rate; at
    // 48000 Hz expFactor ≈ -0.1309, and a 20 ms attack gives e^(-0.006545) ≈ 0.99348. The envelope
    // restarts at 0.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        expFactor = -2.0 * scalar::pi * 1000.0 / spec.sampleRate;
        update();
        envelope = 0.0f;
    }

    // Each setter recomputes every derived value, so setting all four costs four full updates.
    void setThreshold (float decibels) { thresholdDecibels = decibels; update(); }
    void setRatio (float newRatio) { ratio = newRatio; update(); }
    void setAttack (float ms) { attackMs = ms; update(); }
    void setRelease (float ms) { releaseMs = ms; update(); }

    // The channel argument is ignored. A one-pole follower on |x| uses the attack constant while
    // the level rises and the release constant otherwise; a constant of 0 makes the envelope jump
    // to the level. Above the threshold the gain is (envelope / threshold)^(1/ratio - 1):
    // threshold -6 dB (≈ 0.501), ratio 4 and envelope 1.0 give 1.995^-0.75 ≈ 0.596.
    float processSample (int, float x)
    {
        const auto level = std::abs (x);
        const auto constant = level > envelope ? attack : release;
        envelope = level + constant * (envelope - level);
        const auto gain = envelope < threshold ? 1.0f : Maths::pow (envelope * thresholdInverse, 1.0f / ratio - 1.0f);
        return gain * x;
    }

private:
    // Times under 0.001 ms give 0, an instant follower; 0.01 ms is above that and at 48000 Hz
    // gives e^(-13.09) ≈ 2.1e-6.
    float constantFor (float ms) const { return ms < 1.0e-3f ? 0.0f : (float) Maths::exp ((double) (expFactor / ms)); }

    void update()
    {
        // The -200 dB floor is passed explicitly, which is why the policy here needs a
        // two-argument conversion.
        threshold = Maths::decibelsToGain (thresholdDecibels, -200.0f);
        // Kept as an inverse so processSample multiplies instead of dividing.
        thresholdInverse = 1.0f / threshold;
        attack = constantFor (attackMs);
        release = constantFor (releaseMs);
    }

    // Overwritten by prepare from the sample rate; only constants computed before prepare use this
    // value.
    double expFactor = -0.142;
    float thresholdDecibels = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, attack = 0.0f, release = 0.0f, envelope = 0.0f;
};

/** The engine's own functions, the product's band designs and the compressor above. */
struct OwnMaths
{
    static float tanh (float x) { return scalar::tanh (x); }
    static float exp (float x) { return scalar::exp (x); }
    static double exp (double x) { return scalar::exp (x); }
    static float sin (float x) { return scalar::sin (x); }
    static float pow (float x, float y) { return scalar::pow (x, y); }
    static float decibelsToGain (float d, float minusInfinity = -100.0f) { return scalar::decibelsToGain (d, minusInfinity); }

    using Compressor = LiteralCompressor<OwnMaths>;

    // Passes the six designed values, in order, to the six-argument coefficient constructor.
    static Coefficients from (const std::array<float, 6>& c) { return Coefficients (c[0], c[1], c[2], c[3], c[4], c[5]); }
    static Coefficients highPass (double rate, float f, float q) { return from (engine::bandDesign::highPass (rate, f, q)); }
    static Coefficients lowPass (double rate, float f, float q) { return from (engine::bandDesign::lowPass (rate, f, q)); }
    static Coefficients lowShelf (double rate, float f, float q, float g) { return from (engine::bandDesign::lowShelf (rate, f, q, g)); }
    static Coefficients highShelf (double rate, float f, float q, float g) { return from (engine::bandDesign::highShelf (rate, f, q, g)); }
    static Coefficients peak (double rate, float f, float q, float g) { return from (engine::bandDesign::peak (rate, f, q, g)); }
};

/** The C library's functions, the framework's designs and its compressor. */
struct LibraryMaths
{
    static float tanh (float x) { return std::tanh (x); }
    static float exp (float x) { return std::exp (x); }
    static float sin (float x) { return std::sin (x); }
    static float pow (float x, float y) { return std::pow (x, y); }
    // One argument only, so the framework's default floor applies; this policy needs neither a
    // floor parameter nor exp on double because its compressor is the framework's, not
    // LiteralCompressor.
    static float decibelsToGain (float d) { return juce::Decibels::decibelsToGain (d); }

    using Compressor = juce::dsp::Compressor<float>;

    // The factory returns a reference-counted pointer; dereferencing it copies the coefficients
    // out as a value.
    static Coefficients highPass (double rate, float f, float q) { return *Coefficients::makeHighPass (rate, f, q); }
    static Coefficients lowPass (double rate, float f, float q) { return *Coefficients::makeLowPass (rate, f, q); }
    static Coefficients lowShelf (double rate, float f, float q, float g) { return *Coefficients::makeLowShelf (rate, f, q, g); }
    static Coefficients highShelf (double rate, float f, float q, float g) { return *Coefficients::makeHighShelf (rate, f, q, g); }
    static Coefficients peak (double rate, float f, float q, float g) { return *Coefficients::makePeakFilter (rate, f, q, g); }
};

// Three strips, mid, left and right, each own six filters and a compressor, and all of them read
// the one Settings object.
template <typename Maths>
class BasicLiteralOrlenza
{
public:
    using Settings = Orlenza<float>::Settings;
    using Filter = juce::dsp::IIR::Filter<float>;
    using Compressor = typename Maths::Compressor;

    // The same defaults as the fallback row of setCompressorType: 0 dB threshold, ratio 2, 20 ms
    // attack, 250 ms release.
    BasicLiteralOrlenza()
    {
        for (auto* compressor : { &leftCompressor, &midCompressor, &rightCompressor })
        {
            compressor->setThreshold (0.0f);
            compressor->setRatio (2.0f);
            compressor->setAttack (20.0f);
            compressor->setRelease (250.0f);
        }
    }

    // The compressors are prepared before their defaults are set again, so every constant is
    // computed at the new rate.
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        // Each work buffer holds one channel of blockSize samples; splitInput later resizes them
        // to each block's length.
        for (auto* buffer : { &leftBuffer, &rightBuffer, &midBuffer, &sideBuffer, &leftSideBuffer, &rightSideBuffer })
        {
            buffer->setSize (1, blockSize);
            buffer->clear();
        }

        for (auto* filter : allFilters())
            filter->reset();

        // At least one channel: the compressor and the delay line use channel 0.
        const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (0, blockSize),
                                            (juce::uint32) juce::jmax (1, numChannels) };

        for (auto* compressor : { &leftCompressor, &midCompressor, &rightCompressor })
        {
            compressor->prepare (spec);
            compressor->setThreshold (0.0f);
            compressor->setRatio (2.0f);
            compressor->setAttack (20.0f);
            compressor->setRelease (250.0f);
        }

        widthDelay.prepare (spec);
        // One second of samples at most.
        widthDelay.setMaximumDelayInSamples ((int) sampleRate);
        // 8 ms, which is 384 samples at 48000 Hz.
        widthDelay.setDelay (widthDelaySeconds * sampleRate);

        // Settings return to their initial values only for a positive rate.
        if (newSampleRate > 0.0)
            settings.resetToInitialValues();
    }

    // Left is the sum of the even channels and right the sum of the odd ones, each divided by the
    // total channel count; mid and side are half their sum and half their difference. Stereo input
    // (1, 0) gives left 0.5, right 0, mid 0.25 and side 0.25.
    void splitInput (juce::AudioBuffer<float>& buffer)
    {
        const auto n = buffer.getNumSamples();

        for (auto* b : { &leftBuffer, &rightBuffer, &midBuffer, &sideBuffer, &leftSideBuffer, &rightSideBuffer })
        {
            // Resized to this block's length without reallocating, then cleared, so no stale
            // samples carry over.
            b->setSize (1, n, false, false, true);
            b->clear();
        }

        const auto numChannelsAsFloat = (float) buffer.getNumChannels();

        // With no channels or no samples, left and right stay cleared, so mid and side are zero.
        if (n > 0 && numChannelsAsFloat > 0.0f)
        {
            for (int s = 0; s < n; ++s)
            {
                float evenSum = 0.0f;
                for (int c = 0; c < buffer.getNumChannels(); c += 2)
                    evenSum += buffer.getSample (c, s);

                float oddSum = 0.0f;
                for (int c = 1; c < buffer.getNumChannels(); c += 2)
                    oddSum += buffer.getSample (c, s);

                leftBuffer.setSample (0, s, evenSum / numChannelsAsFloat);
                rightBuffer.setSample (0, s, oddSum / numChannelsAsFloat);
            }
        }

        for (int s = 0; s < n; ++s)
        {
            const auto l = leftBuffer.getSample (0, s);
            const auto r = rightBuffer.getSample (0, s);
            midBuffer.setSample (0, s, (l + r) * 0.5f);
            sideBuffer.setSample (0, s, (l - r) * 0.5f);
        }
    }

    // The left and right strips both start from the same side signal; the copies are made even for
    // an empty block.
    void _processMidSide (juce::AudioBuffer<float>& buffer)
    {
        leftSideBuffer.makeCopyOf (sideBuffer);
        rightSideBuffer.makeCopyOf (sideBuffer);

        if (buffer.getNumSamples() == 0)
            return;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            processSampleAt (buffer, i);
    }

    /** The processor's audio callback around the engine, with a fresh wet buffer per call. */
    void processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels)
    {
        juce::ScopedNoDenormals noDenormals;

        // Output channels with no matching input are silenced before the gain stage.
        for (int c = numInputChannels; c < numOutputChannels; ++c)
            buffer.clear (c, 0, buffer.getNumSamples());

        // Input gain and the cubic clip are applied in place, so the dry side of the later mix is
        // the clipped signal too; the gain is converted anew at every sample.
        for (int c = 0; c < numOutputChannels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const auto g = Maths::decibelsToGain (settings.input.load());
                buffer.setSample (c, s, cubicClip (buffer.getSample (c, s) * g));
            }

        // A fresh buffer per call, copied from the clipped input; processSampleAt overwrites its
        // channels with the wet result.
        juce::AudioBuffer<float> wet;
        wet.makeCopyOf (buffer);

        splitInput (wet);
        _processMidSide (wet);

        for (int c = 0; c < numOutputChannels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                // mix is a percentage: 25 gives 0.75 of the clipped dry signal plus 0.25 of the
                // wet one, before the output gain and a final clip.
                const auto m = settings.mix.load() / 100.0f;
                const auto v = (1.0f - m) * buffer.getSample (c, s) + m * wet.getSample (c, s);
                const auto g = Maths::decibelsToGain (settings.output.load());
                buffer.setSample (c, s, cubicClip (v * g));
            }
    }

    // Clamps to ±1, then shapes with 1.5v - 0.5v³ in double: 1 maps to 1, 0.5 to 0.6875, and the
    // slope at zero is 1.5; the last clamp keeps rounding inside the range.
    static float cubicClip (float value)
    {
        const auto limited = juce::jlimit (-1.0f, 1.0f, value);
        const auto v = (double) limited;
        const auto shaped = (float) (1.5 * v - 0.5 * (v * v * v));
        return juce::jlimit (-1.0f, 1.0f, shaped);
    }

    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    juce::AudioBuffer<float> leftBuffer, rightBuffer, midBuffer, sideBuffer, leftSideBuffer, rightSideBuffer;

    Filter midHighPass, midLowShelf, midPeak2, midPeak3, midLowPass, midHighShelf;
    Filter leftHighPass, leftLowShelf, leftPeak2, leftPeak3, leftLowPass, leftHighShelf;
    Filter rightHighPass, rightLowShelf, rightPeak2, rightPeak3, rightLowPass, rightHighShelf;

    // Design frequencies are clamped to this range; the on/off test in filterBands uses the
    // unclamped value.
    float minFrequency = 20.0f;
    float maxFrequency = 12000.0f;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> widthDelay;
    float widthDelaySeconds = 0.008f;

    Compressor leftCompressor, midCompressor, rightCompressor;

    Settings settings;

private:
    // Uses the policy's default floor.
    static float dB (float decibels) { return Maths::decibelsToGain (decibels); }
    // A switch setting counts as on above 0.5.
    static bool on (const orlenza::SettingField& field) { return field.load() > 0.5f; }

    std::array<Filter*, 18> allFilters()
    {
        return { &midHighPass, &midLowShelf, &midPeak2, &midPeak3, &midLowPass, &midHighShelf,
                 &leftHighPass, &leftLowShelf, &leftPeak2, &leftPeak3, &leftLowPass, &leftHighShelf,
                 &rightHighPass, &rightLowShelf, &rightPeak2, &rightPeak3, &rightLowPass, &rightHighShelf };
    }

    // Phase inversion first, then mute, then volume in decibels; a muted strip yields 0 whatever
    // its phase.
    float stripControls (float x, const orlenza::SettingField& phase, const orlenza::SettingField& mute, const orlenza::SettingField& vol)
    {
        if (on (phase))
            x = -x;
        if (on (mute))
            x = 0.0f;
        return x * dB (vol.load());
    }

    // References to one strip's settings, filters and compressor, so the stage functions below
    // serve all three strips; built anew on every call.
    struct StripRefs
    {
        orlenza::SettingField &f1, &q1, &g1, &shelf1, &f2, &q2, &g2, &f3, &q3, &g3, &f4, &q4, &g4, &shelf4;
        Filter &highPass, &lowShelf, &peak2, &peak3, &lowPass, &highShelf;
        orlenza::SettingField &distColor, &distGain, &compressType, &compressGain;
        Compressor& compressor;
    };

// Pastes the strip prefix onto each name, so mid selects settings.midFilterFreq1, midHighPass,
// midCompressor and so on.
#define ORLENZA_LITERAL_STRIP(s)                                                                           \
    StripRefs { settings.s##FilterFreq1, settings.s##FilterQ1, settings.s##FilterGain1, settings.s##FilterShelf1, \
                settings.s##FilterFreq2, settings.s##FilterQ2, settings.s##FilterGain2,                   \
                settings.s##FilterFreq3, settings.s##FilterQ3, settings.s##FilterGain3,                   \
                settings.s##FilterFreq4, settings.s##FilterQ4, settings.s##FilterGain4, settings.s##FilterShelf4, \
                s##HighPass, s##LowShelf, s##Peak2, s##Peak3, s##LowPass, s##HighShelf,                   \
                settings.s##DistColor, settings.s##DistGain, settings.s##CompressType, settings.s##CompressGain, \
                s##Compressor }

    StripRefs midStrip() { return ORLENZA_LITERAL_STRIP (mid); }
    StripRefs leftStrip() { return ORLENZA_LITERAL_STRIP (left); }
    StripRefs rightStrip() { return ORLENZA_LITERAL_STRIP (right); }
#undef ORLENZA_LITERAL_STRIP

    // Called at every sample for each strip. All six filters are redesigned whether or not their
    // band is in the path: band 1's frequency and Q serve both the high-pass and the low shelf,
    // band 4's both the low-pass and the high shelf; gains are converted from decibels and Q is
    // not clamped.
    void designFilters (StripRefs st)
    {
        const double rate = sampleRate;
        const auto f = [this] (const orlenza::SettingField& field) { return juce::jlimit (minFrequency, maxFrequency, field.load()); };

        *st.highPass.coefficients = Maths::highPass (rate, f (st.f1), st.q1.load());
        *st.lowShelf.coefficients = Maths::lowShelf (rate, f (st.f1), st.q1.load(), dB (st.g1.load()));
        *st.peak2.coefficients = Maths::peak (rate, f (st.f2), st.q2.load(), dB (st.g2.load()));
        *st.peak3.coefficients = Maths::peak (rate, f (st.f3), st.q3.load(), dB (st.g3.load()));
        *st.lowPass.coefficients = Maths::lowPass (rate, f (st.f4), st.q4.load());
        *st.highShelf.coefficients = Maths::highShelf (rate, f (st.f4), st.q4.load(), dB (st.g4.load()));
    }

    // A band is in the path only when its unclamped frequency exceeds 19.5 Hz: a band set to 10 Hz
    // is skipped, though its design used 20 Hz. A skipped filter is not run, so its state stays as
    // it was; the shelf switches choose shelf or pass filter for bands 1 and 4.
    static float filterBands (StripRefs st, float x)
    {
        if (st.f1.load() > 19.5f)
            x = on (st.shelf1) ? st.lowShelf.processSample (x) : st.highPass.processSample (x);
        if (st.f2.load() > 19.5f)
            x = st.peak2.processSample (x);
        if (st.f3.load() > 19.5f)
            x = st.peak3.processSample (x);
        if (st.f4.load() > 19.5f)
            x = on (st.shelf4) ? st.highShelf.processSample (x) : st.lowPass.processSample (x);
        return x;
    }

    static float distortion (StripRefs st, float busValue)
    {
        // Out-of-range colours fall to the default curve: 2.9 gives 2, -0.5 truncates to 0, and 5
        // becomes 0.
        auto c = (int) st.distColor.load();   // truncation toward zero
        if (c < 1 || c > 4)
            c = 0;

        const auto g = dB (st.distGain.load());
        // The drive gain is applied before the curve.
        const auto x = busValue * g;

        switch (c)
        {
            case 1:
            {
                // The 0.2x² term is even, so the curve is asymmetric: x = 1 gives tanh(0.832) ≈
                // 0.681, x = -1 gives tanh(-0.432) ≈ -0.407.
                const auto s = x >= 0.0f ? 1.0f - Maths::exp (-std::abs (x)) : -(1.0f - Maths::exp (-std::abs (x)));
                return Maths::tanh (0.2f * x * x + s);
            }
            case 2:
            {
                const auto a = Maths::tanh (x + 0.1f * (x - Maths::tanh (0.3f * x)));
                const auto v = 0.5f * (0.05f * Maths::sin (2.0f * scalar::piFloat * x) + a + x);
                return v - 0.05f * (v - Maths::tanh (0.2f * v));
            }
            case 3:
            {
                const auto t = Maths::tanh (0.7f * x);
                const auto u = t >= 0.0f ? 1.0f - Maths::exp (-t) : -(1.0f - Maths::exp (t));
                const auto w = Maths::tanh (1.5f * (u - 0.1f * Maths::tanh (0.5f * u)));
                return w * (1.0f - 0.3f * w * w);
            }
            case 4:
                return Maths::tanh (0.2f * Maths::sin (x) + 0.8f * Maths::sin (2.0f * x));
            default:
                // tanh scaled by 0.5 + 0.5|x| / (1 + |x|), a factor rising from 0.5 at zero
                // towards 1: x = 1 gives 0.7616 × 0.75 ≈ 0.571.
                return Maths::tanh (x) * (0.5f + 0.5f * std::abs (x) / (1.0f + std::abs (x)));
        }
    }

    // Types 1 to 4 select a row after truncation, so 2.7 selects -6 dB, ratio 4, 10 ms and 150 ms;
    // any other value falls back to the constructor's defaults. Called at every sample, so all
    // four setters run per strip per sample.
    static void setCompressorType (StripRefs st)
    {
        struct Row { float threshold, ratio, attack, release; };
        static const Row rows[4] { { -6.0f, 2.5f, 30.0f, 300.0f }, { -6.0f, 4.0f, 10.0f, 150.0f },
                                   { -9.0f, 8.0f, 5.0f, 200.0f }, { -9.0f, 100.0f, 0.01f, 50.0f } };
        const auto t = (int) st.compressType.load();
        const Row row = (t >= 1 && t <= 4) ? rows[t - 1] : Row { 0.0f, 2.0f, 20.0f, 250.0f };

        st.compressor.setThreshold (row.threshold);
        st.compressor.setRatio (row.ratio);
        st.compressor.setAttack (row.attack);
        st.compressor.setRelease (row.release);
    }

    static float compression (StripRefs st, float busValue)
    {
        const auto g = dB (st.compressGain.load());
        // Channel 0 only; compressGain is applied in decibels before the compressor.
        return st.compressor.processSample (0, busValue * g);
    }

    void processSampleAt (juce::AudioBuffer<float>& buffer, int i)
    {
        const auto sM = stripControls (midBuffer.getSample (0, i), settings.midPhase, settings.midMute, settings.midVol);
        const auto sL = stripControls (leftSideBuffer.getSample (0, i), settings.leftPhase, settings.leftMute, settings.leftVol);
        const auto sR = stripControls (rightSideBuffer.getSample (0, i), settings.rightPhase, settings.rightMute, settings.rightVol);

        // Pans are percentages whose magnitude sends that share of a strip to the left (A) or
        // right (B) bus; the remaining share goes to the mid bus.
        const auto pL = std::abs (settings.leftPan.load()) / 100.0f;
        const auto pM = std::abs (settings.midPan.load()) / 100.0f;
        const auto pR = std::abs (settings.rightPan.load()) / 100.0f;

        float A = 0.0f, B = 0.0f;

        // A negative pan sends the share to A; otherwise it goes to B, where the mid strip enters
        // with its sign inverted.
        if (settings.leftPan.load() < 0.0f) A += pL * sL;
        else                                B += pL * sL;

        if (settings.midPan.load() < 0.0f)  A += pM * sM;
        else                                B -= pM * sM;

        if (settings.rightPan.load() < 0.0f) A += pR * sR;
        else                                 B += pR * sR;

        // On the mid bus the left and right strips keep their sign for a negative pan and are
        // inverted otherwise. Left pan -100, mid 0 and right 100 give A = sL, B = sR and a mid bus
        // of sM.
        const auto sigmaL = settings.leftPan.load() < 0.0f ? 1.0f : -1.0f;
        const auto sigmaR = settings.rightPan.load() < 0.0f ? 1.0f : -1.0f;
        auto midBus = sigmaL * (1.0f - pL) * sL + (1.0f - pM) * sM + sigmaR * (1.0f - pR) * sR;

        const bool leftFlip = on (settings.leftFlip), rightFlip = on (settings.rightFlip);
        float leftBus, rightBus;

        // Left flip alone sends A + B to the right bus, right flip alone sends A + B to the left
        // bus, and both send B to both.
        if (! leftFlip && ! rightFlip)     { leftBus = A;     rightBus = B; }
        else if (leftFlip && ! rightFlip)  { leftBus = A;     rightBus = A + B; }
        else if (! leftFlip && rightFlip)  { leftBus = A + B; rightBus = B; }
        else                               { leftBus = B;     rightBus = B; }

        // Each stage runs for all three strips before the next begins; the strips share no filter
        // or compressor, so only the order within a strip matters.
        designFilters (midStrip());
        designFilters (leftStrip());
        designFilters (rightStrip());

        midBus = filterBands (midStrip(), midBus);
        leftBus = filterBands (leftStrip(), leftBus);
        rightBus = filterBands (rightStrip(), rightBus);

        midBus = distortion (midStrip(), midBus);
        leftBus = distortion (leftStrip(), leftBus);
        rightBus = distortion (rightStrip(), rightBus);

        setCompressorType (midStrip());
        setCompressorType (leftStrip());
        setCompressorType (rightStrip());

        const auto midOut = compression (midStrip(), midBus);
        const auto leftOut = compression (leftStrip(), leftBus);
        const auto rightOut = compression (rightStrip(), rightBus);

        // Pushing and then popping on channel 0 yields the mid output delayed by the width delay,
        // 384 samples at 48000 Hz.
        widthDelay.pushSample (0, midOut);
        const auto D = widthDelay.popSample (0);

        const auto w = settings.width.load() / 100.0f;
        // 10^0.3 ≈ 1.995, computed through the policy's pow at every sample.
        const auto K = Maths::pow (10.0f, 0.3f);

        // Every even channel gets K(left + mid + wD) and every odd one K(mid − right − wD), so the
        // delayed mid enters the two sides with opposite signs.
        for (int j = 0; j < buffer.getNumChannels(); ++j)
        {
            if (j % 2 == 0)
                buffer.setSample (j, i, K * (leftOut + midOut + w * D));
            else
                buffer.setSample (j, i, K * (midOut - rightOut - w * D));
        }
    }
};

using LiteralOrlenza = BasicLiteralOrlenza<OwnMaths>;
using LibraryLiteralOrlenza = BasicLiteralOrlenza<LibraryMaths>;
} // namespace orlenza::reference
