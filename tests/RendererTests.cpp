// Runs the built orlenza-render binary as a user would and checks files, exit codes and messages.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Parameters.h"
#include "RendererRun.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using orlenza::test::RunResult;
using orlenza::test::runRenderer;
using orlenza::test::testSignal;
using orlenza::test::writeAudio;
using orlenza::test::writeWav;

// The decoded content of a WAV file together with the format facts the tests compare: rate, bit
// depth and whether samples are stored as float. The defaults (no samples, rate 0, 0 bits, not
// float) are what a failed read leaves, so any expectation about a file that could not be read
// fails on its numbers instead of crashing.
struct Audio
{
    // Sized from the reader's channel count and length, so its sample count is what the file
    // announces as read back; it stays empty when no reader could be made.
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    // The reader's bitsPerSample. The tests expect 32 together with isFloat for float WAV, and 16
    // or 24 with isFloat false for PCM.
    unsigned int bits = 0;
    bool isFloat = false;
};

// Decodes a whole WAV file into memory. A missing file or one that is not WAV makes
// createReaderFor return null, and the default Audio comes back with an empty buffer, rate 0 and 0
// bits.
Audio readWav (const juce::File& file)
{
    Audio audio;
    juce::WavAudioFormat wav;
    // Passing true lets the format delete the stream when it cannot open it, and on success the
    // reader owns the stream. Releasing the unique_ptr therefore hands the stream over in both
    // cases, and nothing deletes it twice.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return audio;

    // The buffer is sized from the header's length, so the frame counts the tests check (22050,
    // 3000, 4 * 48000) are the counts the file declares.
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two trues ask for the reader's left and right channels. A mono file fills only channel
    // 0, which is the only channel the buffer was given.
    reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bits = reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    return audio;
}

// Exact comparison, with no tolerance: the tests use it to demand renders that match sample for
// sample, for example across block sizes or between --state and --set. Shapes are compared first
// so the element loop never reads past a shorter buffer. std::equal compares with float ==, so a
// NaN sample never matches.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! std::equal (a.getReadPointer (c), a.getReadPointer (c) + a.getNumSamples(), b.getReadPointer (c)))
            return false;
    return true;
}

// Whole-file bytes, compared with MemoryBlock's == to prove a file was left untouched or that two
// runs wrote the same bytes.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Names of the folder's direct entries, files and folders alike. The flags omit ignoreHiddenFiles,
// so dot-files such as the hidden partial renders are listed, and the partial-file test depends on
// that.
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Sorted case-sensitively, so two listings of the same folder compare equal whatever order the
    // directory returns them in.
    names.sort (false);
    return names;
}

// Each test gets a fresh folder of its own holding in.wav, and every renderer run uses that folder
// as its working directory, so the tests can name files relatively. TearDown removes the folder
// and everything the renderer left in it, so one test never sees another's files.
class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random hex suffix keeps test processes that run at the same time from sharing a
        // folder.
        folder = orlenza::test::makeTestFolder ("orlenza-render-test-");
        // makeTestFolder returns a default File when it cannot create the folder. That File is not
        // a directory, so this assertion stops the test before anything is written to an
        // unintended place.
        ASSERT_TRUE (folder.isDirectory());
        // 22050 frames at 44100 Hz is half a second of stereo. Several tests expect exactly 22050
        // frames in their outputs. writeWav's default of 32 bits makes it a float WAV.
        writeWav (file ("in.wav"), testSignal (2, 22050, 44100.0), 44100.0);
    }

    // Runs even after a failed assertion, so a test that stops early still leaves no folder
    // behind.
    void TearDown() override { folder.deleteRecursively(); }

    // Resolves a name inside the test folder, which is also the renderer's working folder, so
    // relative arguments and these Files name the same path.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Captures stderr unless stdout is asked for. Listings, --show, --help and --version print to
    // stdout; errors and warnings go to stderr.
    RunResult run (const juce::StringArray& arguments, bool wantStdout = false) const
    {
        return runRenderer (folder, arguments, wantStdout);
    }

    /** The state block the tool writes for the given --set arguments. */
    juce::MemoryBlock savedState (juce::StringArray arguments, const juce::String& name)
    {
        // The array is taken by value, so appending here leaves the caller's copy unchanged. With
        // no input or output file the tool only saves the state, so nothing is rendered.
        arguments.addArray ({ "--save-state", name });
        const auto result = run (arguments);
        // EXPECT rather than ASSERT so the function still returns a block. After a failed run the
        // state file does not exist, the block comes back empty, and the caller's comparison fails
        // as well.
        EXPECT_EQ (result.exitCode, 0) << result.text;
        return contentsOf (file (name));
    }

    // Set in SetUp. file(), run() and savedState() resolve every name against it.
    juce::File folder;
};

// The listing must hold one line per catalogue entry, in catalogue order, each with its id, its
// display name and its default.
TEST_F (Renderer, ListsEveryParameterInCatalogueOrder)
{
    // stdout is wanted because the listing is printed there, not on stderr.
    const auto result = run ({ "--list-params" }, true);
    ASSERT_EQ (result.exitCode, 0);

    juce::StringArray lines;
    // trimEnd drops the final newline, so addLines makes no empty last line and the count can
    // equal numParameters exactly.
    lines.addLines (result.text.trimEnd());
    ASSERT_EQ (lines.size(), orlenza::numParameters);

    for (int i = 0; i < lines.size(); ++i)
    {
        // Line i is matched against catalogue entry i, which proves the order as well as the
        // presence of every entry.
        const auto& parameter = orlenza::parameterCatalogue[(size_t) i];
        // The space after the id stops an id that is a prefix of another from matching its line,
        // for example midFilter against midFilterFreq1.
        EXPECT_TRUE (lines[i].startsWith (parameter.id + " ")) << lines[i];
        EXPECT_TRUE (lines[i].contains (parameter.name)) << lines[i];
        EXPECT_TRUE (lines[i].contains ("default ")) << lines[i];
    }
    // Units, names and the band's off where a number alone does not say what it means.
    const auto lineOf = [&] (const juce::String& id)
    {
        // Returns the first line for the id, or an empty string when the id has no line, so a
        // missing id fails every contains check below and the failure message shows the empty
        // line.
        for (const auto& line : lines)
            if (line.startsWith (id + " "))
                return line;
        return juce::String();
    };
    // Each id is paired with fragments its line must hold: a range with its unit and step, the
    // default with its unit, the names of a choice parameter with their numbers, and 19 Hz
    // described as switching a band off.
    for (const auto& [id, expected] : std::vector<std::pair<const char*, juce::StringArray>> {
             { "width", { "0 to 100 %, step 0.01", "default 0 %" } },
             { "midFilterFreq1", { "19 to 20000 Hz, step 1, skew 0.4", "default 19 Hz (off)", "19 Hz: the band is off" } },
             { "midDistColor", { "default 0 (Warm)", "0 Warm, 1 Tube, 2 Tape, 3 Amp, 4 Destroy" } },
             { "rightCompressType", { "0 Soft, 1 Smooth, 2 Punch, 3 Hard, 4 Limit" } },
             { "leftPan", { "-100 to 100 %", "default -100 %" } },
             { "midVol", { "-24 to 24 dB, step 0.01", "default 0 dB" } },
             { "midFilterQ1", { "0.1 to 18, step 0.01", "default 0.7" } },
             { "sync", { "default 1 (on)", "0 off, 1 on" } },
             { "midFilter", { "default 0 (band 1)" } } })
        for (const auto& text : expected)
            EXPECT_TRUE (lineOf (id).contains (text)) << id << ": " << lineOf (id) << " lacks " << text;
}

// Values typed with their unit or by the name the editor shows give the plain number's setting.
TEST_F (Renderer, SetAcceptsUnitsAndTheEditorsNames)
{
    // Each typed form must set exactly what the plain number sets. The forms cover a unit with or
    // without a space, units in any case, a k multiplier (1.5kHz is 1500), off for a band
    // frequency (19), a choice name in any case (Tape is 2, destroy is 4, LIMIT is 4) and on or
    // off for switches.
    const std::pair<const char*, const char*> cases[] {
        { "width=50%", "width=50" },                   { "width=50 %", "width=50" },
        { "midVol=-3dB", "midVol=-3" },                { "midVol=-3 DB", "midVol=-3" },
        { "leftPan=-50%", "leftPan=-50" },             { "midDistGain=6dB", "midDistGain=6" },
        { "midFilterFreq1=1k", "midFilterFreq1=1000" }, { "midFilterFreq2=1.5kHz", "midFilterFreq2=1500" },
        { "midFilterFreq3=250Hz", "midFilterFreq3=250" }, { "midFilterFreq4=off", "midFilterFreq4=19" },
        { "midDistColor=Tape", "midDistColor=2" },     { "rightDistColor=destroy", "rightDistColor=4" },
        { "midCompressType=LIMIT", "midCompressType=4" }, { "leftMute=on", "leftMute=1" },
        { "sync=off", "sync=0" },
    };
    for (const auto& [typed, plain] : cases)
    {
        SCOPED_TRACE (typed);
        // No input file is given, so the run only saves the state built from the setting.
        const auto result = run ({ "--set", typed, "--save-state", "typed.state" });
        EXPECT_EQ (result.exitCode, 0) << result.text;
        // An empty stderr proves that none of these values was snapped or clamped, and so that
        // each one parsed to an exact value in range.
        EXPECT_EQ (result.text, "");
        // Equal state blocks mean both spellings stored the same value. The reference file is
        // rewritten by every iteration, so each case is compared against a fresh render of its own
        // plain form.
        EXPECT_EQ (contentsOf (file ("typed.state")), savedState ({ "--set", plain }, "plain.state"));
    }
}

// --show prints every parameter in catalogue order, each value with its unit or choice name, after
// the preset and --set have been applied, and renders nothing.
TEST_F (Renderer, ShowPrintsEveryValueInItsUnits)
{
    // The preset is applied first and the two --set values go on top of it. With no file names
    // given, the run only prints.
    const auto result = run ({ "--preset", "wide-pad", "--set", "midDistColor=Tape", "--set", "midFilterFreq1=1k", "--show" }, true);
    ASSERT_EQ (result.exitCode, 0);

    juce::StringArray lines;
    lines.addLines (result.text.trimEnd());
    ASSERT_EQ (lines.size(), orlenza::numParameters);
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].startsWith (orlenza::parameterCatalogue[(size_t) i].id + " ")) << lines[i];

    // 60 % is the preset's width, 2 (Tape) and 1000 Hz come from the --set values, 19 Hz (off) is
    // a band left at its default, 100 % is the mix and 1 (on) is sync.
    for (const auto* expected : { "60 %", "2 (Tape)", "1000 Hz", "19 Hz (off)", "100 %", "1 (on)" })
        EXPECT_TRUE (result.text.contains (expected)) << expected << " in\n" << result.text;
    // The first catalogue line ends with the preset's 60 %, so a value printed at the start of the
    // line, or after another field, fails here.
    EXPECT_TRUE (lines[0].endsWith ("60 %")) << lines[0];
    // --show without files must write no render; out.wav is the name a render would have used in
    // the other tests.
    EXPECT_FALSE (file ("out.wav").exists());

    // At the parameter's step, not the float's last digits: 1.3 is stored as 1.2999992.
    const auto stepped = run ({ "--set", "midVol=1.3", "--set", "output=-1.1", "--set", "midFilterQ1=0.75", "--show" }, true);
    ASSERT_EQ (stepped.exitCode, 0) << stepped.text;
    // The expected strings include the spaces that pad each display name to a column, so they
    // check the alignment as well as the rounding to each parameter's step.
    for (const auto* expected : { "Mid Vol                 1.3 dB", "Output                  -1.1 dB", "Mid Filter Q 1          0.75" })
        EXPECT_TRUE (stepped.text.contains (expected)) << expected << " in\n" << stepped.text;
}

// The help must name every option and be identical under -h.
TEST_F (Renderer, HelpExplainsEveryMode)
{
    const auto result = run ({ "--help" }, true);
    EXPECT_EQ (result.exitCode, 0);
    // Compares the whole text, so -h must print exactly what --help prints, not merely similar
    // text.
    EXPECT_EQ (run ({ "-h" }, true).text, result.text);
    for (const auto* option : { "--set", "--preset", "--state", "--save-state", "--block", "--bits", "--list-params", "--list-presets",
                                "--demo", "--snapshot", "--scale", "--version", "--out-dir", "--jobs" })
        EXPECT_TRUE (result.text.contains (option)) << option;
}

// help2man builds the manual page's name line from this.
TEST_F (Renderer, VersionIsOneLineWithTheReleaseNumber)
{
    // Exactly the tool's name, a space, the release string and one newline on stdout, with nothing
    // else.
    const auto result = run ({ "--version" }, true);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.text, juce::String ("orlenza-render ") + JucePlugin_VersionString + "\n");
    // --version takes no value. Giving it one is a usage error with exit code 2, which the tests
    // keep apart from the exit code 1 of failed renders and unreadable inputs.
    EXPECT_EQ (run ({ "--version=1" }).exitCode, 2);
}

// One invocation that must fail: prepare creates the files it needs, the arguments are passed as
// given, and the message fragment must appear on stderr.
struct ErrorCase
{
    const char* what;
    // Runs in the fixture's folder before the run. Files it makes stay there for the cases that
    // follow, since every case shares one folder.
    std::function<void (const juce::File& folder)> prepare;
    juce::StringArray arguments;
    const char* expectedMessage;
};

// Every bad invocation must fail with a single line of stderr that starts with the error prefix,
// and must leave the folder's listing and in.wav exactly as they were.
TEST_F (Renderer, FailsWithOneLineMessageAndTouchesNothing)
{
    // Builds a prepare function that writes text to a file. The lambda captures by value, and both
    // pointers refer to string literals, so they stay valid for as long as the cases array exists.
    const auto writeText = [] (const char* name, const char* text)
    {
        return [=] (const juce::File& f) { f.getChildFile (name).replaceWithText (text); };
    };
    const auto nothing = [] (const juce::File&) {};

    // Each case names the expected reason; the prefix and single-line checks are shared in the
    // loop below. Usage errors, unreadable inputs, state files and output paths that name the
    // input through .., a symlink or a sibling folder are all covered.
    const ErrorCase cases[] {
        { "missing input", nothing, { "missing.wav", "out.wav" }, "does not exist" },
        { "input is not audio", writeText ("text.wav", "just some text, not RIFF"), { "text.wav", "out.wav" }, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { "input is a folder", [] (const juce::File& f) { f.getChildFile ("dir").createDirectory(); }, { "dir", "out.wav" }, "is a folder" },
        { "three channels", [] (const juce::File& f) { writeWav (f.getChildFile ("three.wav"), testSignal (3, 1000, 44100.0), 44100.0); },
          { "three.wav", "out.wav" }, "only mono and stereo" },
        { "unknown id", nothing, { "in.wav", "out.wav", "--set", "midvolume=3" }, "unknown parameter \"midvolume\" (did you mean \"midVol\"?" },
        { "unknown id, typo", nothing, { "in.wav", "out.wav", "--set", "leftFiltrFreq2=300" }, "did you mean \"leftFilterFreq2\"?" },
        { "value is a word", nothing, { "in.wav", "out.wav", "--set", "midVol=loud" }, "malformed value \"loud\" for midVol" },
        { "value is empty", nothing, { "in.wav", "out.wav", "--set", "midVol=" }, "malformed value" },
        { "value has another unit", nothing, { "in.wav", "out.wav", "--set", "midVol=3Hz" }, "value \"3Hz\" for midVol is in Hz, but midVol takes a number in dB" },
        { "value has an unknown unit", nothing, { "in.wav", "out.wav", "--set", "width=5 parsecs" }, "malformed value \"5 parsecs\" for width: expected a number in %" },
        { "value in ms", nothing, { "in.wav", "out.wav", "--set", "midCompressGain=10ms" }, "is in ms, but midCompressGain takes" },
        { "colour misspelt", nothing, { "in.wav", "out.wav", "--set", "midDistColor=tap" }, "unknown value \"tap\" for midDistColor (did you mean \"Tape\"?)" },
        { "band frequency word", nothing, { "in.wav", "out.wav", "--set", "midFilterFreq1=on" }, "or off" },
        { "value is not finite", nothing, { "in.wav", "out.wav", "--set", "mix=nan" }, "malformed value" },
        { "setting without =", nothing, { "in.wav", "out.wav", "--set", "midVol" }, "--set needs id=value" },
        { "state is garbage", writeText ("bad.state", "\x01\x02 not xml <<"), { "in.wav", "out.wav", "--state", "bad.state" }, "neither a state block nor XML" },
        { "state has another root", writeText ("other.xml", "<?xml version=\"1.0\"?><PRESET/>"), { "in.wav", "out.wav", "--state", "other.xml" }, "holds <PRESET>, not <PARAMETERS>" },
        { "state block truncated", writeText ("short.state", "VC2!"), { "in.wav", "out.wav", "--state", "short.state" }, "damaged state block" },
        { "state file missing", nothing, { "in.wav", "out.wav", "--state", "none.state" }, "state file" },
        { "state value is a word", writeText ("word.xml", "<PARAMETERS><PARAM id=\"midVol\" value=\"abc\"/></PARAMETERS>"),
          { "in.wav", "out.wav", "--state", "word.xml" }, "malformed value \"abc\" for midVol" },
        { "output is the input", nothing, { "in.wav", "in.wav" }, "is the input file" },
        { "output is the input, spelled differently", [] (const juce::File& f) { f.getChildFile ("sub").createDirectory(); },
          { "in.wav", "sub/../in.wav" }, "is the input file" },
        { "output is a link to the input", [] (const juce::File& f) { f.getChildFile ("in.wav").createSymbolicLink (f.getChildFile ("link.wav"), true); },
          { "in.wav", "link.wav" }, "is the input file" },
        { "output folder missing", nothing, { "in.wav", "nowhere/out.wav" }, "does not exist" },
        { "output is a folder", [] (const juce::File& f) { f.getChildFile ("outdir").createDirectory(); }, { "in.wav", "outdir" }, "is a folder" },
        { "bits not offered", nothing, { "in.wav", "out.wav", "--bits", "12" }, "--bits must be 16, 24 or 32" },
        { "block of zero", nothing, { "in.wav", "out.wav", "--block", "0" }, "--block must be between 1 and" },
        { "block not a number", nothing, { "in.wav", "out.wav", "--block", "big" }, "--block needs a whole number" },
        { "block negative", nothing, { "in.wav", "out.wav", "--block", "-5" }, "--block must be between 1 and 65536, got -5" },
        { "scale without snapshot", nothing, { "in.wav", "out.wav", "--scale", "2" }, "--scale applies to --snapshot only" },
        { "list with a preset", nothing, { "--list-params", "--preset", "lo-fi" }, "--list-params takes no --preset" },
        { "long without list", nothing, { "in.wav", "out.wav", "--long" }, "--long goes with --list-presets" },
        { "single-dash option", nothing, { "in.wav", "out.wav", "-x" }, "unknown option -x (a file whose name starts with '-' goes after --)" },
        { "vstpreset of another plug-in", [] (const juce::File& f)
          {
              // A bare VST3 preset header: the tag, version 1, a 32-character class id that is not
              // this plug-in's, and a chunk-list offset of 48. The file must be refused by its
              // class id.
              juce::MemoryOutputStream header;
              header.write ("VST3", 4);
              header.writeInt (1);
              header.write ("0123456789ABCDEF0123456789ABCDEF", 32);
              // 48 is the header's own size: 4 bytes of tag, 4 of version, 32 of class id and 8 of
              // this offset.
              header.writeInt64 (48);
              f.getChildFile ("other.vstpreset").replaceWithData (header.getData(), header.getDataSize());
          },
          { "in.wav", "out.wav", "--state", "other.vstpreset" }, "is a VST3 preset for another plug-in" },
        { "LV2 preset without state", writeText ("empty.ttl", "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n<urn:x> a pset:Preset .\n"),
          { "in.wav", "out.wav", "--state", "empty.ttl" }, "holds no Orlenza state" },
        { "unknown option", nothing, { "in.wav", "out.wav", "--louder" }, "unknown option --louder" },
        { "no output", nothing, { "in.wav" }, "no output file given" },
        { "three files without --out-dir", nothing, { "in.wav", "a.wav", "b.wav" }, "too many arguments: \"b.wav\" (to render several files, give --out-dir DIR)" },
        { "two inputs, one output name", [] (const juce::File& f) { writeWav (f.getChildFile ("sub/in.wav"), testSignal (2, 100, 44100.0), 44100.0); },
          { "in.wav", "sub/in.wav", "--out-dir", "out" }, "\"in.wav\" and \"sub/in.wav\" would both be written to out/in.wav" },
        { "two inputs, one output format", [] (const juce::File& f) { writeWav (f.getChildFile ("in.aif"), testSignal (2, 100, 44100.0), 44100.0); },
          { "in.wav", "in.aif", "--out-dir", "out", "--format", "flac" }, "would both be written to out/in.flac" },
        { "standard input in a batch", nothing, { "in.wav", "-", "--out-dir", "out" }, "- (standard input) cannot be an input of --out-dir" },
        { "no jobs", nothing, { "in.wav", "--out-dir", "out", "--jobs", "0" }, "--jobs must be between 1 and 256, got 0" },
        { "jobs without --out-dir", nothing, { "in.wav", "out.wav", "--jobs", "2" }, "--jobs goes with --out-dir" },
        { "out-dir without inputs", nothing, { "--out-dir", "out" }, "no input files given for --out-dir" },
        { "out-dir's parent missing", nothing, { "in.wav", "--out-dir", "nowhere/out" }, "folder " },
        { "out-dir is a file", nothing, { "in.wav", "--out-dir", "in.wav" }, "is not a folder" },
        { "bad preset in a batch", nothing, { "in.wav", "--out-dir", "out", "--preset", "loud" }, "no factory preset \"loud\"" },
        { "nothing at all", nothing, {}, "no input and output files given" },
    };

    // Taken once, before any case runs, so every case is checked against the original bytes.
    const auto input = contentsOf (file ("in.wav"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Runs before the listing is taken, so files made by prepare are not counted as the
        // renderer's changes.
        c.prepare (folder);
        const auto filesBefore = fileNamesIn (folder);

        // The message is read from stderr, where errors go.
        const auto result = run (c.arguments);

        // Any nonzero code is accepted; the test does not tell usage errors apart from failed
        // reads.
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.text.contains (c.expectedMessage)) << result.text;
        // Every error must begin with the tool's name and error:, so scripts can recognise it.
        EXPECT_TRUE (result.text.startsWith ("orlenza-render: error: ")) << result.text;
        // After trimming the final newline no newline may remain, which proves the message is one
        // line.
        EXPECT_EQ (result.text.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.text;

        // No output, no leftover temporary file, and the input exactly as it was.
        EXPECT_EQ (fileNamesIn (folder), filesBefore);
        // The input must match byte for byte, which also catches a render written over it by a
        // path that names it differently.
        EXPECT_EQ (contentsOf (file ("in.wav")), input);
    }
}

/** A file's bytes as the format's writer makes them. */
juce::MemoryBlock encoded (juce::AudioFormat&& format, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // Receives the encoded bytes; the stream below writes straight into it.
    juce::MemoryBlock block;
    // Held in a unique_ptr until the writer takes it, so the stream is freed if no writer is made.
    auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    // A format that cannot take the rate, channel count or depth returns no writer and keeps no
    // hold on the stream, which the unique_ptr then deletes.
    if (writer == nullptr)
        return {};
    // The writer now owns the stream, and releasing it here keeps the stream from being deleted a
    // second time.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset(); // the header is complete once the writer is gone
    return block;
}

/** Where the first chunk called `id` begins, past its 8-byte header. */
size_t chunkBody (const juce::MemoryBlock& block, const char* id)
{
    // Starts at 12, past the container's own 4-byte tag, 4-byte size and 4-byte form type, and
    // steps one byte at a time instead of following chunk sizes. i + 8 <= size keeps both the id
    // and the size field inside the block. For a header where fmt sits at 12, the result is 20.
    for (size_t i = 12; i + 8 <= block.getSize(); ++i)
        if (std::memcmp (block.begin() + i, id, 4) == 0)
            return i + 8;
    ADD_FAILURE() << "no " << id << " chunk";
    // Returns the block's size, an offset past all its data, alongside the recorded failure.
    return block.getSize();
}

// Takes the block by value, so the caller's copy stays whole. Shrinking it keeps only the first
// size bytes, which gives a file cut off at that point.
juce::MemoryBlock cutAt (juce::MemoryBlock block, size_t size)
{
    block.setSize (size);
    return block;
}

// The framework's readers report the length a header announces and make up silence past the
// end of the data: a damaged header or a cut-off file must not render to a longer output.
TEST_F (Renderer, DamagedOrCutOffInputRendersOnlyWhatTheFileHolds)
{
    constexpr double rate = 48000.0;
    // One second of stereo at 48 kHz: 48000 frames, the length every case below measures against.
    const auto signal = testSignal (2, 48000, rate);

    // 16-bit stereo uses 4 bytes per frame, so the samples take 48000 * 4 = 192000 bytes.
    const auto wav = encoded (juce::WavAudioFormat(), signal, rate, 16); // 192 KB
    const auto wavData = chunkBody (wav, "data");
    auto claims4GB = wav;
    // WAV sizes are little-endian, and swapIfBigEndian stores them that way on any host.
    // 0xfffffff0 is about 4.29e9 bytes, far more than the 192000 actually present.
    const auto claim = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xfffffff0);
    // Overwrites the data chunk's size field, which sits just before its body.
    std::memcpy (claims4GB.begin() + wavData - 4, &claim, 4);

    // 24-bit stereo uses 6 bytes per frame, the step the AIFF cut below counts in.
    const auto aiff = encoded (juce::AiffAudioFormat(), signal, rate, 24);
    const auto aiffData = chunkBody (aiff, "SSND") + 8; // past the offset and block size fields

    // FLAC frames do not depend on what follows them: a file cut just past the frames of a
    // shorter encoding of the same start holds exactly that encoding's samples.
    const auto mono = testSignal (1, 6 * 4096, rate);
    const auto flac = encoded (juce::FlacAudioFormat(), mono, rate, 16);
    juce::AudioBuffer<float> start (1, 3 * 4096);
    start.copyFrom (0, 0, mono, 0, 0, start.getNumSamples());
    // Only the size is kept. By the comment above, the full encoding's first three frames end at
    // this offset, and 100 bytes further the file stops inside its fourth frame, so 3 * 4096 =
    // 12288 frames can be decoded.
    const auto flacPrefixSize = encoded (juce::FlacAudioFormat(), start, rate, 16).getSize();

    // One damaged file: the bytes written under name, what the render must report, and how many
    // frames it must keep.
    struct Case
    {
        const char* what;
        const char* name;
        juce::MemoryBlock bytes;
        // The frame count the output must have, or -1 for a file that has to be refused with an
        // error.
        int heldFrames; // -1: refused
        const char* message;
    };
    // For the cut WAV, 27000 whole frames of 4 bytes plus 3 bytes of the next are kept, and the
    // partial frame is dropped; 27000 / 48000 = 0.5625 s, shown as 0.56 s. Three bytes after the
    // data header make up no whole frame, so that file holds no audio. The AIFF cut keeps 10000
    // frames of 6 bytes plus 5 stray bytes.
    const Case cases[] {
        { "data chunk claims 4 GB", "huge.wav", claims4GB, 48000, "rendered the 48000 samples (1.00 s) it holds" },
        { "cut off mid-frame", "cut.wav", cutAt (wav, wavData + 27000 * 4 + 3), 27000, "shorter than its header says (1.00 s); rendered the 27000 samples (0.56 s)" },
        { "cut off after the header", "empty.wav", cutAt (wav, wavData + 3), -1, "holds no audio, though its header announces 1.00 s" },
        { "AIFF cut off", "cut.aiff", cutAt (aiff, aiffData + 10000 * 6 + 5), 10000, "rendered the 10000 samples" },
        { "AIFF cut off at its sound data", "empty.aiff", cutAt (aiff, aiffData), -1, "holds no audio" },
        { "FLAC cut off mid-frame", "cut.flac", cutAt (flac, flacPrefixSize + 100), 3 * 4096, "rendered the 12288 samples" },
        { "FLAC cut off after its header", "empty.flac", cutAt (flac, 42), -1, "holds no audio" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has its own file name, so a case never reads the bytes of an earlier one.
        ASSERT_TRUE (file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // Removes the previous case's output, so a file left behind cannot satisfy this case's
        // checks.
        file ("out.wav").deleteFile();

        const auto result = run ({ c.name, "out.wav" });

        // A file with some audio renders with a warning; one with none is refused with an error.
        // Both go on one line of stderr.
        EXPECT_TRUE (result.text.startsWith (c.heldFrames < 0 ? "orlenza-render: error: " : "orlenza-render: warning: ")) << result.text;
        EXPECT_TRUE (result.text.contains (c.message)) << result.text;
        EXPECT_EQ (result.text.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.text;

        if (c.heldFrames < 0)
        {
            // Exit code 1 for an input that holds no audio, unlike the 2 of usage errors, and no
            // output may be created.
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_FALSE (file ("out.wav").exists());
        }
        else
        {
            EXPECT_EQ (result.exitCode, 0);
            const auto output = readWav (file ("out.wav"));
            // The output holds what the file held, not the length its header announced and not
            // padding made up past the end of the data.
            EXPECT_EQ (output.buffer.getNumSamples(), c.heldFrames);
            EXPECT_EQ (output.sampleRate, rate);
        }
    }
}

TEST_F (Renderer, FailureKeepsAnExistingOutputAndSuccessReplacesItCleanly)
{
    // A known text, so any replacement of the file is seen.
    file ("out.wav").replaceWithText ("previous render");

    // An unknown parameter makes the run fail before it writes anything.
    auto result = run ({ "in.wav", "out.wav", "--set", "nosuch=1" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous render");

    // The same output path after a success: the old text must be replaced by real audio.
    result = run ({ "in.wav", "out.wav", "--bits", "24" });
    ASSERT_EQ (result.exitCode, 0) << result.text;
    // 22050 is in.wav's length, so the file now holds the full render.
    EXPECT_EQ (readWav (file ("out.wav")).buffer.getNumSamples(), 22050);
    // Only the input and the output remain, with no hidden partial file next to them.
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ({ "in.wav", "out.wav" }));
}

// A render killed outright (SIGKILL, power loss) leaves its hidden partial file; the next render
// over the same target removes it, and says so, unless a live render still holds it.
TEST_F (Renderer, PartialFilesAreHiddenAndTheNextRenderRemovesAKilledRunsOnly)
{
    // A hidden partial for out.wav, named the way the renderer names its temporary files: a dot,
    // the target's name, an 8-digit hex tag and the partial suffix. No process holds it, so the
    // next render must remove it and say so.
    const auto killed = file (".out.wav.0badf00d.orlenza-partial");
    killed.replaceWithText ("partial audio");
    // The same target with another tag. It is locked below, so it counts as held by a render still
    // running and must be left alone.
    const auto live = file (".out.wav.1234abcd.orlenza-partial");
    live.replaceWithText ("being written");
    // A partial for a different target, which a render of out.wav must never touch, locked or not.
    const auto otherTarget = file (".other.wav.0badf00d.orlenza-partial");
    otherTarget.replaceWithText ("someone else's");

    // O_CLOEXEC keeps this descriptor out of any process the test starts, so the renderer does not
    // inherit the lock and mistake it for its own.
    const auto liveDescriptor = ::open (live.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (liveDescriptor, 0);
    // An exclusive lock taken without waiting. The renderer must treat a locked partial as
    // belonging to a live render and keep it.
    ASSERT_EQ (::flock (liveDescriptor, LOCK_EX | LOCK_NB), 0);

    // The lock is held for the whole run and released only after it ends.
    const auto result = run ({ "in.wav", "out.wav" });
    ::close (liveDescriptor);

    ASSERT_EQ (result.exitCode, 0) << result.text;
    EXPECT_FALSE (killed.exists());
    EXPECT_TRUE (live.exists());
    EXPECT_TRUE (otherTarget.exists());
    // The removal is reported as a warning that names the file removed.
    EXPECT_TRUE (result.text.contains ("orlenza-render: warning: removed .out.wav.0badf00d.orlenza-partial")) << result.text;
    // The locked file's tag must not appear in the output at all, neither as removed nor in any
    // other message.
    EXPECT_FALSE (result.text.contains ("1234abcd")) << result.text;
    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ({ ".other.wav.0badf00d.orlenza-partial", ".out.wav.1234abcd.orlenza-partial", "in.wav", "out.wav" }));
}

// Input the render takes as it is but a user would want to hear of: no audio at all, and samples
// that are not finite numbers (NaN rendered as silence, infinity as full scale).
TEST_F (Renderer, WarnsOfAnEmptyInputAndOfSamplesThatAreNotFinite)
{
    // A 0-frame stereo WAV: rendering it succeeds with a warning and gives an empty output.
    writeWav (file ("empty.wav"), juce::AudioBuffer<float> (2, 0), 44100.0);
    auto result = run ({ "empty.wav", "out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.text;
    EXPECT_TRUE (result.text.contains ("orlenza-render: warning: empty.wav holds no audio (0 frames); out.wav is empty too")) << result.text;
    EXPECT_EQ (readWav (file ("out.wav")).buffer.getNumSamples(), 0);

    // 4410 frames, a tenth of a second, with three samples made non-finite below.
    auto odd = testSignal (2, 4410, 44100.0);
    odd.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    odd.setSample (1, 20, std::numeric_limits<float>::infinity());
    odd.setSample (1, 30, -std::numeric_limits<float>::infinity());
    // writeWav defaults to 32-bit float, so the NaN and both infinities are stored in the file as
    // they are; a PCM format could not hold them.
    writeWav (file ("odd.wav"), odd, 44100.0);
    result = run ({ "odd.wav", "odd-out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.text;
    // The warning counts all three non-finite samples, across both channels, in one sentence.
    EXPECT_TRUE (result.text.contains ("orlenza-render: warning: 3 samples of odd.wav are not finite numbers")) << result.text;
    // One line for all three samples, not one warning per sample.
    EXPECT_EQ (result.text.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.text;

    // A clean input says nothing.
    EXPECT_EQ (run ({ "in.wav", "clean.wav" }).text.trim(), "");
}

// The output WAV keeps the input's rate, channel count and length whatever the input format. Its
// depth follows --bits, and without it the output is 32-bit float.
TEST_F (Renderer, WritesWavAtTheInputsRateChannelsAndLength)
{
    struct Format
    {
        // The input name is reused by several rows; writeAudio deletes the old file before writing
        // the new one.
        const char* source;
        int channels;
        double sampleRate;
        // nullptr leaves --bits off the command line, so the default depth is tested.
        const char* bits; // nullptr: default
        unsigned int expectedBits;
        bool expectedFloat;
    };
    // Every row expects 3000 frames and the input's channel count and rate. Without --bits the
    // output is 32-bit float; with 16 or 24 it is PCM.
    const Format formats[] {
        { "source.wav", 2, 44100.0, nullptr, 32, true },
        { "source.wav", 2, 48000.0, "16", 16, false },
        { "source.wav", 1, 96000.0, "24", 24, false },
        { "source.wav", 1, 22050.0, "32", 32, true },
        { "source.aiff", 2, 44100.0, nullptr, 32, true },
        { "source.flac", 1, 48000.0, "16", 16, false },
        { "source.ogg", 2, 44100.0, nullptr, 32, true },
    };

    for (const auto& f : formats)
    {
        // The trace names the format, channel count and rate, so a failure shows which row it came
        // from.
        SCOPED_TRACE (juce::String (f.source) + ", " + juce::String (f.channels) + " channels at " + juce::String (f.sampleRate));
        const auto source = file (f.source);
        const auto signal = testSignal (f.channels, 3000, f.sampleRate);
        // The extension picks the encoder. AIFF, FLAC and WAV inputs are 24-bit PCM; Ogg is
        // written with 16 bits.
        if (source.hasFileExtension ("aiff"))
            writeAudio (juce::AiffAudioFormat(), source, signal, f.sampleRate, 24);
        else if (source.hasFileExtension ("flac"))
            writeAudio (juce::FlacAudioFormat(), source, signal, f.sampleRate, 24);
        else if (source.hasFileExtension ("ogg"))
            writeAudio (juce::OggVorbisAudioFormat(), source, signal, f.sampleRate, 16);
        else
            writeWav (source, signal, f.sampleRate, 24);

        juce::StringArray arguments { f.source, "rendered.wav" };
        if (f.bits != nullptr)
            arguments.addArray ({ "--bits", f.bits });
        // The output name is the same in every row, so each row's checks read the render it just
        // made.
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.text;

        const auto output = readWav (file ("rendered.wav"));
        EXPECT_EQ (output.buffer.getNumChannels(), f.channels);
        // The same 3000 frames at every rate: no row may pad the render or cut it short.
        EXPECT_EQ (output.buffer.getNumSamples(), 3000);
        EXPECT_EQ (output.sampleRate, f.sampleRate);
        EXPECT_EQ (output.bits, f.expectedBits);
        EXPECT_EQ (output.isFloat, f.expectedFloat);

        // A float format's fmt chunk carries its extension, which strict readers expect: float
        // is written as WAVE_FORMAT_EXTENSIBLE (22 bytes of extension, the float subformat);
        // PCM's has none.
        const auto bytes = contentsOf (file ("rendered.wav"));
        // Where the fmt chunk's body begins; its size field lies in the 4 bytes before it.
        const auto fmt = chunkBody (bytes, "fmt ");
        // Asserts the block is long enough before the reads below. fmt + 40 covers the longest
        // layout checked, the 40-byte extensible body.
        ASSERT_LT (fmt + 40, bytes.getSize());
        // The chunk's declared size: 16 for plain PCM, 40 when the 22-byte extension follows the
        // 18 bytes of the basic fields.
        const auto fmtSize = juce::ByteOrder::littleEndianInt (bytes.begin() + fmt - 4);
        EXPECT_EQ (fmtSize, f.expectedFloat ? 40u : 16u);
        if (f.expectedFloat)
        {
            // The format tag, the first field of the body.
            EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes.begin() + fmt), 0xfffe);
            // The extension size at offset 16, right after the 16 bytes of the basic fields.
            EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes.begin() + fmt + 16), 22);
            // Offset 24 = 16 + 2 bytes of extension size + 2 of valid bits + 4 of channel mask,
            // the start of the subformat id.
            EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes.begin() + fmt + 24), 3); // IEEE float
        }
    }
}

// Setting every parameter to its default must give the same samples as setting nothing, and
// changing any of four settings must give different samples.
TEST_F (Renderer, SettingsAtTheirDefaultsChangeNothingAndOthersDo)
{
    ASSERT_EQ (run ({ "in.wav", "plain.wav" }).exitCode, 0);

    juce::StringArray allDefaults { "in.wav", "defaults.wav" };
    // Every parameter, given its catalogue default as a decimal string, goes through the same
    // parsing as any typed value.
    for (const auto& parameter : orlenza::parameterCatalogue)
        allDefaults.addArray ({ "--set", parameter.id + "=" + juce::String (parameter.defaultValue) });
    const auto result = run (allDefaults);
    ASSERT_EQ (result.exitCode, 0) << result.text;
    // Any warning would mean a default, printed as a decimal, did not come back as exactly the
    // same value.
    EXPECT_EQ (result.text, "") << "no value of a default should need snapping";

    const auto plain = readWav (file ("plain.wav")).buffer;
    // The two renders must match sample for sample.
    EXPECT_TRUE (sameSamples (plain, readWav (file ("defaults.wav")).buffer));

    // When the render equals its input, the comparisons below could not show a difference made by
    // any setting, so the test stops here as skipped.
    if (sameSamples (plain, readWav (file ("in.wav")).buffer))
        GTEST_SKIP() << "the processor passes audio through unchanged; nothing to tell settings apart by";

    // Each setting moves one parameter away from its default and must change at least one sample.
    for (const auto* setting : { "output=-6", "midVol=-12", "width=100", "midDistColor=4" })
    {
        SCOPED_TRACE (setting);
        ASSERT_EQ (run ({ "in.wav", "changed.wav", "--set", setting }).exitCode, 0);
        EXPECT_FALSE (sameSamples (plain, readWav (file ("changed.wav")).buffer));
    }
}

// A value outside a parameter's range, or between its steps, must be stored at the nearest allowed
// value with a warning. The same value read from a state file must give the same warning, worded
// as coming from the state file.
TEST_F (Renderer, WarnsWhenAValueIsSnappedOrClamped)
{
    struct Case
    {
        const char* setting;
        const char* warning; // nullptr: none expected
    };
    // midVol 30 is clamped to 24; 1000.4 is snapped to a step of 1; 5 is below 19, so it becomes
    // 19 and the band is off; 2.4 becomes choice 2; 0.6 rounds to 1; 33.333 becomes 33.33. The
    // nullptr rows are exact values, which must stay silent.
    const Case cases[] {
        { "midVol=30", "midVol=30 became 24.00" },
        { "midVol=-6", nullptr },
        { "midFilterFreq1=1000.4", "became 1000" },
        { "midFilterFreq1=5", "became 19, which switches the band off" },
        { "midFilterQ1=0.7", nullptr },
        { "leftDistColor=2.4", "leftDistColor=2.4 became 2" },
        { "sync=0.6", "became 1" },
        { "leftPan=-100", nullptr },
        { "mix=33.333", "became 33.33" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        // No input file: the run only saves the state, so the stderr checked holds nothing but
        // warnings.
        const auto result = run ({ "--set", c.setting, "--save-state", "s.state" });
        EXPECT_EQ (result.exitCode, 0);
        // Silence is required for exact values; a warning line must both be a warning and name the
        // result.
        if (c.warning == nullptr)
            EXPECT_EQ (result.text, "");
        else
            EXPECT_TRUE (result.text.contains ("warning: ") && result.text.contains (c.warning)) << result.text;

        // The same value in a hand-written state file is checked the same way.
        const juce::String setting (c.setting);
        // The setting is split at its first '=', giving the id before it and the value text after
        // it for the state file's attributes.
        const auto equals = setting.indexOfChar ('=');
        // A minimal XML state holding just this one parameter, with its value written exactly as
        // typed on the command line.
        ASSERT_TRUE (file ("hand.xml").replaceWithText ("<PARAMETERS><PARAM id=\"" + setting.substring (0, equals) + "\" value=\""
                                                        + setting.substring (equals + 1) + "\"/></PARAMETERS>"));
        const auto fromState = run ({ "--state", "hand.xml", "--save-state", "s2.state" });
        EXPECT_EQ (fromState.exitCode, 0);
        if (c.warning == nullptr)
            EXPECT_EQ (fromState.text, "");
        else
            EXPECT_TRUE (fromState.text.contains ("warning: state file") && fromState.text.contains (c.warning)) << fromState.text;
    }
}

// The render must be the same, sample for sample, whatever --block is. The settings include a
// limiter-type compressor with gain, state that carries over from one block to the next.
TEST_F (Renderer, BlockSizeDoesNotChangeTheResult)
{
    // The reference render runs without --block, at the tool's default block size.
    ASSERT_EQ (run ({ "in.wav", "block512.wav", "--set", "width=100", "--set", "midCompressType=4", "--set", "midCompressGain=12" }).exitCode, 0);
    const auto reference = readWav (file ("block512.wav")).buffer;

    // Sizes of 1, a small power of two, 1000 (not a power of two) and a large one.
    for (const auto* block : { "1", "64", "1000", "4096" })
    {
        SCOPED_TRACE (block);
        ASSERT_EQ (run ({ "in.wav", "other.wav", "--block", block, "--set", "width=100", "--set", "midCompressType=4",
                          "--set", "midCompressGain=12" }).exitCode, 0);
        // An exact match: any dependence on block boundaries would show here as a differing
        // sample.
        EXPECT_TRUE (sameSamples (reference, readWav (file ("other.wav")).buffer));
    }
}

// A saved state block must restore to the same block, whether it is read back as binary or as its
// XML text. --set must apply after --state, and rendering from the state must equal rendering from
// the settings.
TEST_F (Renderer, StateRoundTripsThroughFilesAndMatchesTheSettings)
{
    const juce::StringArray settings { "--set", "midVol=-6", "--set", "leftDistColor=3", "--set", "width=40", "--set", "rightFilterFreq2=880" };
    const auto saved = savedState (settings, "a.state");
    // Requires content past the first bytes, before the block's leading tag is checked.
    ASSERT_GT (saved.getSize(), 9u);
    // The first four bytes must be the tag the state block format starts with, which
    // getXmlFromBinary below also reads.
    EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    // Restoring and saving again gives the same block; so does its XML text.
    EXPECT_EQ (savedState ({ "--state", "a.state" }, "b.state"), saved);

    // Decodes the block with the framework's own reader. Null would mean it is not in the
    // framework's binary XML form.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The same state written out as plain XML text, the other form --state accepts.
    file ("a.xml").replaceWithText (xml->toString());
    EXPECT_EQ (savedState ({ "--state", "a.xml" }, "c.state"), saved);

    // Each parameter is a child element found by its id attribute, holding its number in value.
    const auto* midVol = xml->getChildByAttribute ("id", "midVol");
    ASSERT_NE (midVol, nullptr);
    EXPECT_EQ (midVol->getDoubleAttribute ("value"), -6.0);

    // --set applies after --state.
    const auto overridden = savedState ({ "--state", "a.state", "--set", "midVol=0" }, "d.state");
    const auto overriddenXml = juce::AudioProcessor::getXmlFromBinary (overridden.getData(), (int) overridden.getSize());
    ASSERT_NE (overriddenXml, nullptr);
    EXPECT_EQ (overriddenXml->getChildByAttribute ("id", "midVol")->getDoubleAttribute ("value"), 0.0);
    // width keeps the 40 the state file gave it, so --set changed only midVol.
    EXPECT_EQ (overriddenXml->getChildByAttribute ("id", "width")->getDoubleAttribute ("value"), 40.0);

    // A render from the state equals a render from the same settings.
    auto fromSettings = juce::StringArray { "in.wav", "set.wav" };
    fromSettings.addArray (settings);
    ASSERT_EQ (run (fromSettings).exitCode, 0);
    // The same settings taken from the state file; both renders use the same input and block size.
    ASSERT_EQ (run ({ "in.wav", "state.wav", "--state", "a.state" }).exitCode, 0);
    EXPECT_TRUE (sameSamples (readWav (file ("set.wav")).buffer, readWav (file ("state.wav")).buffer));
}

// A state file with an id the tool does not know must still restore the ids it does know, with a
// warning that names the unknown one.
TEST_F (Renderer, StateWithUnknownIdsRestoresTheRestWithAWarning)
{
    // The root element is in lower case, and the file is still accepted as a state.
    file ("mixed.xml").replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<parameters><PARAM id="midVol" value="30"/><PARAM id="retired" value="1"/></parameters>)");

    const auto result = run ({ "--state", "mixed.xml", "--save-state", "out.state" });
    EXPECT_EQ (result.exitCode, 0) << result.text;
    // The warning quotes the unknown id, so the user can find it in the file.
    EXPECT_TRUE (result.text.contains ("\"retired\"")) << result.text;

    const auto block = contentsOf (file ("out.state"));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // midVol 30 from the file is clamped to the range top of 24 and kept.
    EXPECT_EQ (xml->getChildByAttribute ("id", "midVol")->getDoubleAttribute ("value"), 24.0);
}

// The editor is drawn to an image at 800 by 500, doubled by --scale 2, and a setting must change
// the picture.
TEST_F (Renderer, SnapshotDrawsTheEditorWithTheGivenSettings)
{
    ASSERT_EQ (run ({ "--snapshot", "editor.png" }).exitCode, 0);
    ASSERT_EQ (run ({ "--snapshot", "large.png", "--scale", "2" }).exitCode, 0);
    ASSERT_EQ (run ({ "--snapshot", "wide.png", "--set", "width=100" }).exitCode, 0);

    const auto editor = juce::ImageFileFormat::loadFrom (file ("editor.png"));
    const auto large = juce::ImageFileFormat::loadFrom (file ("large.png"));
    const auto wide = juce::ImageFileFormat::loadFrom (file ("wide.png"));
    ASSERT_TRUE (editor.isValid() && large.isValid() && wide.isValid());
    // Scale 1 gives the editor's size of 800 by 500 pixels.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (800, 500));
    EXPECT_EQ (large.getBounds(), juce::Rectangle<int> (1600, 1000));
    // width=100 must change at least one byte of the picture, so the settings really reach the
    // editor.
    EXPECT_NE (contentsOf (file ("editor.png")), contentsOf (file ("wide.png")));
}

// --demo writes its source material, a render and a picture for every factory preset, and prints a
// loudness report for each preset.
TEST_F (Renderer, DemoWritesMaterialRendersPicturesAndLoudness)
{
    // stdout is captured because the loudness report is printed there.
    const auto result = run ({ "--demo", "demo" }, true);
    ASSERT_EQ (result.exitCode, 0);

    const auto demo = file ("demo");
    const auto input = readWav (demo.getChildFile ("input-drums.wav"));
    EXPECT_EQ (input.sampleRate, 48000.0);
    EXPECT_EQ (input.buffer.getNumChannels(), 2);
    // Four seconds at 48 kHz; every render below must have the same length.
    EXPECT_EQ (input.buffer.getNumSamples(), 4 * 48000);
    EXPECT_TRUE (result.text.contains ("Integrated loudness (EBU R128)")) << result.text;

    const auto presets = run ({ "--list-presets" }, true);
    ASSERT_EQ (presets.exitCode, 0);
    juce::StringArray ids;
    // One preset id per line; every id must have its own files and report line in the demo folder.
    ids.addLines (presets.text.trimEnd());

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);
        // Each id has a line that starts after a newline with two spaces, the id and a space, so
        // one id cannot match inside another's line.
        EXPECT_TRUE (result.text.contains ("\n  " + id + " ")) << "a loudness line for " << id;

        const auto picture = juce::ImageFileFormat::loadFrom (demo.getChildFile (id + ".png"));
        // 1600 by 1000 is twice the editor's 800 by 500, so the demo pictures are drawn at scale
        // 2.
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (1600, 1000));

        // Each preset is rendered from both source files, and each render must keep the source's
        // full length.
        for (const juce::String material : { "drums", "chord" })
        {
            const auto rendered = readWav (demo.getChildFile (id + "-" + material + ".wav"));
            EXPECT_EQ (rendered.buffer.getNumSamples(), 4 * 48000);
        }
    }

    // A demo render is what the command line gives for the same preset.
    ASSERT_EQ (run ({ "demo/input-chord.wav", "again.wav", "--preset", ids[0] }).exitCode, 0);

    // The labels hosts show name the same presets as the ids.
    const auto byId = savedState ({ "--preset", "vocal-presence" }, "id.state");
    EXPECT_EQ (savedState ({ "--preset", "Vocal Presence" }, "label.state"), byId);
    EXPECT_EQ (savedState ({ "--preset", "VOCAL-PRESENCE" }, "upper.state"), byId);
    // The command-line render must equal the demo's render of the same preset, sample for sample.
    EXPECT_TRUE (sameSamples (readWav (demo.getChildFile (ids[0] + "-chord.wav")).buffer, readWav (file ("again.wav")).buffer));
}

// The factory presets as the build writes them for hosts.
juce::File builtPresets()
{
    // The presets folder sits next to the folder that holds the built binary: getParentDirectory
    // gives the binary's folder, and getSiblingFile names presets within that folder's parent.
    return juce::File (ORLENZA_RENDER_PATH).getParentDirectory().getSiblingFile ("presets");
}

// The built VST3 and LV2 preset files, and files a host might write, must restore exactly the
// state the preset id gives. Damaged preset files must be refused without saving anything.
TEST_F (Renderer, StateReadsVst3AndLv2PresetFiles)
{
    const auto expected = savedState ({ "--preset", "vocal-presence" }, "expected.state");

    const auto vst3 = builtPresets().getChildFile ("vst3/Vocal Presence.vstpreset");
    const auto lv2 = builtPresets().getChildFile ("lv2/Orlenza-presets.lv2/vocal-presence.ttl");
    // The message on failure shows where the presets were looked for.
    ASSERT_TRUE (vst3.existsAsFile() && lv2.existsAsFile()) << builtPresets().getFullPathName();
    // Copies the presets into the test folder, so the runs can name them relatively.
    ASSERT_TRUE (vst3.copyFileTo (file ("vocal.vstpreset")) && lv2.copyFileTo (file ("vocal.ttl")));
    EXPECT_EQ (savedState ({ "--state", "vocal.vstpreset" }, "from-vst3.state"), expected);
    EXPECT_EQ (savedState ({ "--state", "vocal.ttl" }, "from-lv2.state"), expected);

    // A VST3 host appends its own data to the plug-in's block; a host's LV2 preset may name the
    // property through a prefix and keep it in a long string.
    auto withHostData = contentsOf (file ("vocal.vstpreset"));
    const auto blockSize = expected.getSize();
    // The plug-in's state block followed by 17 bytes a host added: 8 zero bytes and the 9
    // characters of host data.
    juce::MemoryOutputStream hosted;
    hosted.write (expected.getData(), blockSize);
    hosted.write ("\0\0\0\0\0\0\0\0host data", 17);
    juce::MemoryOutputStream vstFile;
    // Tag and version 1, the version as 4 little-endian bytes.
    vstFile.write ("VST3\x01\0\0\0", 8);
    vstFile.write (withHostData.begin() + 8, 32);
    // The chunk list comes right after the 48-byte header and the data.
    vstFile.writeInt64 (48 + (juce::int64) hosted.getDataSize());
    vstFile.write (hosted.getData(), hosted.getDataSize());
    // A chunk list with one entry, Comp, that starts at 48 and covers the block together with the
    // host's bytes. The renderer must take only the plug-in's block from it.
    vstFile.write ("List", 4);
    vstFile.writeInt (1);
    vstFile.write ("Comp", 4);
    vstFile.writeInt64 (48);
    vstFile.writeInt64 ((juce::int64) hosted.getDataSize());
    ASSERT_TRUE (file ("hosted.vstpreset").replaceWithData (vstFile.getData(), vstFile.getDataSize()));
    EXPECT_EQ (savedState ({ "--state", "hosted.vstpreset" }, "from-hosted.state"), expected);

    // An LV2 preset that reaches the state property through a prefix and keeps the base64 block in
    // a triple-quoted long string.
    ASSERT_TRUE (file ("host.ttl").replaceWithText ("@prefix orl: <urn:brindlecap:orlenza:> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                                    "<> state:state [ orl:StateString \"\"\"" + expected.toBase64Encoding() + "\"\"\" ] .\n"));
    EXPECT_EQ (savedState ({ "--state", "host.ttl" }, "from-host-ttl.state"), expected);

    // Damaged preset files are refused whole.
    auto cut = contentsOf (file ("vocal.vstpreset"));
    // Drops the last 30 bytes of the real preset, which cuts into its chunk data or its list.
    cut.setSize (cut.getSize() - 30);
    ASSERT_TRUE (file ("cut.vstpreset").replaceWithData (cut.getData(), cut.getSize()));
    // The manifest name is replaced below by its full path, which is only known at run time.
    for (const auto& [name, message] : std::vector<std::pair<const char*, const char*>> {
             { "cut.vstpreset", "damaged VST3 preset" }, { "builtPresetsManifest", "holds no Orlenza state" } })
    {
        juce::String path (name);
        if (path == "builtPresetsManifest")
            path = builtPresets().getChildFile ("lv2/Orlenza-presets.lv2/manifest.ttl").getFullPathName();
        const auto result = run ({ "--state", path, "--save-state", "never.state" });
        // A refused preset exits with 1, like other unreadable inputs.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.text.contains (message)) << result.text;
        // Nothing may be saved from a file that was refused.
        EXPECT_FALSE (file ("never.state").exists());
    }
}

// Preset ids are listed, plain or with labels and descriptions. A preset starts from the defaults,
// --set overrides it, and bad preset arguments get specific errors.
TEST_F (Renderer, PresetsAreListedAndStartTheSetting)
{
    // --long adds the label hosts show and what each preset does.
    const auto described = run ({ "--list-presets", "--long" }, true);
    ASSERT_EQ (described.exitCode, 0);
    // The long form gives the id, the quoted label in parentheses, and then the description
    // indented by four spaces.
    EXPECT_TRUE (described.text.contains ("vocal-presence (\"Vocal Presence\")\n    Mid high-passed")) << described.text;

    const auto listed = run ({ "--list-presets" }, true);
    ASSERT_EQ (listed.exitCode, 0);
    juce::StringArray ids;
    ids.addLines (listed.text.trimEnd());
    // Requires at least 12 listed ids.
    EXPECT_GE (ids.size(), 12);
    EXPECT_TRUE (ids.contains ("vocal-presence")) << listed.text;
    for (const auto& id : ids)
        EXPECT_TRUE (id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << "short id: " << id;

    // A preset sets what it names and leaves the rest at the defaults; --set overrides it.
    const auto block = savedState ({ "--preset", "wide-pad", "--set", "midVol=-3" }, "p.state");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // 60 comes from the preset.
    EXPECT_EQ (xml->getChildByAttribute ("id", "width")->getDoubleAttribute ("value"), 60.0);
    // The --set value overrides the preset.
    EXPECT_EQ (xml->getChildByAttribute ("id", "midVol")->getDoubleAttribute ("value"), -3.0);
    // mix is not set by the preset and stays at its default of 100.
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 100.0);

    // Each invocation must fail with its message and must write no output. Misspelt presets get a
    // did-you-mean, and conflicting or doubled options are named.
    for (const auto& [arguments, message] : std::vector<std::pair<juce::StringArray, const char*>> {
             { { "in.wav", "out.wav", "--preset", "vocal" }, "no factory preset \"vocal\" (did you mean \"vocal-presence\"?" },
             { { "in.wav", "out.wav", "--preset", "Lo Fi" }, "did you mean \"lo-fi\"? --list-presets shows them)" },
             { { "in.wav", "out.wav", "--preset", "wide-pad", "--state", "p.state" }, "--preset and --state cannot be combined" },
             // "--preset=": an empty word on the command line reads the same (the runner here drops empty words).
             { { "in.wav", "out.wav", "--preset=" }, "--preset needs a name; an empty one was given" },
             { { "in.wav", "out.wav", "--preset", "lo-fi", "--preset", "wide-pad" }, "--preset was given twice (\"lo-fi\" and \"wide-pad\"): give one" },
             { { "in.wav", "out.wav", "--state=" }, "--state needs a name; an empty one was given" },
             { { "--list-presets", "--list-params" }, "cannot be combined" } })
    {
        const auto result = run (arguments);
        // Any nonzero code is accepted; only the message is checked.
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.text.contains (message)) << result.text;
        // No output may be created when the arguments are refused.
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

/** How the framework's readers see an audio file, whatever its format. */
struct AudioFileInfo
{
    // Compared with startsWith, so a reader's longer format name still matches.
    juce::String format; // the reader's format name; empty when no reader takes the file
    int channels = 0;
    juce::int64 length = 0;
    unsigned int bits = 0;
    bool isFloat = false;
};

// Opens the file with every basic format the framework registers and reports what the reader sees.
// A file no format takes gives the default info, with an empty format name.
AudioFileInfo audioFileInfo (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    // Channels, length in frames, bits and float flag, straight from the reader.
    return { reader->getFormatName(), (int) reader->numChannels, reader->lengthInSamples, reader->bitsPerSample, reader->usesFloatingPointData };
}

// Whether the file begins with the given bytes. A file shorter than the bytes is false, and the
// size check comes before the compare.
bool startsWithBytes (const juce::File& file, std::initializer_list<unsigned char> bytes)
{
    const auto block = contentsOf (file);
    return block.getSize() >= bytes.size() && std::equal (bytes.begin(), bytes.end(), static_cast<const unsigned char*> (block.getData()));
}

// Permission bits, including setuid, setgid and sticky, with the file-type bits masked off. lstat
// does not follow a link, so the callers ask about the link's target by name.
mode_t permissionsOf (const juce::File& file)
{
    struct stat info {};
    // 0 when lstat fails, a value none of the expected modes has.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// lstat looks at the name itself, so a link is seen as a link instead of as its target.
bool isLink (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

/** Read where it is shown, as setting it to read it would race with other threads. */
mode_t currentUmask()
{
    // The line reads like Umask: 0022. The digits are parsed in base 8, which gives 022.
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("Umask:"))
            return static_cast<mode_t> (std::strtol (line.fromFirstOccurrenceOf (":", false, false).trim().toRawUTF8(), nullptr, 8));
    // The fallback when the line is absent.
    return 022;
}

/** Every file under `folder`, with its path below it, so a leftover anywhere shows. */
juce::StringArray filesBelow (const juce::File& folder)
{
    // Walks subfolders too, and gives paths relative to folder, for example there/real.flac.
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    // Sorted, so two listings compare equal whatever order the walk returns.
    names.sort (false);
    return names;
}

/** Ten minutes of mono sine, long enough at small blocks to interrupt the render. */
void writeLongInput (const juce::File& file)
{
    // One second of signal written 600 times: 44100 frames of 16-bit mono is 88200 bytes per
    // second, about 53 MB in all.
    constexpr double rate = 44100.0;
    const auto second = testSignal (1, (int) rate, rate);
    // Held in a unique_ptr until the writer takes it, as in encoded().
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    // The same second repeated. A render with --block 1 over this much audio lasts long enough to
    // be interrupted.
    for (int seconds = 0; seconds < 600; ++seconds)
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples()));
}

/** Starts the renderer in `folder`, sends it `signalNumber` once its temporary output holds
    rendered audio, and returns its exit code (128 + signal when the signal killed it). */
RunResult runAndInterrupt (const juce::File& folder, const juce::StringArray& arguments, int signalNumber)
{
    // Everything the child needs is prepared before fork(): it only changes folder and execs.
    std::vector<std::string> words { ORLENZA_RENDER_PATH };
    // The argument words are built here, since allocating in the child of a threaded process is
    // not safe between fork and exec.
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    // Pointers into the strings above, which stay alive until after execv because the vector lives
    // in this function.
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    const auto directory = folder.getFullPathName().toStdString();
    // Taken before the start, so a new name in the polling loop below is the renderer's temporary
    // file.
    const auto filesBefore = fileNamesIn (folder);

    RunResult result;
    const auto child = ::fork();
    // fork failed: the result keeps exit code -1 and an empty text.
    if (child < 0)
        return result;
    if (child == 0)
    {
        // A signal ignored or blocked by whoever started the tests would be so in the renderer too.
        struct sigaction byDefault {};
        // Restores the default action for this signal, so an ignored signal the test process
        // inherited does not stay ignored in the renderer.
        byDefault.sa_handler = SIG_DFL;
        ::sigaction (signalNumber, &byDefault, nullptr);
        sigset_t unblocked;
        ::sigemptyset (&unblocked);
        ::sigaddset (&unblocked, signalNumber);
        ::sigprocmask (SIG_UNBLOCK, &unblocked, nullptr);

        // No shell in between: the signal reaches the renderer directly, and its status is decoded
        // below.
        if (::chdir (directory.c_str()) == 0)
            ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    int status = 0;
    bool ended = false, signalled = false;
    // Polls about every 2 ms for up to roughly 60 seconds, plus the time spent listing the folder,
    // and stops when the child ends or has been signalled.
    for (int waited = 0; waited < 60000 && ! ended && ! signalled; waited += 2)
    {
        // WNOHANG returns at once. When it returns the child, the child has ended and has already
        // been reaped.
        if (::waitpid (child, &status, WNOHANG) == child)
        {
            ended = true;
            break;
        }
        // A new entry larger than 100000 bytes is a temporary file with rendered audio in it, well
        // past the size of any header.
        for (const auto& name : fileNamesIn (folder))
            if (! filesBefore.contains (name) && folder.getChildFile (name).getSize() > 100000)
            {
                ::kill (child, signalNumber);
                signalled = true;
                break;
            }
        juce::Thread::sleep (2);
    }

    // Records why no signal was sent. A child that is still running is killed outright, so it
    // cannot run on after the test.
    if (! signalled)
    {
        result.text = ended ? "the render ended before a temporary file with audio appeared" : "no temporary file appeared";
        if (! ended)
            ::kill (child, SIGKILL);
    }
    // A child that has not been reaped is waited for without a time limit. If the wait fails, the
    // exit code stays -1.
    if (! ended && ::waitpid (child, &status, 0) != child)
        return result;

    // A child killed by a signal reports 128 + its number, as a shell does, so SIGTERM gives 143
    // and SIGINT gives 130.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

// One invocation with files prepared in its own folder, whether it must fail, and what must hold
// afterwards. The input, the absence of partial files and, for failures, the unchanged listing are
// checked by the loop for every case.
struct OutputCase
{
    const char* what;
    std::function<void (const juce::File& folder)> prepare;
    juce::StringArray arguments;
    const char* expectedMessage; // nullptr: the run succeeds
    std::function<void (const juce::File& folder)> check; // what must hold afterwards
    int interruptWith = 0; // a signal sent while it renders
};

// Only the path asked for is written, only after success, all at once, in the format its name
// says, keeping what protected the file it replaces.
TEST_F (Renderer, WritesOnlyTheAskedPathInItsFormatAfterSuccessKeepingItsProtections)
{
    // For cases that need nothing prepared, or nothing checked.
    const auto nothing = [] (const juce::File&) {};
    // Writes the file and then sets its mode with chmod, so the mode is exactly the one given
    // whatever the umask.
    const auto text = [] (const char* name, const char* content, mode_t mode = 0644)
    {
        return [=] (const juce::File& f)
        {
            ASSERT_TRUE (f.getChildFile (name).replaceWithText (content));
            ASSERT_EQ (::chmod (f.getChildFile (name).getFullPathName().toRawUTF8(), mode), 0);
        };
    };
    // The target is stored as given, so a relative target is resolved from the link's own folder.
    const auto link = [] (const char* name, const char* target)
    {
        return [=] (const juce::File& f) { ASSERT_EQ (::symlink (target, f.getChildFile (name).getFullPathName().toRawUTF8()), 0); };
    };
    const auto folderNamed = [] (const char* name) { return [=] (const juce::File& f) { ASSERT_TRUE (f.getChildFile (name).createDirectory().wasOk()); }; };
    // Runs two steps in order; nesting it gives three or more.
    const auto both = [] (std::function<void (const juce::File&)> a, std::function<void (const juce::File&)> b)
    {
        return [=] (const juce::File& f) { a (f); b (f); };
    };
    // Checks the format name and depth of a written file, and that it has in.wav's shape of 2
    // channels and 22050 frames.
    const auto audio = [] (const char* name, const char* format, unsigned int bits, bool isFloat)
    {
        return [=] (const juce::File& f)
        {
            const auto info = audioFileInfo (f.getChildFile (name));
            EXPECT_TRUE (info.format.startsWith (format)) << name << " read as \"" << info.format << "\"";
            EXPECT_EQ (info.channels, 2);
            EXPECT_EQ (info.length, 22050);
            EXPECT_EQ (info.bits, bits);
            EXPECT_EQ (info.isFloat, isFloat);
        };
    };
    const auto absent = [] (const char* name) { return [=] (const juce::File& f) { EXPECT_FALSE (f.getChildFile (name).exists()) << name; }; };
    const auto holds = [] (const char* name, const char* content)
    {
        return [=] (const juce::File& f) { EXPECT_EQ (f.getChildFile (name).loadFileAsString(), content) << name; };
    };
    const auto mode = [] (const char* name, mode_t expected)
    {
        return [=] (const juce::File& f) { EXPECT_EQ (permissionsOf (f.getChildFile (name)), expected) << name; };
    };
    // The name must still be a link to the same target, so the renderer wrote through the link
    // instead of replacing the link with a file.
    const auto stillLink = [] (const char* name, const char* target)
    {
        return [=] (const juce::File& f)
        {
            EXPECT_TRUE (isLink (f.getChildFile (name))) << name;
            EXPECT_EQ (f.getChildFile (name).getLinkedTarget(), f.getChildFile (target)) << name;
        };
    };
    // A second name for the input's own file. The paths differ, so only a check of file identity
    // can tell that it is the input.
    const auto hardLink = [] (const char* name, const char* target)
    {
        return [=] (const juce::File& f)
        {
            ASSERT_EQ (::link (f.getChildFile (target).getFullPathName().toRawUTF8(), f.getChildFile (name).getFullPathName().toRawUTF8()), 0);
        };
    };
    // The file must start with the format's signature and decode to the editor's 800 by 500 size.
    const auto image = [] (const char* name, std::initializer_list<unsigned char> magic)
    {
        return [=] (const juce::File& f)
        {
            EXPECT_TRUE (startsWithBytes (f.getChildFile (name), magic)) << name;
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (f.getChildFile (name)).getBounds(), juce::Rectangle<int> (800, 500)) << name;
        };
    };
    // The first bytes of a PNG and of a JPEG file, which the extension must select.
    const std::initializer_list<unsigned char> png { 0x89, 'P', 'N', 'G' }, jpeg { 0xff, 0xd8, 0xff };

    // Grouped by what they test: paths that name the same file, outputs refused before rendering,
    // the format chosen by extension, modes and links kept, and interrupted renders.
    const OutputCase cases[] {
        // Two paths naming one file: refused before anything is read or written.
        { "state over the input", nothing, { "in.wav", "out.wav", "--save-state", "in.wav" }, "--save-state", absent ("out.wav") },
        { "state over the output", folderNamed ("out"), { "in.wav", "out/z.wav", "--save-state", "out/z.wav" }, "is the output file", absent ("out/z.wav") },
        { "state over the input through ..", folderNamed ("sub"), { "in.wav", "out.wav", "--save-state", "sub/../in.wav" }, "is the input file", absent ("out.wav") },
        { "state over the input through a link", link ("in.state", "in.wav"), { "in.wav", "out.wav", "--save-state", "in.state" }, "is the input file", absent ("out.wav") },
        { "output through a linked folder", link ("here", "."), { "in.wav", "here/in.wav" }, "is the input file", nothing },
        { "output a hard link of the input", hardLink ("hard.wav", "in.wav"), { "in.wav", "hard.wav" }, "is the input file", nothing },
        { "state read and written", text ("s.state", "kept"), { "in.wav", "out.wav", "--state", "s.state", "--save-state", "s.state" },
          "--save-state", both (holds ("s.state", "kept"), absent ("out.wav")) },
        { "output over the state", text ("s.wav", "kept"), { "in.wav", "s.wav", "--state", "s.wav" }, "is the output file", holds ("s.wav", "kept") },
        { "snapshot over the state", text ("s.png", "kept"), { "--snapshot", "s.png", "--state", "s.png" }, "is the --state file", holds ("s.png", "kept") },
        { "state link to a file not there yet", link ("new.state", "out.wav"), { "in.wav", "out.wav", "--save-state", "new.state" },
          "is the output file", absent ("out.wav") },

        // Written only after the render succeeded, and refused before it when it cannot be.
        { "state with a failed render", nothing, { "missing.wav", "out.wav", "--save-state", "s.state" }, "does not exist", absent ("s.state") },
        { "state into a missing folder", nothing, { "in.wav", "out.wav", "--save-state", "nowhere/s.state" }, "does not exist", absent ("out.wav") },
        { "read-only state", text ("s.state", "kept", 0444), { "in.wav", "out.wav", "--save-state", "s.state" }, "read-only",
          both (holds ("s.state", "kept"), absent ("out.wav")) },

        // The format follows the extension.
        { "WAV", nothing, { "in.wav", "out.wav" }, nullptr, audio ("out.wav", "WAV", 32, true) },
        { "WAV, 16 bits", nothing, { "in.wav", "out.WAV", "--bits", "16" }, nullptr, audio ("out.WAV", "WAV", 16, false) },
        { "AIFF", nothing, { "in.wav", "out.aiff" }, nullptr, audio ("out.aiff", "AIFF", 24, false) },
        { "AIF, 16 bits", nothing, { "in.wav", "out.aif", "--bits", "16" }, nullptr, audio ("out.aif", "AIFF", 16, false) },
        { "FLAC", nothing, { "in.wav", "out.flac" }, nullptr, audio ("out.flac", "FLAC", 24, false) },
        { "FLAC, 16 bits", nothing, { "in.wav", "out.flac", "--bits", "16" }, nullptr, audio ("out.flac", "FLAC", 16, false) },
        { "FLAC, 24 bits", nothing, { "in.wav", "out.flac", "--bits", "24" }, nullptr, audio ("out.flac", "FLAC", 24, false) },
        { "FLAC as float", nothing, { "in.wav", "out.flac", "--bits", "32" }, "--bits 32 is not possible for FLAC", absent ("out.flac") },
        { "AIFF as float", nothing, { "in.wav", "out.aiff", "--bits", "32" }, "--bits 32 is not possible for AIFF", absent ("out.aiff") },
        { "MP3", nothing, { "in.wav", "out.mp3" }, "written as WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or Ogg Vorbis (.ogg)", absent ("out.mp3") },
        { "no extension", nothing, { "in.wav", "out" }, "written as WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or Ogg Vorbis (.ogg)", absent ("out") },
        { "snapshot as PNG", nothing, { "--snapshot", "shot.png" }, nullptr, image ("shot.png", png) },
        { "snapshot as JPEG", nothing, { "--snapshot", "shot.jpg" }, nullptr, image ("shot.jpg", jpeg) },
        { "snapshot as JPEG, long name", nothing, { "--snapshot", "shot.jpeg" }, nullptr, image ("shot.jpeg", jpeg) },
        { "snapshot as GIF", nothing, { "--snapshot", "shot.gif" }, "written as PNG (.png) or JPEG (.jpg, .jpeg)", absent ("shot.gif") },

        // What protected the replaced file stays.
        { "read-only output", text ("out.wav", "kept", 0444), { "in.wav", "out.wav" }, "read-only", both (holds ("out.wav", "kept"), mode ("out.wav", 0444)) },
        { "private output", text ("out.wav", "old", 0600), { "in.wav", "out.wav" }, nullptr, both (audio ("out.wav", "WAV", 32, true), mode ("out.wav", 0600)) },
        { "output for the group", text ("out.wav", "old", 0664), { "in.wav", "out.wav" }, nullptr, mode ("out.wav", 0664) },
        { "new output", nothing, { "in.wav", "out.wav" }, nullptr, [] (const juce::File& f)
          { EXPECT_EQ (permissionsOf (f.getChildFile ("out.wav")), 0666 & ~currentUmask()); } },
        { "output is a link", both (text ("real.wav", "old"), link ("out.wav", "real.wav")), { "in.wav", "out.wav" }, nullptr,
          both (stillLink ("out.wav", "real.wav"), audio ("real.wav", "WAV", 32, true)) },
        { "output is a link to another folder", both (both (folderNamed ("there"), text ("there/real.flac", "old", 0600)), link ("out.flac", "there/real.flac")),
          { "in.wav", "out.flac" }, nullptr, both (both (stillLink ("out.flac", "there/real.flac"), audio ("there/real.flac", "FLAC", 24, false)), mode ("there/real.flac", 0600)) },
        { "output is a link to nothing yet", link ("out.wav", "later.wav"), { "in.wav", "out.wav" }, nullptr,
          both (stillLink ("out.wav", "later.wav"), audio ("later.wav", "WAV", 32, true)) },
        { "state is a link", both (text ("real.state", "old", 0600), link ("s.state", "real.state")), { "--save-state", "s.state" }, nullptr,
          both (stillLink ("s.state", "real.state"), mode ("real.state", 0600)) },
        { "snapshot keeps its mode", text ("shot.png", "old", 0640), { "--snapshot", "shot.png" }, nullptr, both (image ("shot.png", png), mode ("shot.png", 0640)) },

        // Interrupted: no temporary file left, the shell's exit code for the signal.
        { "SIGTERM while rendering", [] (const juce::File& f) { writeLongInput (f.getChildFile ("long.wav")); }, { "long.wav", "out.wav", "--block", "1" },
          nullptr, absent ("out.wav"), SIGTERM },
        { "SIGINT while rendering", both ([] (const juce::File& f) { writeLongInput (f.getChildFile ("long.wav")); }, text ("out.wav", "kept")),
          { "long.wav", "out.wav", "--block", "1" }, nullptr, holds ("out.wav", "kept"), SIGINT },
    };

    // Taken once; every case's copy of the input is compared with it afterwards.
    const auto input = contentsOf (file ("in.wav"));
    int number = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A numbered folder for each case, so one case's files, links and modes never meet
        // another's. It is removed at the end of the iteration.
        const auto here = file ("case-" + juce::String (++number));
        ASSERT_TRUE (here.createDirectory().wasOk());
        // Each case gets its own copy of the input next to its other files.
        ASSERT_TRUE (file ("in.wav").copyFileTo (here.getChildFile ("in.wav")));
        c.prepare (here);
        // Listed after prepare and recursively, so a file the renderer leaves anywhere under the
        // folder shows up.
        const auto filesBefore = filesBelow (here);

        // Cases that name a signal start the renderer directly and signal it; all others run
        // through the shell.
        const auto result = c.interruptWith != 0 ? runAndInterrupt (here, c.arguments, c.interruptWith) : runRenderer (here, c.arguments);

        if (c.interruptWith != 0)
        {
            // The code a shell gives for a process killed by this signal.
            EXPECT_EQ (result.exitCode, 128 + c.interruptWith) << result.text;
            // Interrupted, the renderer must leave nothing new, and an existing output must stay
            // in place.
            EXPECT_EQ (filesBelow (here), filesBefore);
        }
        else if (c.expectedMessage != nullptr)
        {
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.text.startsWith ("orlenza-render: error: ")) << result.text;
            EXPECT_TRUE (result.text.contains (c.expectedMessage)) << result.text;
            EXPECT_EQ (result.text.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.text;
            // A refused run must leave every path under the case's folder as it was.
            EXPECT_EQ (filesBelow (here), filesBefore);
        }
        else
        {
            EXPECT_EQ (result.exitCode, 0) << result.text;
        }

        // No partial file may remain anywhere, not even after a success.
        for (const auto& name : filesBelow (here))
            EXPECT_FALSE (name.contains ("orlenza-partial")) << "left behind: " << name;
        // The input must be unchanged whatever the case did.
        EXPECT_EQ (contentsOf (here.getChildFile ("in.wav")), input);
        c.check (here);
        here.deleteRecursively();
    }
}

TEST_F (Renderer, HelpNamesTheFormatsWrittenByExtension)
{
    // --help prints to stdout.
    const auto result = run ({ "--help" }, true);
    EXPECT_EQ (result.exitCode, 0);
    // Every extension the renderer writes, including both AIFF spellings, must be named in the
    // help.
    for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac", ".png", ".jpg" })
        EXPECT_TRUE (result.text.contains (extension)) << extension;
}

// Several inputs into one folder: each rendered by a process of its own, named after its
// input, exactly as a single render makes it; a bad one is reported and the rest rendered.
TEST_F (Renderer, BatchRendersEveryGoodFileAsASingleRenderDoesAndNamesTheBadOnes)
{
    // A stereo FLAC at 44.1 kHz and a mono AIFF at 48 kHz, so the batch mixes formats, rates and
    // channel counts.
    writeAudio (juce::FlacAudioFormat(), file ("b.flac"), testSignal (2, 20000, 44100.0), 44100.0, 24);
    writeAudio (juce::AiffAudioFormat(), file ("c.aif"), testSignal (1, 15000, 48000.0), 48000.0, 16);
    // A .wav name with text in it, which must fail with a reason while the other files still
    // render.
    file ("bad.wav").replaceWithText ("not audio");

    const struct
    {
        // Output names in input order. Without --format each output keeps its input's format, and
        // --format flac changes every extension to .flac.
        juce::StringArray options, outputs; // the outputs named after in.wav, b.flac and c.aif
    } cases[] {
        { { "--preset", "wide-pad" }, { "in.wav", "b.flac", "c.aif" } },
        { { "--set", "width=80", "--format", "flac", "--block", "100" }, { "in.flac", "b.flac", "c.flac" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto rendered = file ("rendered");
        rendered.deleteRecursively();

        // Four inputs, one of them bad, rendered two at a time, asking for the state to be saved.
        auto arguments = juce::StringArray { "in.wav", "bad.wav", "b.flac", "c.aif", "--out-dir", "rendered", "--jobs", "2",
                                             "--save-state", "batch.state" };
        arguments.addArray (c.options);
        const auto result = run (arguments);

        // Exit code 1 when any file failed, even though the rest were rendered.
        EXPECT_EQ (result.exitCode, 1) << result.text;
        // Each file's error line carries the file's name after the tool's name.
        EXPECT_TRUE (result.text.contains ("orlenza-render: bad.wav: error: ")) << result.text;
        EXPECT_TRUE (result.text.contains ("orlenza-render: rendered 3 of 4 files in ")) << result.text;
        // The summary gives the count and time and then lists each failed file, indented, with its
        // reason.
        EXPECT_TRUE (result.text.contains (" s; 1 failed:\n  bad.wav: cannot read ")) << result.text;
        // The list of failures is the last thing printed, and it ends with the reason.
        EXPECT_TRUE (result.text.trimEnd().endsWith ("not a WAV, AIFF, FLAC or Ogg Vorbis file")) << result.text;
        // No progress line where stderr is not a terminal; no setting kept after a failure.
        EXPECT_FALSE (result.text.contains ("rendering") || result.text.containsChar ('\r')) << result.text;
        // The state is saved only when every file rendered.
        EXPECT_FALSE (file ("batch.state").exists());

        // Only the outputs: the hidden setting the children started from is gone.
        auto expected = c.outputs;
        expected.sort (false);
        // Only the outputs are left; bad.wav produces none.
        EXPECT_EQ (fileNamesIn (rendered), expected);

        for (int i = 0; i < c.outputs.size(); ++i)
        {
            const auto input = juce::StringArray { "in.wav", "b.flac", "c.aif" }[i];
            // The same input rendered alone with the same options, into a subfolder so its name
            // does not clash with the batch output.
            auto single = juce::StringArray { input, "single/" + c.outputs[i] };
            single.addArray (c.options);
            file ("single").createDirectory();
            EXPECT_EQ (run (single).exitCode, 0) << input;
            // Byte-identical, so a batch render is exactly what a single render makes.
            EXPECT_TRUE (contentsOf (rendered.getChildFile (c.outputs[i])) == contentsOf (file ("single/" + c.outputs[i])))
                << c.outputs[i] << " differs from its single render";
        }
    }

    // All good: one line, and the setting saved once.
    const auto allGood = run ({ "in.wav", "c.aif", "--out-dir", "rendered", "--preset", "wide-pad", "--save-state", "batch.state" });
    EXPECT_EQ (allGood.exitCode, 0) << allGood.text;
    // One summary line that ends in the time taken in seconds.
    EXPECT_TRUE (allGood.text.startsWith ("orlenza-render: rendered 2 files in ") && allGood.text.endsWith (" s\n")) << allGood.text;
    // The state saved by the batch equals what the preset alone saves.
    EXPECT_EQ (contentsOf (file ("batch.state")), savedState ({ "--preset", "wide-pad" }, "single.state"));

    // --show prints once, however many files.
    const auto shown = run ({ "in.wav", "c.aif", "--out-dir", "rendered", "--show" }, true);
    EXPECT_EQ (shown.exitCode, 0);
    juce::StringArray shownLines;
    shownLines.addLines (shown.text.trimEnd());
    // One block of parameter lines, whatever the number of files.
    EXPECT_EQ (shownLines.size(), orlenza::numParameters);

    // An output that would replace its own input is refused for that file alone.
    const auto input = contentsOf (file ("in.wav"));
    // With . as the folder and WAV as the format, in.wav would be written to ./in.wav, its own
    // input. c.aif goes to c.wav.
    const auto ontoItself = run ({ "in.wav", "c.aif", "--out-dir", ".", "--format", "wav" });
    EXPECT_EQ (ontoItself.exitCode, 1);
    // Only in.wav is refused, with an error that names its output path.
    EXPECT_TRUE (ontoItself.text.contains ("in.wav: error: its output ./in.wav is the input itself")) << ontoItself.text;
    EXPECT_TRUE (ontoItself.text.contains ("rendered 1 of 2 files")) << ontoItself.text;
    // The input stays as it was.
    EXPECT_EQ (contentsOf (file ("in.wav")), input);
    // The other file was still rendered.
    EXPECT_TRUE (file ("c.wav").existsAsFile());
}
} // namespace
