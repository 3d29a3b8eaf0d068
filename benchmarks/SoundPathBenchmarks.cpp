// One iteration renders one second of stereo 48 kHz audio in blocks of 512 samples, so the CPU
// time per iteration is the seconds of CPU per second of audio, and "realtime" its inverse.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "PluginProcessor.h"
#include "reference/LiteralOrlenza.h"
#include "WorstCase.h"

namespace
{
// rate doubles as the source length: (int) rate gives 48000 samples per channel, the one second
// that each iteration renders.
constexpr double rate = 48000.0;
constexpr int blockLength = 512;
// In the automated scene each 512-sample block is cut into 512 / 64 = 8 pieces, with one parameter
// change before each, so every block carries eight automation steps.
constexpr int automationInterval = 64;
constexpr int channels = 2;

using Settings = Orlenza<float>::Settings;

enum class Scene { defaults, worstCase, worstCaseAutomated };

using orlenza::bench::applyWorstCase;

/** The automated parameter: a peak frequency moving every 64 samples, so band 2 is redesigned. */
constexpr long automationSteps = 50;
// Cycles through 50 values 40 Hz apart: step 0 gives 300, step 49 gives 300 + 49 * 40 = 2260, and
// step 50 wraps back to 300.
float automatedValue (long step) { return 300.0f + (float) (step % automationSteps) * 40.0f; }

// The fixed seed makes every benchmark, on either path, process the same noise.
juce::AudioBuffer<float> noiseSecond()
{
    juce::AudioBuffer<float> audio (channels, (int) rate);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < audio.getNumSamples(); ++s)
            audio.setSample (c, s, noise (random));
    return audio;
}

template <typename Path>
void render (benchmark::State& state, Path& path, Scene scene)
{
    // Built before the timing loop, so generating the noise is not counted in the measured time.
    const auto source = noiseSecond();
    juce::AudioBuffer<float> block (channels, blockLength);
    const int piece = scene == Scene::worstCaseAutomated ? automationInterval : blockLength;
    // Kept across iterations, so the automated value keeps cycling rather than restarting each
    // second.
    long step = 0;

    for (auto _ : state)
    {
        // Only whole blocks are rendered: 48000 / 512 gives 93 blocks (47616 samples), and the
        // last 384 samples of the source are not processed.
        for (int start = 0; start + blockLength <= source.getNumSamples(); start += blockLength)
        {
            // Each block is refilled from the untouched source, so a path never processes its own
            // previous output.
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, source, c, start, blockLength);

            for (int offset = 0; offset < blockLength; offset += piece)
            {
                if (scene == Scene::worstCaseAutomated)
                    path.automate (step++);

                // Refers into the block's channels at the offset without copying, so processing
                // writes straight into block.
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, offset, piece);
                path.process (view);
            }

            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        }
    }

    // An iteration-invariant rate divides 1 per iteration by the measured time, giving seconds of
    // audio per second of CPU: at 2 ms per iteration it reads 500.
    state.counters["realtime"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate);
}

struct ProductPath
{
    TzOrlenzaAudioProcessor processor;
    juce::MidiBuffer midi;
    // Initialised after processor only because processor is declared first; reordering the fields
    // would read the parameters of a processor not yet constructed.
    juce::RangedAudioParameter* automated = processor.parameters.getParameter ("midFilterFreq2");

    explicit ProductPath (Scene scene)
    {
        processor.prepareToPlay (rate, blockLength);

        if (scene != Scene::defaults)
        {
            // Into the parameters, so that the automation's refresh of the record keeps it.
            Settings wanted;
            applyWorstCase (wanted);
            // The fields come in the same order as parameterCatalogue, so index i pairs each
            // settings field with its parameter identifier.
            const auto& fields = Settings::fieldsInCatalogueOrder();

            for (size_t i = 0; i < fields.size(); ++i)
            {
                auto* parameter = processor.parameters.getParameter (orlenza::parameterCatalogue[i].id);
                // Each worst-case plain value is normalised and set as a host would set it, so it
                // lands on the parameter's grid.
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((wanted.*fields[i]).load()));
            }
        }
    }

    // As a host automates: a normalised value through the parameter, which refreshes the settings
    // record. The host's automation data is normalised already; converting the plain values is
    // the harness's work, done once before timing.
    std::vector<float> normalised = [this]
    {
        // Converted once here, before timing, into 50 normalised values that automate indexes by
        // step modulo 50.
        std::vector<float> values;
        for (long step = 0; step < automationSteps; ++step)
            values.push_back (automated->convertTo0to1 (automatedValue (step)));
        return values;
    }();

    void automate (long step) { automated->setValueNotifyingHost (normalised[(size_t) (step % automationSteps)]); }
    void process (juce::AudioBuffer<float>& audio) { processor.processBlock (audio, midi); }
};

struct LiteralPath
{
    // A processor used only to read the product's default settings at construction.
    TzOrlenzaAudioProcessor defaultsSource;
    orlenza::reference::LiteralOrlenza literal;

    explicit LiteralPath (Scene scene)
    {
        literal.prepare (rate, blockLength, channels);
        defaultsSource.prepareToPlay (rate, blockLength);
        // Copies each default into the literal path's record, so both paths start from the same
        // settings before the worst case overrides some of them.
        for (auto field : Settings::fieldsInCatalogueOrder())
            (literal.settings.*field).store ((defaultsSource.engine.settings.*field).load());
        if (scene != Scene::defaults)
            applyWorstCase (literal.settings);
    }

    // Writes the plain value straight into the record, with no parameter conversion.
    void automate (long step) { literal.settings.midFilterFreq2 = automatedValue (step); }
    void process (juce::AudioBuffer<float>& audio) { literal.processBlock (audio, channels, channels); }
};

template <typename Path>
void run (benchmark::State& state, Scene scene)
{
    // Construction happens before render's timing loop, so preparing a path is not timed.
    Path path (scene);
    render (state, path, scene);
}
} // namespace

void productPath (benchmark::State& state, Scene scene) { run<ProductPath> (state, scene); }
void literalPath (benchmark::State& state, Scene scene) { run<LiteralPath> (state, scene); }

// Six benchmarks, each path under each scene, named as productPath/defaults and so on and reported
// in milliseconds per second of audio.
BENCHMARK_CAPTURE (productPath, defaults, Scene::defaults)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (productPath, worstCase, Scene::worstCase)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (productPath, worstCaseAutomated, Scene::worstCaseAutomated)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (literalPath, defaults, Scene::defaults)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (literalPath, worstCase, Scene::worstCase)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (literalPath, worstCaseAutomated, Scene::worstCaseAutomated)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Keeps JUCE initialised for the whole run, before any benchmark constructs a processor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
