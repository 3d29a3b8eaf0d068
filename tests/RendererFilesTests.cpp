// The renderer's files as other tools make and read them: encodings written by sox and ffmpeg,
// metadata carried through and read back by ffprobe, dither, pipes and RF64.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "RendererRun.h"
#include "SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
using orlenza::test::runRenderer;

// Result of one shell run. exitCode stays -1 when the shell cannot be started or has not finished
// within the 120-second wait, so a test that asserts 0 fails in either case.
struct Command
{
    int exitCode = -1;
    juce::String out, err;
};

/** Runs a shell command line in `folder`; `orlenza-render` in it, and $ORLENZA_RENDER, are the
    built renderer. */
Command shell (const juce::File& folder, const juce::String& line)
{
    // Standard error goes to a file because the process is started with wantStdOut only. A file
    // name not yet in the folder is used, so no file the test made is overwritten.
    const auto errors = folder.getNonexistentChildFile ("stderr", ".txt");
    // The script exports the renderer's path, defines a shell function that runs it, changes into
    // the folder, and runs the line in braces so the whole pipeline's standard error lands in the
    // file. Every "orlenza-render" in the line becomes a call to that function, because a POSIX
    // function name allows only letters, digits and underscores.
    const auto script = "export ORLENZA_RENDER=\"" + juce::String (ORLENZA_RENDER_PATH) + "\"\norlenza_render() { \"$ORLENZA_RENDER\" \"$@\"; }\ncd \"" + folder.getFullPathName()
                        + "\" && { " + line.replace ("orlenza-render", "orlenza_render") + "; } 2>\"" + errors.getFullPathName() + "\"";
    juce::ChildProcess process;
    Command result;
    // If the shell cannot be started, the result keeps exit code -1 and empty output.
    if (! process.start (juce::StringArray { "/bin/sh", "-c", script }, juce::ChildProcess::wantStdOut))
        return result;
    // Standard output is read to its end before waiting, so a child that writes more than a pipe
    // holds is not left blocked.
    result.out = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        result.exitCode = (int) process.getExitCode();
    // The error file is read only after the wait and then deleted, so one test's runs leave no
    // stray files behind.
    result.err = errors.loadFileAsString();
    errors.deleteFile();
    return result;
}

// The decoded audio, with its rate and format name; an unreadable file leaves an empty buffer,
// rate 0 and an empty name.
struct Decoded
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0;
    juce::String format;
};

Decoded decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Decoded decoded;
    // The reader is chosen from the file's contents among the basic formats registered above;
    // nullptr means none of them can read it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return decoded;
    // The whole file is read into one buffer sized from the reader's length, which is cast to int.
    decoded.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&decoded.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    decoded.sampleRate = reader->sampleRate;
    decoded.format = reader->getFormatName();
    return decoded;
}

// Largest absolute sample difference over all channels.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A shape mismatch or an empty buffer gives infinity, so a missing or unreadable output fails
    // every tolerance, even 0.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return INFINITY;
    float largest = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

/** ffprobe's view of a file's tags (format and stream tags, keys in lower case). */
std::map<juce::String, juce::String> tagsOf (const juce::File& folder, const juce::String& name)
{
    // With -of flat, ffprobe prints one line per tag. For a line such as format.tags.TITLE="Kick",
    // the key becomes "title" and the value Kick.
    const auto probe = shell (folder, "ffprobe -loglevel error -show_entries format_tags:stream_tags -of flat '" + name + "'");
    std::map<juce::String, juce::String> tags;
    for (const auto& line : juce::StringArray::fromLines (probe.out))
        if (line.contains (".tags."))
        {
            // The key is cut after the last ".tags." so format and stream tags share one
            // namespace, and a later line with the same key overwrites an earlier one.
            const auto key = line.upToFirstOccurrenceOf ("=", false, false).fromLastOccurrenceOf (".tags.", false, false).toLowerCase();
            tags[key] = line.fromFirstOccurrenceOf ("=", false, false).unquoted();
        }
    return tags;
}

/** Appends a chunk to a RIFF file and mends the RIFF size, as another recorder would have written it. */
void appendChunk (const juce::File& file, const char* id, const juce::MemoryBlock& body)
{
    // The whole file is loaded, extended and written back, so the file must start with a RIFF
    // header whose size field sits at offset 4.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    bytes.append (id, 4);
    // RIFF sizes are little-endian; swapIfBigEndian gives that byte order on any host.
    const auto size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) body.getSize());
    bytes.append (&size, 4);
    bytes.append (body.getData(), body.getSize());
    // RIFF chunks start on even offsets: an odd body gets one zero pad byte that its size field
    // does not count. The 43-byte iXML body below gets size 43 plus a pad, growing the file by 52
    // bytes.
    if (body.getSize() % 2 != 0)
        bytes.append ("", 1);
    // The new RIFF size counts everything after the 8-byte "RIFF"+size header, pad bytes included.
    const auto riff = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (bytes.getSize() - 8));
    bytes.copyFrom (&riff, 4, 4);
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// A cue chunk body: the point count, then 24 bytes per point. Each point holds an id counting from
// 1, its position, the "data" chunk id, two zero offsets, and the sample offset repeated. Two
// points give 4 + 48 = 52 bytes.
juce::MemoryBlock cueChunk (std::initializer_list<juce::uint32> positions)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) positions.size());
    int id = 0;
    for (const auto position : positions)
    {
        out.writeInt (++id);
        out.writeInt ((int) position);
        out.write ("data", 4);
        out.writeInt (0);
        out.writeInt (0);
        out.writeInt ((int) position);
    }
    return out.getMemoryBlock();
}

// Each test gets a fresh folder that TearDown deletes.
class RendererFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = orlenza::test::makeTestFolder ("orlenza-files-test-");
        ASSERT_TRUE (folder.isDirectory());
        // SetUp fails at once when a tool is missing, and gtest then skips the test body, so the
        // failure names the tool rather than some later command.
        for (const auto* tool : { "sox", "ffmpeg", "ffprobe" })
            ASSERT_EQ (shell (folder, juce::String ("command -v ") + tool + " >/dev/null").exitCode, 0)
                << tool << " is missing: scripts/setup.sh test installs it";
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Runs a tool command in the folder and asserts it succeeded, showing its standard error if
    // not.
    void make (const juce::String& line)
    {
        const auto made = shell (folder, line);
        ASSERT_EQ (made.exitCode, 0) << line << "\n" << made.err;
    }

    juce::File folder;
};

// base.wav is 0.5 s at 48 kHz, 24000 frames. Its render is the reference every lossless
// re-encoding must match exactly.
TEST_F (RendererFiles, ReadsEveryCommonEncodingAndNamesTheOnesItCannot)
{
    // 16-bit source material: every lossless encoding of it renders to the same bits.
    make ("sox -n -r 48000 -c 2 -b 16 base.wav synth 0.5 sine 440 sine 660 vol 0.5");
    ASSERT_EQ (runRenderer (folder, { "base.wav", "base-out.wav" }).exitCode, 0);
    const auto reference = decode (file ("base-out.wav"));

    // A tolerance of 0 demands identical samples, a positive one bounds the lossy encodings'
    // error, and -1 marks files resampled to 96 kHz.
    const struct
    {
        const char* what;
        const char* made;
        const char* name;
        float tolerance; // 0: the same bits as the 16-bit source's render
    } encodings[] {
        { "64-bit float", "ffmpeg -loglevel error -i base.wav -c:a pcm_f64le -rf64 never f64.wav", "f64.wav", 0 },
        { "64-bit float, plain fmt chunk", "sox base.wav -e floating-point -b 64 f64-plain.wav", "f64-plain.wav", 0 },
        { "mu-law", "ffmpeg -loglevel error -i base.wav -c:a pcm_mulaw mulaw.wav", "mulaw.wav", 0.05f },
        { "A-law", "sox base.wav -e a-law alaw.wav", "alaw.wav", 0.05f },
        { "8-bit unsigned", "ffmpeg -loglevel error -i base.wav -c:a pcm_u8 u8.wav", "u8.wav", 0.02f },
        { "extensible 24-bit", "ffmpeg -loglevel error -i base.wav -c:a pcm_s24le x24.wav", "x24.wav", 0 },
        // ffmpeg writes WAVE_FORMAT_EXTENSIBLE above 48 kHz whatever the encoding.
        { "extensible mu-law", "ffmpeg -loglevel error -i base.wav -ar 96000 -c:a pcm_mulaw xmulaw.wav", "xmulaw.wav", -1 },
        { "extensible A-law", "ffmpeg -loglevel error -i base.wav -ar 96000 -c:a pcm_alaw xalaw.wav", "xalaw.wav", -1 },
        { "extensible 8-bit", "ffmpeg -loglevel error -i base.wav -ar 96000 -c:a pcm_u8 xu8.wav", "xu8.wav", -1 },
        { "extensible 64-bit float", "ffmpeg -loglevel error -i base.wav -ar 96000 -c:a pcm_f64le xf64.wav", "xf64.wav", -1 },
        { "AIFF-C float", "sox base.wav -e floating-point -b 32 f32.aifc", "f32.aifc", 0 },
        { "AIFF-C 64-bit float", "sox base.wav -e floating-point -b 64 f64.aifc", "f64.aifc", 0 },
        { "RF64", "ffmpeg -loglevel error -i base.wav -c:a pcm_s16le -rf64 always rf64.wav", "rf64.wav", 0 },
    };

    // Each encoding is rendered to the same out.wav, and empty renderer text means no warning was
    // printed.
    for (const auto& e : encodings)
    {
        SCOPED_TRACE (e.what);
        make (e.made);
        const auto rendered = runRenderer (folder, { e.name, "out.wav" });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.text;
        EXPECT_EQ (rendered.text, "");
        const auto output = decode (file ("out.wav"));
        // A resampled file cannot match sample for sample. Its 0.5 s is 48000 frames at 96 kHz,
        // and its level is compared with the reference's 24000 frames at 48 kHz.
        if (e.tolerance < 0)
        {
            // Resampled by ffmpeg: the same length at the new rate, the same level roughly.
            EXPECT_EQ (output.sampleRate, 96000.0);
            EXPECT_EQ (output.buffer.getNumSamples(), 48000);
            EXPECT_NEAR (output.buffer.getRMSLevel (0, 0, 48000), reference.buffer.getRMSLevel (0, 0, 24000), 0.02f);
        }
        else
        {
            // A shape mismatch returns infinity here and fails even the lossy tolerances.
            EXPECT_LE (largestDifference (output.buffer, reference.buffer), e.tolerance);
        }
    }

    // What cannot be read is named for what it is.
    make ("ffmpeg -loglevel error -i base.wav -c:a adpcm_ima_wav ima.wav");
    // GSM 6.10 is written at 8 kHz mono.
    make ("sox base.wav -e gsm-full-rate -r 8000 -c 1 gsm.wav");
    // A text file with a .wav name, to check that the error comes from the contents and not the
    // extension.
    make ("echo 'not audio' > text.wav");
    // Each unreadable input must end with exit code 1 and a message naming what the file is.
    const struct
    {
        const char* name;
        const char* message;
    } unreadable[] {
        { "ima.wav", "a WAV file of IMA ADPCM, an encoding not supported (WAV files of integer, floating-point, mu-law or A-law samples are)" },
        { "gsm.wav", "a WAV file of GSM 6.10, an encoding not supported" },
        { "text.wav", "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
    };
    for (const auto& u : unreadable)
    {
        const auto result = runRenderer (folder, { u.name, "never.wav" });
        EXPECT_EQ (result.exitCode, 1) << u.name;
        EXPECT_TRUE (result.text.contains (u.message)) << result.text;
        // A failed read must create no output file at all.
        EXPECT_FALSE (file ("never.wav").exists());
    }
}

// The broadcast WAV carries a bext chunk: time reference 4800000 samples, which is 100 s at 48
// kHz, plus a description, an originator and two tags.
TEST_F (RendererFiles, CarriesTagsTimestampIxmlAndMarkersWhereTheOutputHoldsThem)
{
    make ("ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1' -ac 2 -c:a pcm_s24le -write_bext 1 "
          "-metadata time_reference=4800000 -metadata description='Kick close' -metadata originator='Studio B' "
          "-metadata title=Kick -metadata artist='The Band' bwf.wav");
    const std::string ixml = "<BWFXML><PROJECT>Session</PROJECT></BWFXML>";
    // Chunks are appended as another recorder would place them after the audio: the 43-byte iXML
    // and two markers at frames 12000 and 36000.
    appendChunk (file ("bwf.wav"), "iXML", juce::MemoryBlock (ixml.data(), ixml.size()));
    appendChunk (file ("bwf.wav"), "cue ", cueChunk ({ 12000, 36000 }));
    make ("ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' -metadata title=Bass "
          "-metadata artist='The Band' tagged.flac");
    make ("ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' -metadata title=Snare "
          "-metadata comment='take 7' -metadata copyright='2026 The Band' named.aiff");
    make ("sox -n -r 44100 -c 2 -b 16 --comment 'take 5' annotated.aiff synth 1 sine 440");

    // Keys are as ffprobe names them. The WAV originator reads back as encoded_by, and the AIFF
    // artist as author. The warning is matched as a substring.
    const struct
    {
        const char* input;
        const char* output;
        std::map<juce::String, juce::String> tags; // as ffprobe reads them back
        const char* warning;                        // nullptr: none
    } cases[] {
        { "bwf.wav", "out.wav", { { "title", "Kick" }, { "artist", "The Band" }, { "time_reference", "4800000" }, { "encoded_by", "Studio B" } }, nullptr },
        { "bwf.wav", "out.flac", { { "title", "Kick" }, { "artist", "The Band" } },
          "out.flac (FLAC) cannot hold the BWF description and time reference, the markers, the iXML chunk of bwf.wav; left out" },
        { "bwf.wav", "out.aiff", { { "title", "Kick" }, { "author", "The Band" } },
          "out.aiff (AIFF) cannot hold the BWF description and time reference, the iXML chunk of bwf.wav; left out" },
        { "bwf.wav", "out.ogg", { { "title", "Kick" }, { "artist", "The Band" } }, "out.ogg (Ogg Vorbis) cannot hold" },
        { "tagged.flac", "out.wav", { { "title", "Bass" }, { "artist", "The Band" } }, nullptr },
        { "named.aiff", "out.flac", { { "title", "Snare" }, { "comment", "take 7" }, { "copyright", "2026 The Band" } }, nullptr },
        { "annotated.aiff", "out.flac", { { "comment", "take 5" } }, nullptr },
    };

    // All WAV-sourced cases read the same bwf.wav, and outputs of one name overwrite earlier ones.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " to " + c.output);
        const auto result = runRenderer (folder, { c.input, c.output });
        ASSERT_EQ (result.exitCode, 0) << result.text;
        // No expected warning means the renderer must print nothing at all.
        if (c.warning == nullptr)
        {
            EXPECT_EQ (result.text, "");
        }
        else
        {
            // Warnings carry the renderer's prefix, and the expected text may be only its start,
            // as for Ogg.
            EXPECT_TRUE (result.text.contains (juce::String ("orlenza-render: warning: ") + c.warning)) << result.text;
        }

        // A missing tag compares as "(missing)", so the failure shows which key was absent.
        const auto tags = tagsOf (folder, c.output);
        for (const auto& [key, value] : c.tags)
            EXPECT_EQ (tags.count (key) ? tags.at (key) : "(missing)", value) << key;
    }

    // Within WAV, the timestamp, iXML and markers come through byte for byte.
    ASSERT_EQ (runRenderer (folder, { "bwf.wav", "out.wav" }).exitCode, 0);
    // out.wav was last written from tagged.flac in the loop, so bwf.wav is rendered again before
    // its metadata is read back.
    juce::String problem;
    // readMetadata is given a function that opens a new stream on each call.
    const auto read = [] (const juce::File& f) { return [f] { return f.createInputStream(); }; };
    const auto metadata = orlenza::render::readMetadata (read (file ("out.wav")), problem);
    EXPECT_EQ (problem, "");
    EXPECT_EQ (metadata.timeReference, 4800000u);
    EXPECT_EQ (metadata.description, "Kick close");
    EXPECT_EQ (metadata.ixml, ixml);
    ASSERT_EQ (metadata.cues.size(), 2u);
    EXPECT_EQ (metadata.cues[1].position, 36000);
    // out.aiff still holds the AIFF case's render, and its markers must keep their positions.
    const auto aiff = orlenza::render::readMetadata (read (file ("out.aiff")), problem);
    ASSERT_EQ (aiff.cues.size(), 2u);
    EXPECT_EQ (aiff.cues[0].position, 12000);

    // --no-metadata: none of it, and no word about it.
    const auto bare = runRenderer (folder, { "bwf.wav", "bare.flac", "--no-metadata" });
    // --no-metadata must print no warning about what is left out.
    ASSERT_EQ (bare.exitCode, 0);
    EXPECT_EQ (bare.text, "");
    EXPECT_EQ (tagsOf (folder, "bare.flac").count ("title"), 0u);
}

// At -90 dBFS the amplitude is about 3.2e-5, and a 16-bit step is 1/32768, about 3.1e-5, so
// rounding leaves only a few values.
TEST_F (RendererFiles, DithersIntegerOutputsReproduciblyAndOnlyWhereAsked)
{
    // A sine at -90 dBFS: about 1 step of 16 bits. Rounded alone it becomes a few values with
    // truncation harmonics; with TPDF dither, noise around the float render.
    make ("sox -n -r 48000 -c 2 -b 32 -e floating-point quiet.wav synth 1 sine 1000 vol -90dB");
    // float.wav is the reference each integer output is compared with in steps.
    ASSERT_EQ (runRenderer (folder, { "quiet.wav", "float.wav", "--set", "mix=0" }).exitCode, 0);
    const auto exact = decode (file ("float.wav"));

    // dithered says whether the case expects TPDF noise, checked against rounding's half-step
    // bound.
    const struct
    {
        const char* what;
        juce::StringArray arguments;
        int bits;
        bool dithered;
    } cases[] {
        { "16-bit by default", { "--bits", "16" }, 16, true },
        { "16-bit FLAC by default", { "--bits", "16", "--format", "flac" }, 16, true },
        { "16-bit, none", { "--bits", "16", "--dither", "none" }, 16, false },
        { "24-bit by default", { "--bits", "24" }, 24, false },
        { "24-bit, TPDF", { "--bits", "24", "--dither", "tpdf" }, 24, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // "q.out" at index 1 is replaced by q.flac when "flac" is one of the arguments, else by
        // q.wav.
        juce::StringArray arguments { "quiet.wav", "q.out", "--set", "mix=0" };
        arguments.addArray (c.arguments);
        arguments.set (1, c.arguments.contains ("flac") ? "q.flac" : "q.wav");
        ASSERT_EQ (runRenderer (folder, arguments).exitCode, 0);
        const auto output = decode (file (arguments[1]));
        ASSERT_EQ (output.buffer.getNumSamples(), exact.buffer.getNumSamples());

        // The error in steps: rounding alone stays within half a step; TPDF adds noise of
        // variance 1/6 step² to rounding's 1/12, so its RMS is 0.5 steps.
        const auto steps = (double) (1 << (c.bits - 1));
        double sumOfSquares = 0, sum = 0, largest = 0;
        std::set<float> values;
        for (int i = 0; i < output.buffer.getNumSamples(); ++i)
        {
            const auto error = ((double) output.buffer.getSample (0, i) - (double) exact.buffer.getSample (0, i)) * steps;
            sumOfSquares += error * error;
            sum += error;
            largest = std::max (largest, std::abs (error));
            values.insert (output.buffer.getSample (0, i));
        }
        const auto n = (double) output.buffer.getNumSamples();
        if (c.dithered)
        {
            // The dithered error must have an RMS of 0.5 steps within 0.05, a mean of 0 within
            // 0.02, and no sample beyond 1.5 steps.
            EXPECT_NEAR (std::sqrt (sumOfSquares / n), 0.5, 0.05);
            EXPECT_NEAR (sum / n, 0.0, 0.02);
            EXPECT_LE (largest, 1.5);
        }
        else
        {
            // Rounding alone stays within half a step; 1e-6 allows for float error.
            EXPECT_LE (largest, 0.5 + 1e-6);
        }
        if (c.bits == 16)
        {
            // Rounding a one-step sine leaves only about three values, while dither spreads the
            // samples over more than five.
            EXPECT_EQ (values.size() > 5, c.dithered) << values.size() << " distinct values";
        }

        // The same render twice gives the same bytes.
        juce::MemoryBlock first, second;
        // The same arguments are rendered again, and the two files must match byte for byte.
        file (arguments[1]).loadFileAsData (first);
        ASSERT_EQ (runRenderer (folder, arguments).exitCode, 0);
        file (arguments[1]).loadFileAsData (second);
        EXPECT_TRUE (first == second);
    }
}

// The file-to-file renders are the references each pipeline must match exactly.
TEST_F (RendererFiles, PipesReadStandardInputAndWriteStandardOutputOnly)
{
    make ("sox -n -r 44100 -c 2 -b 24 in.wav synth 1 pinknoise vol 0.3");
    ASSERT_EQ (runRenderer (folder, { "in.wav", "ref.wav", "--preset", "wide-pad" }).exitCode, 0);
    ASSERT_EQ (runRenderer (folder, { "in.wav", "ref.flac", "--preset", "wide-pad" }).exitCode, 0);
    ASSERT_EQ (runRenderer (folder, { "in.wav", "ref24.wav", "--preset", "wide-pad", "--bits", "24" }).exitCode, 0);
    const auto reference24 = decode (file ("ref24.wav"));
    const auto reference = decode (file ("ref.wav"));
    const auto referenceFlac = decode (file ("ref.flac"));

    const struct
    {
        const char* line;
        const char* result;
        // expected refers to buffers in the locals above, which outlive this array.
        const juce::AudioBuffer<float>& expected;
    } pipelines[] {
        { "sox in.wav -t wav - | orlenza-render - - --preset wide-pad --bits 24 | sox -t wav - piped.flac", "piped.flac", reference24.buffer },
        { "sox in.wav -t wav - | orlenza-render - - --preset wide-pad > piped.wav", "piped.wav", reference.buffer },
        { "cat in.wav | orlenza-render - - --preset wide-pad --format flac > catted.flac", "catted.flac", referenceFlac.buffer },
        { "orlenza-render in.wav - --preset wide-pad --show > shown.wav", "shown.wav", reference.buffer },
        { "sox in.wav -t flac - | orlenza-render - out.wav --preset wide-pad", "out.wav", reference.buffer },
    };
    for (const auto& p : pipelines)
    {
        SCOPED_TRACE (p.line);
        const auto run = shell (folder, p.line);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // sox marks its warnings with "WARN", so none may appear in standard error.
        EXPECT_FALSE (run.err.contains ("WARN")) << run.err;
        EXPECT_EQ (largestDifference (decode (file (p.result)).buffer, p.expected), 0.0f);
    }
    // --show went to standard error, beside the render on standard output.
    EXPECT_TRUE (shell (folder, "orlenza-render in.wav - --show 2>&1 >/dev/null").out.contains ("Output"));

    // The length in the header is the real one: a reader that trusts it sees every sample.
    const auto header = shell (folder, "orlenza-render in.wav - | head -c 8 | od -An -tu4");
    // head and od print the first two 32-bit words, "RIFF" and the RIFF size. The size after the
    // first space, plus 8, must equal ref.wav's file size, even though the header was written to a
    // pipe.
    EXPECT_EQ (header.out.trim().fromFirstOccurrenceOf (" ", false, false).trim().getLargeIntValue() + 8, file ("ref.wav").getSize());

    // A terminal is neither audio in nor a place for it.
    for (const auto* arguments : { "- out3.wav", "in.wav -" })
    {
        // script runs the renderer on a pseudo-terminal. Standard input is the terminal in the
        // first case and standard output in the second. Its -e flag returns the renderer's exit
        // code, and the terminal's text arrives on script's standard output.
        const auto terminal = shell (folder, juce::String ("script -qec '\"$ORLENZA_RENDER\" ") + arguments + "' /dev/null");
        EXPECT_EQ (terminal.exitCode, 1) << arguments;
        EXPECT_TRUE (terminal.out.contains ("is a terminal")) << terminal.out;
    }

    // Text on standard input must fail with code 1 and the unreadable-file message, and create no
    // file.
    const auto garbage = shell (folder, "echo nothing | orlenza-render - out2.wav");
    EXPECT_EQ (garbage.exitCode, 1);
    EXPECT_TRUE (garbage.err.contains ("cannot read standard input: not a WAV, AIFF, FLAC or Ogg Vorbis file")) << garbage.err;
    EXPECT_FALSE (file ("out2.wav").exists());
}

// The 4800 frames hold a different sine per channel at 0.25 amplitude.
TEST_F (RendererFiles, Rf64CarriesTheExtensibleFormatChunk)
{
    // Past 4 GB a WAV is written as RF64; the same writer, asked for RF64 on a short file.
    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.25f * std::sin ((float) i * 0.05f * (float) (c + 1)));

    for (const int bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto target = file ("big" + juce::String (bits) + ".wav");
        {
            juce::FileOutputStream stream (target);
            orlenza::render::SoundFileWriter writer (stream, { "WAV", SF_FORMAT_WAV, bits }, 48000.0, 2, buffer.getNumSamples(),
                                                     orlenza::render::Dither::none, true);
            ASSERT_TRUE (writer.write (buffer, buffer.getNumSamples()));
            ASSERT_TRUE (writer.close());
        }
        juce::MemoryBlock bytes;
        target.loadFileAsData (bytes);
        // 80 bytes leaves room for the headers inspected below.
        ASSERT_GT (bytes.getSize(), 80u);
        EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "RF64");
        const auto* data = static_cast<const char*> (bytes.getData());
        // If "fmt " is not found, the offset equals the file size and the next assertion fails.
        const auto fmt = std::search (data, data + bytes.getSize(), "fmt ", "fmt " + 4) - data;
        ASSERT_LT (fmt + 40, (std::ptrdiff_t) bytes.getSize());
        // The format tag follows the 4-byte id and 4-byte size; 0xfffe is WAVE_FORMAT_EXTENSIBLE,
        // whose chunk body is the 40 bytes checked above.
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (data + fmt + 8), 0xfffe);

        // sox and ffmpeg read it without a complaint, at the right length. (sox warns of every
        // extensible float file, ffmpeg's own too: it looks for the extension a second time.)
        const auto sox = shell (folder, "sox -V2 " + target.getFileName() + " -n stat 2>&1 | grep -i warn || true");
        EXPECT_EQ (sox.out.trim(), bits == 32 ? "sox WARN wav: wave header missing extended part of fmt chunk" : "");
        const auto ffprobe = shell (folder, "ffprobe -loglevel warning -show_entries stream=duration_ts -of csv=p=0 " + target.getFileName());
        // duration_ts counts frames, so all 4800 must be read.
        EXPECT_EQ (ffprobe.out.trim(), "4800") << ffprobe.err;
    }
}
} // namespace
