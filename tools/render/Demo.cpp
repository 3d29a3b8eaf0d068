#include "Demo.h"
#include "ComparisonPicture.h"
#include "DemoMaterial.h"
#include "OutputFile.h"
#include "ParameterControl.h"
#include "Renderer.h"
#include "ToolError.h"

#include "PluginProcessor.h"

namespace orlenza::render
{
namespace
{
constexpr double demoSampleRate = 48000.0;
constexpr int demoBlockSize = 512;

enum class Material { drums, chord };

struct DemoSetting
{
    const char* name;
    const char* description;
    Material material;
    std::vector<std::pair<const char*, float>> values;
};

// Each setting shows one side of the processor on the material where it is easiest to hear.
const std::vector<DemoSetting>& demoSettings()
{
    static const std::vector<DemoSetting> settings {
        { "wide", "Width at 100 % and both side strips 6 dB louder: the side signal grows, the mid barely changes.",
          Material::chord,
          { { "width", 100.0f }, { "leftVol", 6.0f }, { "rightVol", 6.0f } } },
        { "warm-tape", "Tape colour with 12 dB drive on every strip, low shelf up at 120 Hz, high shelf down above 6 kHz.",
          Material::drums,
          { { "midDistColor", 2.0f }, { "midDistGain", 12.0f }, { "leftDistColor", 2.0f }, { "leftDistGain", 12.0f },
            { "rightDistColor", 2.0f }, { "rightDistGain", 12.0f },
            { "midFilterFreq1", 120.0f }, { "midFilterShelf1", 1.0f }, { "midFilterGain1", 4.0f },
            { "midFilterFreq4", 6000.0f }, { "midFilterGain4", -8.0f },
            { "leftFilterFreq4", 6000.0f }, { "leftFilterGain4", -8.0f },
            { "rightFilterFreq4", 6000.0f }, { "rightFilterGain4", -8.0f } } },
        { "crushed", "Destroy colour at 18 dB and the Limit compressor at 12 dB on every strip.",
          Material::drums,
          { { "midDistColor", 4.0f }, { "midDistGain", 18.0f }, { "midCompressType", 4.0f }, { "midCompressGain", 12.0f },
            { "leftDistColor", 4.0f }, { "leftDistGain", 18.0f }, { "leftCompressType", 4.0f }, { "leftCompressGain", 12.0f },
            { "rightDistColor", 4.0f }, { "rightDistGain", 18.0f }, { "rightCompressType", 4.0f }, { "rightCompressGain", 12.0f } } },
        { "mid-eq", "Peak bands on the mid strip only: 9 dB cut at 250 Hz (Q 1.5), 9 dB boost at 3 kHz (Q 2).",
          Material::chord,
          { { "midFilterFreq2", 250.0f }, { "midFilterQ2", 1.5f }, { "midFilterGain2", -9.0f },
            { "midFilterFreq3", 3000.0f }, { "midFilterQ3", 2.0f }, { "midFilterGain3", 9.0f } } },
    };
    return settings;
}

const char* inputFileName (Material material)
{
    return material == Material::drums ? "input-drums.wav" : "input-chord.wav";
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
    if (const auto result = folder.createDirectory(); result.failed())
        throw ToolError ("cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage());

    const juce::AudioBuffer<float> drums = makeDrumLoop (demoSampleRate), chord = makeChord (demoSampleRate);
    const auto materialFor = [&] (Material m) -> const juce::AudioBuffer<float>& { return m == Material::drums ? drums : chord; };

    auto wrote = [&log] (const juce::String& name, const juce::String& what)
    {
        log << "  " << name.paddedRight (' ', 18).toStdString() << "  " << what.toStdString() << "\n";
    };

    log << "Demo files in " << folder.getFullPathName().toStdString() << ":\n";
    for (const auto material : { Material::drums, Material::chord })
    {
        writeWav (folder.getChildFile (inputFileName (material)), materialFor (material), demoSampleRate, 32);
        wrote (inputFileName (material), material == Material::drums ? "generated drum loop, 4 s" : "generated stereo chord, 4 s");
    }

    for (const auto& setting : demoSettings())
    {
        TzOrlenzaAudioProcessor processor;
        juce::StringArray parameterLines;
        for (const auto& [id, value] : setting.values)
        {
            setPlainValue (processor, id, value);
            parameterLines.add (juce::String (id) + "=" + formatValue (value));
        }

        auto rendered = materialFor (setting.material);
        {
            OfflineHost host (processor, rendered.getNumChannels(), demoSampleRate, demoBlockSize);
            host.process (rendered);
        }

        const juce::String name (setting.name);
        writeWav (folder.getChildFile (name + ".wav"), rendered, demoSampleRate, 32);
        saveState (processor, folder.getChildFile (name + ".state"));
        writePng (folder.getChildFile (name + ".png"),
                  drawComparison (materialFor (setting.material), rendered, demoSampleRate, name, setting.description, parameterLines));

        wrote (name + ".wav", juce::String ("render of ") + inputFileName (setting.material));
        wrote (name + ".png", "input/output waveforms and spectra");
        wrote (name + ".state", "the setting as a state block (--state)");
        log << "      (same as: orlenza-render " << inputFileName (setting.material) << " " << setting.name << ".wav --set "
            << parameterLines.joinIntoString (" --set ").toStdString() << ")\n";
    }
}
} // namespace orlenza::render
