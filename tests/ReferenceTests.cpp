// The product path against the literal reading of the sound path: same settings, same audio,
// blocks of varying length, settings changed between blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

#include "PluginProcessor.h"
#include "TestLayouts.h"
#include "reference/LiteralOrlenza.h"
#include "scenes/Scenes.h"

using orlenza::reference::LibraryLiteralOrlenza;
using orlenza::reference::LiteralOrlenza;

namespace
{
using Settings = Orlenza<float>::Settings;

enum class Signal { noise, sweep, impulses };

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::noise: return "noise";
        case Signal::sweep: return "sweep";
        case Signal::impulses: break;
    }
    return "impulses";
}

/** A test signal of one kind, at most full scale, different per channel. */
float signalAt (Signal kind, int channel, long n, double rate, std::mt19937& random)
{
    switch (kind)
    {
        case Signal::noise:
            return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random) * (channel == 0 ? 1.0f : 0.6f);
        case Signal::sweep:
        {
            // Exponential sweep 20 Hz to 20 kHz over two seconds, the second channel a quarter turn on.
            const double t = (double) n / rate, f0 = 20.0, k = std::log (1000.0) / 2.0;
            return (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * (std::exp (k * t) - 1.0) / k + channel * 1.57));
        }
        case Signal::impulses:
            break;
    }

    return (n % 997 == (channel == 0 ? 0 : 500)) ? 1.0f : 0.0f;
}

/** Field ranges for random settings; selectors and frequencies go past their ranges on purpose. */
void randomiseField (Settings& settings, size_t index, std::mt19937& random)
{
    const auto& info = orlenza::parameterCatalogue[index];
    auto& field = settings.*Settings::fieldsInCatalogueOrder()[index];
    auto uniform = [&random] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); };
    auto chance = [&random] (double p) { return std::bernoulli_distribution (p) (random); };
    const auto id = info.id;

    float value = 0.0f;

    if (id.endsWith ("Mute"))
        value = chance (0.1) ? 1.0f : 0.0f;
    else if (id.endsWith ("Phase") || id.endsWith ("Flip") || id.contains ("Shelf") || id == "sync")
        value = chance (0.5) ? 1.0f : 0.0f;
    else if (id.endsWith ("Vol"))
        value = uniform (-12.0f, 6.0f);
    else if (id.endsWith ("Pan"))
        value = chance (0.15) ? 0.0f : std::round (uniform (-100.0f, 100.0f));
    else if (id.contains ("FilterFreq"))
        value = chance (0.3) ? 19.0f : std::round (20.0f * std::pow (1000.0f, uniform (0.0f, 1.0f)));
    else if (id.contains ("FilterQ"))
        value = uniform (0.1f, 10.0f);
    else if (id.contains ("FilterGain"))
        value = std::round (uniform (-24.0f, 24.0f) * 10.0f) / 10.0f;
    else if (id.endsWith ("DistColor") || id.endsWith ("CompressType"))
        value = chance (0.1) ? uniform (-1.5f, 6.0f) : std::round (uniform (0.0f, 4.0f));
    else if (id.endsWith ("DistGain") || id.endsWith ("CompressGain"))
        value = uniform (0.0f, 24.0f);
    else if (id == "width" || id == "mix")
        value = std::round (uniform (0.0f, 100.0f));
    else if (id == "input" || id == "output")
        value = uniform (-12.0f, 12.0f);
    else
        value = field.load();

    field.store (value);
}

struct Agreement
{
    double largest = 0.0;
    long samples = 0, differing = 0;
};

template <typename Literal>
Agreement compare (double rate, int channels, Signal kind, unsigned seed)
{
    TzOrlenzaAudioProcessor product;
    EXPECT_TRUE (product.setBusesLayout (orlenza::test::layoutOf (channels)));

    constexpr int preparedBlock = 512;
    product.prepareToPlay (rate, preparedBlock);

    Literal literal;
    literal.prepare (rate, preparedBlock, channels);

    std::mt19937 random (seed);
    const auto copySettings = [&]
    {
        for (auto field : Settings::fieldsInCatalogueOrder())
            (literal.settings.*field).store ((product.engine.settings.*field).load());
    };

    for (size_t i = 0; i < (size_t) orlenza::numParameters; ++i)
        randomiseField (product.engine.settings, i, random);
    copySettings();

    Agreement result;
    juce::MidiBuffer midi;
    std::uniform_int_distribution<int> lengthOf (1, 4096), fieldOf (0, orlenza::numParameters - 1);
    const long total = (long) (rate * 0.6);
    long n = 0;

    for (int block = 0; n < total; ++block)
    {
        // Mostly short blocks, some long ones, some empty.
        int length = block % 7 == 0 ? 0 : (block % 3 == 0 ? lengthOf (random) : 1 + lengthOf (random) % 96);
        length = (int) std::min<long> (length, total - n);

        juce::AudioBuffer<float> a (channels, length), b (channels, length);
        std::mt19937 signalRandom (seed * 7919u + (unsigned) block);

        for (int s = 0; s < length; ++s)
            for (int c = 0; c < channels; ++c)
                a.setSample (c, s, signalAt (kind, c, n + s, rate, signalRandom));

        b.makeCopyOf (a);
        product.processBlock (a, midi);
        literal.processBlock (b, channels, channels);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < length; ++s)
            {
                const auto difference = std::abs ((double) a.getSample (c, s) - (double) b.getSample (c, s));
                result.largest = std::max (result.largest, difference);
                result.differing += difference > 0.0 ? 1 : 0;
                ++result.samples;
            }

        n += length;

        // Between blocks: a few fields change, now and then all of them.
        const int changes = block % 11 == 0 ? orlenza::numParameters : 1 + block % 4;
        for (int k = 0; k < changes; ++k)
            randomiseField (product.engine.settings, (size_t) (changes == orlenza::numParameters ? k : fieldOf (random)), random);
        copySettings();
    }

    return result;
}

/** Every scene: three rates, mono and stereo, noise, a sweep and impulses, each with its own
    random settings changed between blocks of random length. */
template <typename Literal, typename Check>
Agreement compareScenes (Check&& check)
{
    Agreement overall;
    unsigned seed = 1;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int channels : { 1, 2 })
            for (auto kind : { Signal::noise, Signal::sweep, Signal::impulses })
            {
                const auto r = compare<Literal> (rate, channels, kind, seed++);
                std::ostringstream scene;
                scene << rate << " Hz, " << channels << " ch, " << nameOf (kind);
                check (r, scene.str());
                overall.largest = std::max (overall.largest, r.largest);
                overall.samples += r.samples;
                overall.differing += r.differing;
            }

    return overall;
}
} // namespace

TEST (Reference, ProductPathAgreesWithTheLiteralReadingBitForBit)
{
    const auto overall = compareScenes<LiteralOrlenza> ([] (const Agreement& r, const std::string& scene)
    {
        EXPECT_EQ (r.differing, 0) << scene << ": largest difference " << r.largest;
    });

    std::cout << "largest difference " << overall.largest << " over " << overall.samples
              << " samples; samples not bit-identical: " << overall.differing << std::endl;
}

// The engine's own functions against the C library's, the framework's designs and its compressor,
// over the random settings above, reported scene by scene. Settings this far out (drives of
// +24 dB into curves that grow with their input, resonances of Q 10 at +24 dB) magnify a last-place
// difference many times, so only gross differences fail here; the musical scenes are held to two
// millionths (GoldenScenes.AgreeWithTheCLibraryReading).
TEST (Reference, ProductPathStaysNearTheCLibraryReadingUnderRandomSettings)
{
    const auto overall = compareScenes<LibraryLiteralOrlenza> ([] (const Agreement& r, const std::string& scene)
    {
        EXPECT_LE (r.largest, 0.1) << scene;
        std::cout << "[ library  ] " << scene << ": largest difference " << r.largest << ", "
                  << r.differing << " of " << r.samples << " samples differ" << std::endl;
    });

    std::cout << "largest difference " << overall.largest << " over " << overall.samples << " samples" << std::endl;
    RecordProperty ("largestDifference", juce::String (overall.largest, 12).toStdString());
}

// The fixed scenes (musical settings, full-scale material) through the product and through the
// reading on the C library's functions, the framework's designs and its compressor: the sound did
// not move. The largest differences measured are 0.2 to 1.3 millionths of full scale, a few units
// in the last place of samples near full scale carried through drive, resonance and +6 dB out.
TEST (GoldenScenes, AgreeWithTheCLibraryReading)
{
    namespace scenes = orlenza::scenes;

    for (const auto& scene : scenes::allScenes())
    {
        const auto product = scenes::renderEngine (scene);
        auto literal = std::make_unique<LibraryLiteralOrlenza>();
        literal->prepare (scene.rate, 512, scene.channels);
        const auto library = scenes::render (scene, [&] (float* const* channels, int count, int length)
        {
            juce::AudioBuffer<float> buffer (channels, count, length);
            literal->processBlock (buffer, count, count);
        }, [&]() -> Settings& { return literal->settings; });

        double largest = 0.0;
        for (size_t c = 0; c < product.size(); ++c)
            for (size_t s = 0; s < product[c].size(); ++s)
                largest = std::max (largest, std::abs ((double) product[c][s] - (double) library[c][s]));

        std::cout << "[ library  ] " << scene.name << ": largest difference " << largest << std::endl;
        EXPECT_LE (largest, 2.0e-6) << scene.name;
    }
}
