/*
 * Builds a demo folder from two generated 4 s stereo signals at 48 kHz, written as 32-bit WAVs.
 * For every factory preset, each signal is rendered through a freshly constructed processor with
 * that preset applied, and the render is written beside its input. Drum renders also get a PNG
 * comparing input and output. File names are logged as they are written, while the integrated
 * loudness before and after each render is collected and printed as one table at the end.
 */
#include "Demo.h"

#include <cmath>
#include "ComparisonPicture.h"
#include "DemoMaterial.h"
#include "Loudness.h"
#include "OutputFile.h"
#include "ParameterControl.h"
#include "Renderer.h"
#include "ToolError.h"

#include "PluginProcessor.h"
#include "presets/FactoryPresets.h"

namespace orlenza::render
{
namespace
{
constexpr double demoSampleRate = 48000.0;
constexpr int demoBlockSize = 512;

enum class Material { drums, chord };

const char* materialName (Material material)
{
    return material == Material::drums ? "drums" : "chord";
}

void writePng (const juce::File& file, const juce::Image& image)
{
    writeFileSafely (file, [&] (juce::OutputStream& out)
                     {
                         juce::PNGImageFormat png;
                         return png.writeImageToStream (image, out);
                     });
}
} // namespace

void writeDemo (const juce::File& folder, std::ostream& log)
{
    if (folder.existsAsFile())
        throw ToolError ("demo folder " + folder.getFullPathName() + " is a file");
    // createDirectory also succeeds when the directory already exists, so rerunning the demo
    // writes over the same files.
    if (const auto result = folder.createDirectory(); result.failed())
        throw ToolError ("cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage());

    const juce::AudioBuffer<float> drums = makeDrumLoop (demoSampleRate), chord = makeChord (demoSampleRate);
    // Returns a reference to one of the two buffers; each render copies it before processing, so
    // the input stays unchanged for the picture and the loudness figures.
    const auto materialFor = [&] (Material m) -> const juce::AudioBuffer<float>& { return m == Material::drums ? drums : chord; };
    const auto inputFile = [] (Material m) { return juce::String ("input-") + materialName (m) + ".wav"; };

    // Columns as wide as the longest name they hold.
    int nameWidth = 0, idWidth = 0;
    // idWidth pads the loudness table; nameWidth is the longest file name of either material, for
    // the listing.
    for (const auto& preset : orlenza::factoryPresets())
    {
        idWidth = juce::jmax (idWidth, preset.id.length());
        nameWidth = juce::jmax (nameWidth, (preset.id + "-" + materialName (Material::drums) + ".wav").length(),
                                (preset.id + "-" + materialName (Material::chord) + ".wav").length());
    }

    auto wrote = [&log, nameWidth] (const juce::String& name, const juce::String& what)
    {
        log << "  " << name.paddedRight (' ', nameWidth).toStdString() << "  " << what.toStdString() << "\n";
    };

    log << "Demo files in " << folder.getFullPathName().toStdString() << ":\n";
    for (const auto material : { Material::drums, Material::chord })
    {
        writeWav (folder.getChildFile (inputFile (material)), materialFor (material), demoSampleRate, 32);
        wrote (inputFile (material), material == Material::drums ? "generated drum loop, 4 s" : "generated stereo chord, 4 s");
    }

    const auto lufs = [] (double loudness) { return (juce::String (loudness, 1) + " LUFS").paddedLeft (' ', 10); };
    juce::StringArray loudnessLines;

    for (const auto& preset : orlenza::factoryPresets())
    {
        juce::String line = preset.id.paddedRight (' ', idWidth + 2);

        for (const auto material : { Material::drums, Material::chord })
        {
            // A new processor is made for every render, so nothing one render leaves in it reaches
            // the next.
            TzOrlenzaAudioProcessor processor;
            orlenza::applyFactoryPreset (processor, preset);

            const auto& input = materialFor (material);
            // Processing happens in place on this copy.
            auto rendered = input;
            {
                OfflineHost host (processor, rendered.getNumChannels(), demoSampleRate, demoBlockSize);
                host.process (rendered);
            }

            const auto name = preset.id + "-" + materialName (material);
            writeWav (folder.getChildFile (name + ".wav"), rendered, demoSampleRate, 32);
            wrote (name + ".wav", "render of " + inputFile (material) + " through --preset " + preset.id);

            if (material == Material::drums)
            {
                juce::StringArray parameterLines;
                // The picture's parameter lines list the preset's own values as id=value.
                for (const auto& [id, value] : preset.values)
                    parameterLines.add (id + "=" + formatValue (value));
                writePng (folder.getChildFile (preset.id + ".png"),
                          drawComparison (input, rendered, demoSampleRate, preset.label, preset.about, parameterLines));
                wrote (preset.id + ".png", "input/output waveforms and spectra of the drums");
            }

            const auto in = integratedLoudness (input, demoSampleRate), out = integratedLoudness (rendered, demoSampleRate);
            // In tenths, so that a change that rounds to nothing reads +0.0, never -0.0.
            const auto tenths = juce::roundToInt ((out - in) * 10.0);
            const auto change = (tenths >= 0 ? "+" : "-") + juce::String (std::abs (tenths) / 10) + "." + juce::String (std::abs (tenths) % 10);
            line << materialName (material) << " " << lufs (in) << " -> " << lufs (out) << " (" << change.paddedLeft (' ', 5)
                 << " dB)   ";
        }
        // trimEnd drops the padding left after the last material.
        loudnessLines.add (line.trimEnd());
    }

    log << "\nIntegrated loudness (EBU R128), input -> output:\n";
    for (const auto& line : loudnessLines)
        log << "  " << line.toStdString() << "\n";
    log << "(same as: orlenza-render input-drums.wav out.wav --preset NAME)\n";
}
} // namespace orlenza::render
