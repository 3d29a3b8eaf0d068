#include "Renderer.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <unistd.h>

namespace orlenza::render
{
namespace
{
/** A one-line bar on stderr, redrawn only when the shown percentage changes. */
class ProgressBar
{
public:
    ProgressBar (bool shown, juce::int64 length) : enabled (shown), total (std::max<juce::int64> (1, length)) {}

    ~ProgressBar()
    {
        if (enabled && lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

    void update (juce::int64 done)
    {
        if (! enabled)
            return;

        const auto percent = (int) (100 * done / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;

        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '-').c_str(), percent);
        std::fflush (stderr);
    }

private:
    bool enabled;
    juce::int64 total;
    int lastPercent = -1;
};

constexpr double secondsBeforeProgressIsShown = 5.0;

juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

OfflineHost::OfflineHost (TzOrlenzaAudioProcessor& p, int numChannels, double sampleRate, int size)
    : processor (p), blockSize (size)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (numChannels));
    layout.outputBuses.add (channelSetFor (numChannels));

    if (numChannels < 1 || numChannels > 2 || ! processor.setBusesLayout (layout))
        throw ToolError ("the processor does not accept " + juce::String (numChannels) + " channels");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

OfflineHost::~OfflineHost()
{
    processor.releaseResources();
}

void OfflineHost::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        float* channels[2] {};
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c, start);

        juce::AudioBuffer<float> block (channels, numChannels, length);
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (block, midi);
    }
}

void renderFile (TzOrlenzaAudioProcessor& processor, const juce::File& inputFile, const juce::File& output,
                 const FileRenderOptions& options)
{
    auto input = openInput (inputFile);

    if (isSameFile (inputFile, output))
        throw ToolError ("output " + output.getFullPathName() + " is the input file; choose another name");

    const auto numChannels = (int) input.reader->numChannels;
    const auto sampleRate = input.reader->sampleRate;

    writeFileSafely (output, [&] (std::unique_ptr<juce::FileOutputStream> stream)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bits, {}, 0));
        if (writer == nullptr)
            throw ToolError ("cannot write a " + juce::String (options.bits) + "-bit WAV at "
                             + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now

        OfflineHost host (processor, numChannels, sampleRate, options.blockSize);
        ProgressBar progress (options.progressAllowed && isatty (STDERR_FILENO) != 0
                                  && (double) input.length / sampleRate > secondsBeforeProgressIsShown,
                              input.length);

        // Read and write in chunks of whole blocks so the processor sees exactly the host's
        // block pattern however the file is split.
        const auto chunk = options.blockSize * juce::jmax (1, 8192 / options.blockSize);

        return readInput (input, chunk, [&] (juce::AudioBuffer<float>& buffer, juce::int64 position)
                          {
                              host.process (buffer);
                              if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
                                  return false;
                              progress.update (position + buffer.getNumSamples());
                              return true;
                          })
               && writer->flush();
    });

    if (const auto warning = input.shortfallWarning(); warning.isNotEmpty() && options.warnings != nullptr)
        *options.warnings << ("orlenza-render: warning: " + warning + "\n").toStdString();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    writeFileSafely (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            throw ToolError ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()) && writer->flush();
    });
}
} // namespace orlenza::render
