#include "Renderer.h"

#include <cmath>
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

/** Hands a file stream to an audio format writer and remembers any failure, since only some
    writers report one through flush() and the writer closes the stream itself. */
class CheckedOutputStream : public juce::OutputStream
{
public:
    CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> stream, bool& failedFlag)
        : inner (std::move (stream)), failed (failedFlag) {}

    ~CheckedOutputStream() override { flush(); }

    void flush() override
    {
        inner->flush();
        if (inner->getStatus().failed())
            failed = true;
    }

    bool setPosition (juce::int64 position) override { return check (inner->setPosition (position)); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool write (const void* data, size_t size) override { return check (inner->write (data, size)); }
    bool writeRepeatedByte (juce::uint8 byte, size_t count) override { return check (inner->writeRepeatedByte (byte, count)); }

private:
    bool check (bool ok)
    {
        failed = failed || ! ok;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> inner;
    bool& failed;
};

juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** Creates the writer on the stream, which it then owns; nothing when the format refuses. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, std::unique_ptr<juce::FileOutputStream> stream,
                                                       bool& failed, double sampleRate, int numChannels, int bits, int quality)
{
    auto checked = std::make_unique<CheckedOutputStream> (std::move (stream), failed);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (checked.get(), sampleRate, (unsigned int) numChannels, bits, {}, quality));
    if (writer != nullptr)
        checked.release();
    return writer;
}

/** Samples that are NaN or infinite, which the input stage takes as silence or full scale. */
juce::int64 countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    juce::int64 count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            count += std::isfinite (buffer.getSample (c, s)) ? 0 : 1;
    return count;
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

OutputFormat outputFormatFor (const juce::File& output, int bits)
{
    OutputFormat chosen;
    if (output.hasFileExtension ("wav"))
        chosen = { std::make_unique<juce::WavAudioFormat>(), "WAV", 32, 0 };
    else if (output.hasFileExtension ("aif;aiff"))
        chosen = { std::make_unique<juce::AiffAudioFormat>(), "AIFF", 24, 0 };
    else if (output.hasFileExtension ("flac"))
        chosen = { std::make_unique<juce::FlacAudioFormat>(), "FLAC", 24, 5 }; // 5: the FLAC tools' default level
    else
        throw UsageError ("cannot write " + output.getFullPathName()
                          + ": the output is written as WAV (.wav), AIFF (.aif, .aiff) or FLAC (.flac), by its extension");

    if (bits != 0)
    {
        if (! chosen.format->getPossibleBitDepths().contains (bits))
            throw UsageError ("--bits " + juce::String (bits) + " is not possible for " + chosen.name
                              + ", which holds 16 or 24-bit integer samples");
        chosen.bits = bits;
    }
    return chosen;
}

void renderFile (TzOrlenzaAudioProcessor& processor, const juce::File& inputFile, const juce::File& output,
                 const FileRenderOptions& options)
{
    auto input = openInput (inputFile);

    if (isSameFile (inputFile, output))
        throw ToolError ("output " + output.getFullPathName() + " is the input file; choose another name");

    const auto numChannels = (int) input.reader->numChannels;
    const auto sampleRate = input.reader->sampleRate;

    const auto format = outputFormatFor (output, options.bits);

    juce::int64 nonFinite = 0;

    writeFileSafely (output, [&] (std::unique_ptr<juce::FileOutputStream> stream)
    {
        bool failed = false;
        auto writer = createWriter (*format.format, std::move (stream), failed, sampleRate, numChannels, format.bits, format.quality);
        if (writer == nullptr)
            throw ToolError ("cannot write a " + juce::String (format.bits) + "-bit " + format.name
                             + " file at " + juce::String (sampleRate) + " Hz");

        OfflineHost host (processor, numChannels, sampleRate, options.blockSize);
        ProgressBar progress (options.progressAllowed && isatty (STDERR_FILENO) != 0
                                  && (double) input.length / sampleRate > secondsBeforeProgressIsShown,
                              input.length);

        // Read and write in chunks of whole blocks so the processor sees exactly the host's
        // block pattern however the file is split.
        const auto chunk = options.blockSize * juce::jmax (1, 8192 / options.blockSize);

        const auto complete = readInput (input, chunk, [&] (juce::AudioBuffer<float>& buffer, juce::int64 position)
                                         {
                                             nonFinite += countNonFinite (buffer);
                                             host.process (buffer);
                                             if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
                                                 return false;
                                             progress.update (position + buffer.getNumSamples());
                                             return true;
                                         });
        writer.reset(); // completes the header and closes the file
        return complete && ! failed;
    });

    if (options.warnings == nullptr)
        return;

    const auto warn = [&] (const juce::String& warning) { *options.warnings << ("orlenza-render: warning: " + warning + "\n").toStdString(); };
    const auto name = inputFile.getFileName();

    if (const auto warning = input.shortfallWarning(); warning.isNotEmpty())
        warn (warning);
    if (input.length == 0)
        warn (name + " holds no audio (0 frames); " + output.getFileName() + " is empty too");
    if (nonFinite > 0)
        warn (juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " of " : "s of ") + name
              + " are not finite numbers: a NaN was rendered as silence, an infinity as full scale");
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    writeFileSafely (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
    {
        juce::WavAudioFormat wav;
        bool failed = false;
        auto writer = createWriter (wav, std::move (stream), failed, sampleRate, buffer.getNumChannels(), bits, 0);
        if (writer == nullptr)
            throw ToolError ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
        const auto complete = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset(); // completes the header and closes the file
        return complete && ! failed;
    });
}
} // namespace orlenza::render
