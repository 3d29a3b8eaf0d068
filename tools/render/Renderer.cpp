/*
 * Renders an audio file offline through the plug-in processor and writes the result with
 * libsndfile, with standard input and output usable as either end. renderFile opens the input,
 * first copying a pipe into an unnamed temporary file, then picks the output format and dither and
 * reads any metadata. It drives an OfflineHost chunk by chunk while a SoundFileWriter takes each
 * processed buffer. A file output goes through writeFileSafely; standard output is rendered to a
 * second unnamed temporary file, which the writer can seek in, and then copied out. Warnings
 * collected during the pass are printed only after the output is finished.
 */
#include "Renderer.h"

#include <cmath>
#include "InputFile.h"
#include "OutputFile.h"
#include "ToolError.h"

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <sndfile.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace orlenza::render
{
namespace
{
/** A one-line bar on stderr, redrawn only when the shown percentage changes. */
class ProgressBar
{
public:
    // total is kept at least 1 so that an empty input cannot divide by zero in update; lastPercent
    // starts at -1 so the first update always draws.
    ProgressBar (bool shown, juce::int64 length) : enabled (shown), total (std::max<juce::int64> (1, length)) {}

    ~ProgressBar()
    {
        // The newline ends the bar only if one was drawn, so a bar that never appeared leaves
        // nothing on stderr.
        if (enabled && lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

    void update (juce::int64 done)
    {
        if (! enabled)
            return;

        // Example: done 250000 of total 1000000 gives 25 percent, which fills 10 of the 40 cells.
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

// Any count other than 1 maps to stereo, so only the constructor's range check rejects 0 channels
// or more than 2.
juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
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

    // The range check comes first, so setBusesLayout is never asked about a count that
    // channelSetFor cannot express.
    if (numChannels < 1 || numChannels > 2 || ! processor.setBusesLayout (layout))
        throw ToolError ("the processor does not accept " + juce::String (numChannels) + " channels");

    // The rate and block size are announced before prepareToPlay, so the processor prepares for
    // the exact pass it will get.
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

    // Each call hands the processor at most blockSize samples: 1000 samples at blockSize 512 go as
    // 512 and then 488.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        float* channels[2] {};
        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c, start);

        // The block wraps the buffer's own memory from offset start, so the processor's output
        // lands directly in buffer.
        juce::AudioBuffer<float> block (channels, numChannels, length);
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (block, midi);
    }
}

SoundFileFormat outputFormatFor (const juce::String& output, int bits, const juce::String& formatName)
{
    auto chosen = formatName.isNotEmpty() ? formatName.toLowerCase() : juce::String();
    if (chosen.isEmpty())
    {
        // Example: "Mix.AIFC" gives "aifc", which is mapped to "aiff"; "-" has no extension and is
        // treated as WAV.
        const auto extension = output == "-" ? juce::String ("wav") : juce::File::createFileWithoutCheckingPath (output).getFileExtension().toLowerCase().trimCharactersAtStart (".");
        chosen = extension == "aif" || extension == "aifc" ? juce::String ("aiff") : extension;
    }

    SoundFileFormat format;
    // The third field is the default sample size: 32-bit float for WAV, 24 bits for AIFF and FLAC,
    // and 0 for Ogg Vorbis.
    if (chosen == "wav")
        format = { "WAV", SF_FORMAT_WAV, 32 };
    else if (chosen == "aiff")
        format = { "AIFF", SF_FORMAT_AIFF, 24 };
    else if (chosen == "flac")
        format = { "FLAC", SF_FORMAT_FLAC, 24 };
    else if (chosen == "ogg")
        format = { "Ogg Vorbis", SF_FORMAT_OGG, 0 };
    else
        throw UsageError ("cannot write " + output
                          + ": the output is written as WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or Ogg Vorbis (.ogg), "
                            "by its extension or --format");

    if (bits != 0)
    {
        if (format.container == SF_FORMAT_OGG)
            throw UsageError ("--bits " + juce::String (bits) + " is not possible for Ogg Vorbis, which has no sample size");
        if (bits == 32 && format.container != SF_FORMAT_WAV)
            throw UsageError ("--bits " + juce::String (bits) + " is not possible for " + format.name
                              + ", which holds 16 or 24-bit integer samples");
        format.bits = bits;
    }
    return format;
}

namespace
{
/** A file in the temporary folder that no name points to: nothing is left behind however the
    program ends. It is reached through /proc/self/fd while its descriptor is open. */
class AnonymousFile
{
public:
    AnonymousFile()
    {
        // O_TMPFILE creates a file with no name at all, so it disappears when the descriptor
        // closes.
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
        descriptor = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor < 0)
        {
            // Filesystems without O_TMPFILE: a named file, unlinked at once.
            auto pattern = folder + "/.orlenza-XXXXXX";
            descriptor = ::mkostemp (pattern.data(), O_CLOEXEC);
            if (descriptor >= 0)
                ::unlink (pattern.c_str());
        }
        if (descriptor < 0)
            throw ToolError ("cannot make a temporary file in " + juce::String (folder) + ": " + juce::String (std::strerror (errno)));
    }

    ~AnonymousFile() { ::close (descriptor); }

    // The /proc path lets juce streams open the nameless file; it works only inside this process
    // and only while descriptor is open.
    juce::File file() const { return juce::File ("/proc/self/fd/" + juce::String (descriptor)); }

private:
    int descriptor = -1;
};

/** Copies standard input into `spool`; throws ToolError when reading fails. */
void spoolStandardInput (const AnonymousFile& spool)
{
    // A terminal would block waiting for typed audio, so it is refused before anything is read.
    if (isatty (STDIN_FILENO) != 0)
        throw ToolError ("standard input is a terminal; - reads audio piped in (sox in.wav -t wav - | orlenza-render - out.wav)");

    juce::FileOutputStream out (spool.file());
    if (out.failedToOpen())
        throw ToolError ("cannot keep standard input in a temporary file: " + out.getStatus().getErrorMessage());
    std::vector<char> buffer (1 << 16);
    for (;;)
    {
        // Reads go in 64 KiB pieces until end of file; an interrupted read is retried rather than
        // reported.
        const auto got = ::read (STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            throw ToolError ("cannot read standard input: " + juce::String (std::strerror (errno)));
        }
        if (! out.write (buffer.data(), (size_t) got))
            throw ToolError ("cannot keep standard input in a temporary file: " + out.getStatus().getErrorMessage());
    }
    out.flush();
    if (out.getStatus().failed())
        throw ToolError ("cannot keep standard input in a temporary file: " + out.getStatus().getErrorMessage());
}

/** Copies a finished file to standard output. */
void copyToStandardOutput (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        throw ToolError ("cannot read back the render: " + in.getStatus().getErrorMessage());

    // A reader that goes away is an error to report, not a signal that ends the program mid-message.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction (SIGPIPE, &ignore, &previous);
    std::vector<char> buffer (1 << 16);
    juce::String failure;
    // The outer loop refills the buffer and the inner loop drains it, because write may accept
    // only part of what it is given.
    for (int got; failure.isEmpty() && (got = in.read (buffer.data(), (int) buffer.size())) > 0;)
        for (const char* p = buffer.data(); failure.isEmpty() && got > 0;)
        {
            const auto written = ::write (STDOUT_FILENO, p, (size_t) got);
            if (written < 0 && errno == EINTR)
                continue;
            // A zero or negative result ends both loops; EPIPE gets its own message because it
            // means the downstream program closed its end.
            if (written <= 0)
                failure = errno == EPIPE ? juce::String ("the reader of standard output went away") : juce::String (std::strerror (errno));
            else
            {
                p += written;
                got -= (int) written;
            }
        }
    // The previous SIGPIPE action is restored before any throw, so later writes behave as they did
    // before.
    sigaction (SIGPIPE, &previous, nullptr);
    if (failure.isNotEmpty())
        throw ToolError ("cannot write standard output: " + failure);
}
} // namespace

void renderFile (TzOrlenzaAudioProcessor& processor, const juce::String& inputPath, const juce::String& outputPath,
                 const FileRenderOptions& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto fromStandardInput = inputPath == "-";
    const auto toStandardOutput = outputPath == "-";

    // This is checked before standard input is spooled, so the misuse fails before any input is
    // consumed.
    if (toStandardOutput && isatty (STDOUT_FILENO) != 0)
        throw ToolError ("standard output is a terminal; - writes audio into a pipe or a redirection (orlenza-render in.wav - | sox -t wav - out.flac)");

    std::optional<AnonymousFile> spool;
    if (fromStandardInput)
    {
        // Standard input is copied into a seekable file because the input is opened more than
        // once, for the audio and for the metadata, which a pipe could not serve.
        spool.emplace();
        spoolStandardInput (*spool);
    }
    const auto inputFile = fromStandardInput ? spool->file() : here.getChildFile (inputPath);
    const auto inputName = fromStandardInput ? juce::String ("standard input") : inputFile.getFileName();

    auto input = fromStandardInput ? openInput (streamsOf (inputFile), "standard input", {})
                                   : openInput (inputFile);

    const auto output = toStandardOutput ? juce::File() : here.getChildFile (outputPath);
    const auto outputName = toStandardOutput ? juce::String ("standard output") : output.getFileName();
    if (! toStandardOutput && isSameFile (inputFile, output))
        throw ToolError ("output " + output.getFullPathName() + " is the input file; choose another name");

    const auto numChannels = (int) input.reader->numChannels;
    const auto sampleRate = input.reader->sampleRate;
    const auto format = outputFormatFor (outputPath, options.bits, options.format);
    // Example: with the default options, a 16-bit output gets TPDF and a 24-bit output gets none;
    // with dither16Only false, dither decides for every output.
    const auto dither = options.dither && (! options.dither16Only || format.bits == 16) ? Dither::tpdf : Dither::none;

    juce::String metadataProblem;
    FileMetadata metadata;
    // A failed metadata read leaves metadata empty and metadataProblem set; the render still goes
    // ahead and reports the problem as a warning.
    if (options.metadata)
        metadata = readMetadata (streamsOf (inputFile), metadataProblem);

    juce::int64 nonFinite = 0;
    juce::StringArray leftOut;

    const auto render = [&] (juce::OutputStream& stream)
    {
        SoundFileWriter writer (stream, format, sampleRate, numChannels, input.length, dither);
        leftOut = writer.writeMetadata (metadata);

        OfflineHost host (processor, numChannels, sampleRate, options.blockSize);
        // The bar appears only when allowed, when stderr is a terminal and when the input lasts
        // over five seconds: 300000 frames at 48000 Hz, 6.25 s, qualify.
        ProgressBar progress (options.progressAllowed && isatty (STDERR_FILENO) != 0
                                  && (double) input.length / sampleRate > secondsBeforeProgressIsShown,
                              input.length);

        // Read and write in chunks of whole blocks so the processor sees exactly the host's
        // block pattern however the file is split.
        const auto chunk = options.blockSize * juce::jmax (1, 8192 / options.blockSize);

        const auto complete = readInput (input, chunk, [&] (juce::AudioBuffer<float>& buffer, juce::int64 position)
                                         {
                                             // Non-finite samples are counted before processing,
                                             // while they are still the input's own values.
                                             nonFinite += countNonFinite (buffer);
                                             host.process (buffer);
                                             if (! writer.write (buffer, buffer.getNumSamples()))
                                                 return false;
                                             progress.update (position + buffer.getNumSamples());
                                             return true;
                                         });
        // close() is evaluated first, so the writer closes and finishes its headers even when
        // reading stopped early; the result is true only if both succeeded.
        return writer.close() && complete;
    };

    if (toStandardOutput)
    {
        const AnonymousFile rendered;
        {
            juce::FileOutputStream stream (rendered.file());
            if (stream.failedToOpen())
                throw ToolError ("cannot make a temporary file: " + stream.getStatus().getErrorMessage());
            // The comma expression flushes before the status is checked; the message adds the
            // stream's reason only when the stream itself failed.
            if (! render (stream) || (stream.flush(), stream.getStatus().failed()))
                throw ToolError ("cannot write the render to a temporary file" + (stream.getStatus().failed() ? ": " + stream.getStatus().getErrorMessage() : juce::String()));
        }
        copyToStandardOutput (rendered.file());
    }
    else
    {
        // The result of render tells writeFileSafely whether the output is complete.
        writeFileSafely (output, [&] (juce::OutputStream& stream) { return render (stream); });
    }

    if (options.warnings == nullptr)
        return;

    const auto warn = [&] (const juce::String& warning) { *options.warnings << ("orlenza-render: warning: " + warning + "\n").toStdString(); };

    if (const auto warning = input.shortfallWarning(); warning.isNotEmpty())
        warn (warning);
    if (input.length == 0)
        warn (inputName + " holds no audio (0 frames); " + outputName + " is empty too");
    // Example: a count of 1 reads "1 sample of", and a count of 3 reads "3 samples of".
    if (nonFinite > 0)
        warn (juce::String (nonFinite) + " sample" + (nonFinite == 1 ? " of " : "s of ") + inputName
              + " are not finite numbers: a NaN was rendered as silence, an infinity as full scale");
    if (metadataProblem.isNotEmpty())
        warn ("the tags, timestamp and markers of " + inputName + " could not be read (" + metadataProblem + "); "
              + outputName + " has none");
    if (! leftOut.isEmpty())
        warn (outputName + " (" + format.name + ") cannot hold " + leftOut.joinIntoString (", ") + " of " + inputName
              + "; left out");
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    writeFileSafely (file, [&] (juce::OutputStream& stream)
    {
        SoundFileWriter writer (stream, { "WAV", SF_FORMAT_WAV, bits }, sampleRate, buffer.getNumChannels(),
                                buffer.getNumSamples(), Dither::none);
        const auto complete = writer.write (buffer, buffer.getNumSamples());
        return writer.close() && complete;
    });
}
} // namespace orlenza::render
