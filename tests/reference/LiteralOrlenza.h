#pragma once

// The sound path read word for word, kept as the oracle for the product path: fresh coefficient
// objects from the framework's factories at every sample, all four compressor setters at every
// sample, every decibel conversion evaluated where it is used, a fresh wet buffer per block.
// It is slow and allocates on purpose; nothing in it is cached.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "Orlenza.h"

namespace orlenza::reference
{
class LiteralOrlenza
{
public:
    using Settings = Orlenza<float>::Settings;
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    LiteralOrlenza()
    {
        for (auto* compressor : { &leftCompressor, &midCompressor, &rightCompressor })
        {
            compressor->setThreshold (0.0f);
            compressor->setRatio (2.0f);
            compressor->setAttack (20.0f);
            compressor->setRelease (250.0f);
        }
    }

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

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
        widthDelay.setMaximumDelayInSamples ((int) sampleRate);
        widthDelay.setDelay (widthDelaySeconds * sampleRate);

        if (newSampleRate > 0.0)
            settings.resetToInitialValues();
    }

    void splitInput (juce::AudioBuffer<float>& buffer)
    {
        const auto n = buffer.getNumSamples();

        for (auto* b : { &leftBuffer, &rightBuffer, &midBuffer, &sideBuffer, &leftSideBuffer, &rightSideBuffer })
        {
            b->setSize (1, n, false, false, true);
            b->clear();
        }

        const auto numChannelsAsFloat = (float) buffer.getNumChannels();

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

        for (int c = numInputChannels; c < numOutputChannels; ++c)
            buffer.clear (c, 0, buffer.getNumSamples());

        for (int c = 0; c < numOutputChannels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const auto g = juce::Decibels::decibelsToGain (settings.input.load());
                buffer.setSample (c, s, cubicClip (buffer.getSample (c, s) * g));
            }

        juce::AudioBuffer<float> wet;
        wet.makeCopyOf (buffer);

        splitInput (wet);
        _processMidSide (wet);

        for (int c = 0; c < numOutputChannels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const auto m = settings.mix.load() / 100.0f;
                const auto v = (1.0f - m) * buffer.getSample (c, s) + m * wet.getSample (c, s);
                const auto g = juce::Decibels::decibelsToGain (settings.output.load());
                buffer.setSample (c, s, cubicClip (v * g));
            }
    }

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

    float minFrequency = 20.0f;
    float maxFrequency = 12000.0f;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> widthDelay;
    float widthDelaySeconds = 0.008f;

    juce::dsp::Compressor<float> leftCompressor, midCompressor, rightCompressor;

    Settings settings;

private:
    static float dB (float decibels) { return juce::Decibels::decibelsToGain (decibels); }
    static bool on (const orlenza::SettingField& field) { return field.load() > 0.5f; }

    std::array<Filter*, 18> allFilters()
    {
        return { &midHighPass, &midLowShelf, &midPeak2, &midPeak3, &midLowPass, &midHighShelf,
                 &leftHighPass, &leftLowShelf, &leftPeak2, &leftPeak3, &leftLowPass, &leftHighShelf,
                 &rightHighPass, &rightLowShelf, &rightPeak2, &rightPeak3, &rightLowPass, &rightHighShelf };
    }

    float stripControls (float x, const orlenza::SettingField& phase, const orlenza::SettingField& mute, const orlenza::SettingField& vol)
    {
        if (on (phase))
            x = -x;
        if (on (mute))
            x = 0.0f;
        return x * dB (vol.load());
    }

    struct StripRefs
    {
        orlenza::SettingField &f1, &q1, &g1, &shelf1, &f2, &q2, &g2, &f3, &q3, &g3, &f4, &q4, &g4, &shelf4;
        Filter &highPass, &lowShelf, &peak2, &peak3, &lowPass, &highShelf;
        orlenza::SettingField &distColor, &distGain, &compressType, &compressGain;
        juce::dsp::Compressor<float>& compressor;
    };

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

    void designFilters (StripRefs st)
    {
        const double rate = sampleRate;
        const auto f = [this] (const orlenza::SettingField& field) { return juce::jlimit (minFrequency, maxFrequency, field.load()); };

        auto highPass = Coefficients::makeHighPass (rate, f (st.f1), st.q1.load());
        auto lowShelf = Coefficients::makeLowShelf (rate, f (st.f1), st.q1.load(), dB (st.g1.load()));
        auto peak2 = Coefficients::makePeakFilter (rate, f (st.f2), st.q2.load(), dB (st.g2.load()));
        auto peak3 = Coefficients::makePeakFilter (rate, f (st.f3), st.q3.load(), dB (st.g3.load()));
        auto lowPass = Coefficients::makeLowPass (rate, f (st.f4), st.q4.load());
        auto highShelf = Coefficients::makeHighShelf (rate, f (st.f4), st.q4.load(), dB (st.g4.load()));

        *st.highPass.coefficients = *highPass;
        *st.lowShelf.coefficients = *lowShelf;
        *st.peak2.coefficients = *peak2;
        *st.peak3.coefficients = *peak3;
        *st.lowPass.coefficients = *lowPass;
        *st.highShelf.coefficients = *highShelf;
    }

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
        auto c = (int) st.distColor.load();   // truncation toward zero
        if (c < 1 || c > 4)
            c = 0;

        const auto g = dB (st.distGain.load());
        const auto x = busValue * g;

        switch (c)
        {
            case 1:
            {
                const auto s = x >= 0.0f ? 1.0f - std::exp (-std::abs (x)) : -(1.0f - std::exp (-std::abs (x)));
                return std::tanh (0.2f * x * x + s);
            }
            case 2:
            {
                const auto a = std::tanh (x + 0.1f * (x - std::tanh (0.3f * x)));
                const auto v = 0.5f * (0.05f * std::sin (2.0f * juce::MathConstants<float>::pi * x) + a + x);
                return v - 0.05f * (v - std::tanh (0.2f * v));
            }
            case 3:
            {
                const auto t = std::tanh (0.7f * x);
                const auto u = t >= 0.0f ? 1.0f - std::exp (-t) : -(1.0f - std::exp (t));
                const auto w = std::tanh (1.5f * (u - 0.1f * std::tanh (0.5f * u)));
                return w * (1.0f - 0.3f * w * w);
            }
            case 4:
                return std::tanh (0.2f * std::sin (x) + 0.8f * std::sin (2.0f * x));
            default:
                return std::tanh (x) * (0.5f + 0.5f * std::abs (x) / (1.0f + std::abs (x)));
        }
    }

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
        return st.compressor.processSample (0, busValue * g);
    }

    void processSampleAt (juce::AudioBuffer<float>& buffer, int i)
    {
        const auto sM = stripControls (midBuffer.getSample (0, i), settings.midPhase, settings.midMute, settings.midVol);
        const auto sL = stripControls (leftSideBuffer.getSample (0, i), settings.leftPhase, settings.leftMute, settings.leftVol);
        const auto sR = stripControls (rightSideBuffer.getSample (0, i), settings.rightPhase, settings.rightMute, settings.rightVol);

        const auto pL = std::abs (settings.leftPan.load()) / 100.0f;
        const auto pM = std::abs (settings.midPan.load()) / 100.0f;
        const auto pR = std::abs (settings.rightPan.load()) / 100.0f;

        float A = 0.0f, B = 0.0f;

        if (settings.leftPan.load() < 0.0f) A += pL * sL;
        else                                B += pL * sL;

        if (settings.midPan.load() < 0.0f)  A += pM * sM;
        else                                B -= pM * sM;

        if (settings.rightPan.load() < 0.0f) A += pR * sR;
        else                                 B += pR * sR;

        const auto sigmaL = settings.leftPan.load() < 0.0f ? 1.0f : -1.0f;
        const auto sigmaR = settings.rightPan.load() < 0.0f ? 1.0f : -1.0f;
        auto midBus = sigmaL * (1.0f - pL) * sL + (1.0f - pM) * sM + sigmaR * (1.0f - pR) * sR;

        const bool leftFlip = on (settings.leftFlip), rightFlip = on (settings.rightFlip);
        float leftBus, rightBus;

        if (! leftFlip && ! rightFlip)     { leftBus = A;     rightBus = B; }
        else if (leftFlip && ! rightFlip)  { leftBus = A;     rightBus = A + B; }
        else if (! leftFlip && rightFlip)  { leftBus = A + B; rightBus = B; }
        else                               { leftBus = B;     rightBus = B; }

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

        widthDelay.pushSample (0, midOut);
        const auto D = widthDelay.popSample (0);

        const auto w = settings.width.load() / 100.0f;
        const auto K = std::pow (10.0f, 0.3f);

        for (int j = 0; j < buffer.getNumChannels(); ++j)
        {
            if (j % 2 == 0)
                buffer.setSample (j, i, K * (leftOut + midOut + w * D));
            else
                buffer.setSample (j, i, K * (midOut - rightOut - w * D));
        }
    }
};
} // namespace orlenza::reference
