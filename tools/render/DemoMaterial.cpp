/*
 * Synthesises the two stereo test signals for the demo, each 4 s long at the given rate. Drum hits
 * and chord voices are summed into a cleared two-channel buffer through addPanned. Each result is
 * then scaled by normalised so its loudest sample sits at -10 dBFS. The snare and hats draw noise
 * from a fixed-seed generator, so the drum loop comes out the same on every call.
 */
#include "DemoMaterial.h"

#include <cmath>

namespace orlenza::render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double lengthSeconds = 4.0;
constexpr float peakLevelDb = -10.0f; // leaves the processor's gain stages room before they clip

juce::AudioBuffer<float> normalised (juce::AudioBuffer<float> buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    // A silent buffer is returned unscaled, avoiding a division by zero. Otherwise the gain is
    // about 0.316 divided by the peak across both channels.
    if (peak > 0.0f)
        buffer.applyGain (juce::Decibels::decibelsToGain (peakLevelDb) / peak);
    return buffer;
}

/** Equal-power pan: -1 is hard left, 1 hard right. */
void addPanned (juce::AudioBuffer<float>& buffer, int sample, double value, double pan)
{
    // Maps pan -1..1 onto 0..π/2: -1 gives left only and 0 gives 0.707 on each side. Because cos²
    // + sin² = 1, power stays constant. The buffer needs two channels.
    const auto angle = (pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    buffer.addSample (0, sample, (float) (value * std::cos (angle)));
    buffer.addSample (1, sample, (float) (value * std::sin (angle)));
}

void addKick (juce::AudioBuffer<float>& buffer, double rate, int start)
{
    double phase = 0.0;
    // Hits that start near the end are cut at the buffer's end instead of writing past it.
    const auto length = juce::jmin ((int) (0.45 * rate), buffer.getNumSamples() - start);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        // Pitch falls from 158 Hz toward 48 Hz. The phase is accumulated rather than computed from
        // t so that the sweep stays continuous.
        const auto frequency = 48.0 + 110.0 * std::exp (-t * 28.0); // pitch drop
        phase += twoPi * frequency / rate;
        const auto click = std::exp (-t * 400.0) * 0.2;
        addPanned (buffer, start + i, 0.75 * std::exp (-t * 7.0) * std::sin (phase) + click, 0.0);
    }
}

void addSnare (juce::AudioBuffer<float>& buffer, double rate, int start, juce::Random& random)
{
    const auto length = juce::jmin ((int) (0.3 * rate), buffer.getNumSamples() - start);
    double previous = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto white = random.nextDouble() * 2.0 - 1.0;
        // White noise minus the previous sample becomes high-pass noise.
        const auto bright = white - previous; // first difference tilts the noise up
        previous = white;
        const auto body = std::sin (twoPi * 190.0 * t) * std::exp (-t * 30.0);
        addPanned (buffer, start + i, 0.45 * body + 0.3 * bright * std::exp (-t * 16.0), 0.15);
    }
}

void addHat (juce::AudioBuffer<float>& buffer, double rate, int start, double pan, double level, juce::Random& random)
{
    const auto length = juce::jmin ((int) (0.08 * rate), buffer.getNumSamples() - start);
    double previous = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto white = random.nextDouble() * 2.0 - 1.0;
        const auto hiss = white - previous;
        previous = white;
        addPanned (buffer, start + i, level * hiss * std::exp (-t * 60.0), pan);
    }
}
} // namespace

juce::AudioBuffer<float> makeDrumLoop (double rate)
{
    juce::AudioBuffer<float> buffer (2, (int) (lengthSeconds * rate));
    buffer.clear();
    // With a fixed seed, the noise, and so the whole loop, is identical on each call.
    juce::Random random (20240611);

    // Steps are 0.25 s apart, so 16 steps fill the 4 s buffer as two bars of eight. Kicks fall on
    // steps 0, 3 and 5 of each bar, and snares on 2 and 6.
    const auto eighth = 0.25 * rate; // 120 BPM
    for (int step = 0; step < 16; ++step)
    {
        const auto start = (int) (step * eighth);
        const auto inBar = step % 8;

        if (inBar == 0 || inBar == 3 || inBar == 5)
            addKick (buffer, rate, start);
        if (inBar == 2 || inBar == 6)
            addSnare (buffer, rate, start, random);

        // Hats alternate sides so the loop has side content for the width and side controls.
        addHat (buffer, rate, start, step % 2 == 0 ? -0.7 : 0.7, step % 2 == 0 ? 0.25 : 0.15, random);
    }
    return normalised (std::move (buffer));
}

juce::AudioBuffer<float> makeChord (double rate)
{
    juce::AudioBuffer<float> buffer (2, (int) (lengthSeconds * rate));
    buffer.clear();

    struct Voice { double frequency, pan; };
    // A2, E3, G3, C4, B4: A minor 9, low voices near the centre, upper ones to the sides.
    const Voice voices[] { { 110.0, 0.0 }, { 164.81, -0.3 }, { 196.0, 0.4 }, { 261.63, -0.6 }, { 493.88, 0.7 } };
    const auto attack = 0.08, release = 0.6;

    for (const auto& voice : voices)
    {
        for (int detune = -1; detune <= 1; detune += 2)
        {
            // Each voice is two copies detuned by ±6 cents.
            const auto frequency = voice.frequency * std::pow (2.0, detune * 6.0 / 1200.0);
            // Harmonics stay below 0.45 times the rate and are capped at 24. For example, 493.88
            // Hz at 48 kHz would allow 43, so 24 are used.
            const auto harmonics = juce::jmin (24, (int) (0.45 * rate / frequency));

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = i / rate;
                // The level fades in linearly over 80 ms and out over the last 600 ms, at full
                // level between.
                const auto envelope = juce::jmin (1.0, t / attack, (lengthSeconds - t) / release);
                double saw = 0.0;
                for (int h = 1; h <= harmonics; ++h)
                    saw += std::sin (twoPi * frequency * h * t) / h;
                // The detuned copies sit 0.2 either side of the voice's pan, clamped to -1..1.
                addPanned (buffer, i, envelope * saw, juce::jlimit (-1.0, 1.0, voice.pan + 0.2 * detune));
            }
        }
    }
    return normalised (std::move (buffer));
}
} // namespace orlenza::render
