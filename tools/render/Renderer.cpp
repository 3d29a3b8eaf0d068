#include "Renderer.h"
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

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input)
{
    const auto name = input.getFullPathName();

    if (input.isDirectory())
        throw ToolError ("input " + name + " is a folder");
    if (! input.existsAsFile())
        throw ToolError ("input file " + name + " does not exist");
    if (! input.hasReadAccess())
        throw ToolError ("cannot read " + name + ": permission denied");

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        throw ToolError ("cannot read " + name + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw ToolError (name + " has " + juce::String (reader->numChannels)
                         + " channels; only mono and stereo files can be rendered");

    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw ToolError ("cannot read " + name + ": the file's header is damaged");

    return reader;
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

void renderFile (TzOrlenzaAudioProcessor& processor, const juce::File& input, const juce::File& output,
                 const FileRenderOptions& options)
{
    auto reader = openInput (input);

    if (isSameFile (input, output))
        throw ToolError ("output " + output.getFullPathName() + " is the input file; choose another name");

    const auto numChannels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;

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
                                  && (double) length / sampleRate > secondsBeforeProgressIsShown,
                              length);

        // Read and write in chunks of whole blocks so the processor sees exactly the host's
        // block pattern however the file is split.
        const auto chunk = options.blockSize * juce::jmax (1, 8192 / options.blockSize);
        juce::AudioBuffer<float> buffer (numChannels, chunk);

        for (juce::int64 position = 0; position < length; position += chunk)
        {
            const auto count = (int) std::min<juce::int64> (chunk, length - position);
            buffer.setSize (numChannels, count, false, false, true);

            if (! reader->read (&buffer, 0, count, position, true, true))
                throw ToolError ("cannot decode " + input.getFullPathName() + " at sample " + juce::String (position));

            host.process (buffer);

            if (! writer->writeFromAudioSampleBuffer (buffer, 0, count))
                return false;

            progress.update (position + count);
        }

        return writer->flush();
    });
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
