// Every orlenza-render command the documentation prints runs with the built renderer: in a
// folder of its own, with small inputs made for the file names it reads. The manual page's
// examples are read from the page as man shows it, since roff drops characters (quotes) that
// the source holds.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "RendererRun.h"

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

namespace
{
using orlenza::test::runRenderer;

enum class Markup
{
    markdown, // commands are lines of fenced code blocks
    manPage   // a help2man include file: commands are the lines of the rendered page's EXAMPLES
};

struct Document
{
    const char* name;     // relative to the source folder
    Markup markup;
    bool mustShowCommands; // the file exists and prints at least one command
};

const Document documents[] {
    { "README.md", Markup::markdown, true },
    { "docs/DEVELOPING.md", Markup::markdown, false },
    { "docs/MANUAL.md", Markup::markdown, false },
    { "packaging/orlenza-render.h2m", Markup::manPage, true },
};

void PrintTo (const Document& document, std::ostream* stream)
{
    *stream << document.name;
}

juce::File sourceFile (const juce::String& name)
{
    return juce::File (ORLENZA_SOURCE_DIR).getChildFile (name);
}

bool namesTheRenderer (const juce::String& word)
{
    return word == "orlenza-render" || word.endsWith ("/orlenza-render");
}

/** The commands of a pipeline: the line cut at every '|' outside quotes. */
juce::StringArray pipelineOf (const juce::String& line)
{
    juce::StringArray commands;
    juce::String command;
    juce::juce_wchar quote = 0;
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote == 0 && c == '|')
        {
            commands.add (command.trim());
            command.clear();
            continue;
        }
        if (c == quote)
            quote = 0;
        else if (quote == 0 && (c == '\'' || c == '"'))
            quote = c;
        command += c;
    }
    commands.add (command.trim());
    return commands;
}

/** A line that starts the renderer, alone or as one of the commands of a pipeline; a line that
    hands it to another program (parallel, xargs, a cluster's job) only names it. */
bool runsTheRenderer (const juce::String& line)
{
    for (const auto& command : pipelineOf (line))
        if (namesTheRenderer (command.upToFirstOccurrenceOf (" ", false, false)))
            return true;
    return false;
}

/** The printed command lines, each as a reader sees it: for markdown the document's own text,
    for a manual page the text man prints (see renderManPage). */
juce::StringArray commandsIn (const Document& document, const juce::String& text)
{
    juce::StringArray lines, commands;
    lines.addLines (text);
    bool inCode = false;
    juce::String section;
    for (auto line : lines)
    {
        if (document.markup == Markup::manPage)
        {
            // Section headings start at the left margin; everything else is indented.
            if (line.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (line[0]))
                section = line.trim();
            else if (section == "EXAMPLES" && runsTheRenderer (line.trim()))
                commands.add (line.trim());
            continue;
        }
        line = line.trim();
        if (line.startsWith ("```"))
            inCode = ! inCode;
        else if (inCode)
        {
            if (line.startsWith ("$ "))
                line = line.substring (2).trimStart();
            if (runsTheRenderer (line))
                commands.add (line);
        }
    }
    return commands;
}

/** How many examples a help2man include file holds: its ".B" lines that run the renderer. */
int examplesInManPageSource (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    int count = 0;
    for (const auto& line : lines)
        count += line.trim().startsWith (".B ") && runsTheRenderer (line.trim().substring (3).removeCharacters ("\\")) ? 1 : 0;
    return count;
}

struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

ProgramRun runProgram (const juce::StringArray& command, int flags = juce::ChildProcess::wantStdOut)
{
    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command, flags))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        run.exitCode = (int) process.getExitCode();
    return run;
}

/** A roff manual page as `man` prints it to a file or pipe, in a UTF-8 locale and wide enough
    that no command wraps; false with the reason when it cannot be rendered. */
bool renderRoff (const juce::File& page, juce::String& text, juce::String& problem)
{
    const auto run = runProgram ({ "env", "-u", "MAN_KEEP_FORMATTING", "-u", "MANROFFOPT", "-u", "MANOPT", "LC_ALL=C.UTF-8",
                                   "MANWIDTH=1000", "MANPAGER=cat", "PAGER=cat", "man", "-l", page.getFullPathName() });
    if (run.exitCode != 0 || run.output.isEmpty())
    {
        problem = "man -l " + page.getFullPathName() + " failed (man-db is installed by scripts/setup.sh test)";
        return false;
    }
    // Overstrike bold and colour sequences, should a man configuration keep them.
    juce::String plain;
    for (auto p = run.output.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '\b')
            plain = plain.dropLastCharacters (1);
        else
            plain += *p;
    }
    juce::StringArray lines;
    lines.addLines (plain);
    for (auto& line : lines)
    {
        for (int start; (start = line.indexOf ("\x1b[")) >= 0;)
        {
            const auto end = line.indexOfChar (start, 'm');
            line = line.substring (0, start) + (end < 0 ? juce::String() : line.substring (end + 1));
        }
    }
    text = lines.joinIntoString ("\n");
    return true;
}

/** The renderer's manual page as the package ships it (help2man over the built renderer with
    the include file), then as man shows it. Without help2man, the page the build made. */
bool renderManPage (const juce::File& include, const juce::File& folder, juce::String& text, juce::String& problem)
{
    auto page = folder.getChildFile ("orlenza-render.1");
    const auto made = runProgram ({ "help2man", "--no-info", "--section=1", "--name=render audio files through Orlenza, offline",
                                    "--include=" + include.getFullPathName(), "--output=" + page.getFullPathName(),
                                    ORLENZA_RENDER_PATH },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (made.exitCode != 0 || ! page.existsAsFile())
    {
        page = juce::File (ORLENZA_BINARY_DIR).getChildFile ("packaging/orlenza-render.1.gz");
        if (! page.existsAsFile())
        {
            problem = "help2man failed or is missing (" + made.output.trim() + ") and the build wrote no " + page.getFullPathName();
            return false;
        }
    }
    return renderRoff (page, text, problem);
}

/** Splits a command line into words as a shell would for the plain lines documents print;
    anything that needs a real shell (pipes, redirections, variables) is refused. */
bool splitWords (const juce::String& line, juce::StringArray& words, juce::String& problem)
{
    juce::String word;
    bool inWord = false;
    juce::juce_wchar quote = 0;
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else
                word += c;
        }
        else if (c == '\'' || c == '"')
        {
            quote = c;
            inWord = true;
        }
        else if (c == ' ' || c == '\t')
        {
            if (inWord)
                words.add (word);
            word.clear();
            inWord = false;
        }
        else if (juce::String ("|&;<>$`\\*?(){}").containsChar (c))
        {
            problem = "needs a shell (" + juce::String::charToString (c) + "); this test runs plain command lines only";
            return false;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0)
    {
        problem = "has an unclosed quote";
        return false;
    }
    if (inWord)
        words.add (word);
    return true;
}

// Options whose value is a file or folder the renderer writes; any other option's file-like
// value, and the first positional file (with --out-dir, every one), are inputs.
const juce::StringArray writtenByOption { "--save-state", "--snapshot", "--demo", "--out-dir" };

/** A name with an extension ("in.wav", "demo/a.state"), not a number ("0.5") or a setting. */
bool looksLikeFile (const juce::String& word)
{
    const auto extension = word.fromLastOccurrenceOf (".", false, false);
    return word.containsChar ('.') && ! word.startsWith ("-") && ! word.containsChar ('=')
        && extension.isNotEmpty() && juce::CharacterFunctions::isLetter (extension[0])
        && extension.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

/** The files a command reads: "in out [options]", "in... --out-dir DIR [options]", or the value
    of an option that reads one. */
juce::StringArray inputsOf (const juce::StringArray& arguments)
{
    juce::StringArray inputs;
    int positional = 0;
    bool everyPositionalIsAnInput = false;
    for (const auto& word : arguments)
        everyPositionalIsAnInput = everyPositionalIsAnInput || word == "--out-dir" || word.startsWith ("--out-dir=");
    juce::String previousOption;
    for (const auto& word : arguments)
    {
        if (word.startsWith ("--"))
        {
            previousOption = word.containsChar ('=') ? juce::String() : word;
            const auto value = word.fromFirstOccurrenceOf ("=", false, false);
            if (word.containsChar ('=') && looksLikeFile (value) && ! writtenByOption.contains (word.upToFirstOccurrenceOf ("=", false, false)))
                inputs.add (value);
            continue;
        }
        if (previousOption.isNotEmpty())
        {
            if (looksLikeFile (word) && ! writtenByOption.contains (previousOption))
                inputs.add (word);
            previousOption.clear();
            continue;
        }
        if ((positional++ == 0 || everyPositionalIsAnInput) && looksLikeFile (word))
            inputs.add (word);
    }
    inputs.removeDuplicates (false);
    return inputs;
}

/** The files a sox command reads: every file it names but the last, which it writes. Standard
    input and output (-) and no file (-n) count as files, not as names to make. */
juce::StringArray soxInputsOf (const juce::StringArray& arguments)
{
    juce::StringArray files;
    for (const auto& word : arguments)
        if (looksLikeFile (word) || word == "-" || word == "-n" || word == "--null")
            files.add (word);
    files.removeRange (files.size() - 1, 1);

    juce::StringArray inputs;
    for (const auto& file : files)
        if (looksLikeFile (file))
            inputs.add (file);
    inputs.removeDuplicates (false);
    return inputs;
}

juce::String shellQuoted (const juce::String& word)
{
    return "'" + word.replace ("'", "'\\''") + "'";
}

/** A pipeline of the renderer and sox as a /bin/sh script with `renderer` in the renderer's
    place, and the files it reads. The script runs in the folder given as $0 and appends the
    position and exit status of every command that failed to the file given as $1, since a
    pipeline's own status is its last command's. False with the reason for any other line. */
bool shellPipeline (const juce::String& line, const juce::String& renderer, juce::String& script, juce::StringArray& inputs,
                    juce::String& problem)
{
    juce::StringArray commands;
    const auto pipeline = pipelineOf (line);
    for (int i = 0; i < pipeline.size(); ++i)
    {
        juce::StringArray words;
        if (! splitWords (pipeline[i], words, problem))
            return false;
        const auto program = words[0];
        words.remove (0);
        if (namesTheRenderer (program))
        {
            inputs.addArray (inputsOf (words));
            words.insert (0, renderer);
        }
        else if (program == "sox")
        {
            inputs.addArray (soxInputsOf (words));
            words.insert (0, program);
        }
        else
        {
            problem = "needs a shell (|) for \"" + program + "\"; this test runs plain command lines and pipelines of orlenza-render and sox only";
            return false;
        }
        for (auto& word : words)
            word = shellQuoted (word);
        commands.add ("{ " + words.joinIntoString (" ") + " || echo \"" + juce::String (i + 1) + ": exit status $?\" >>\"$1\"; }");
    }
    inputs.removeDuplicates (false);
    script = "cd \"$0\" || exit 1; " + commands.joinIntoString (" | ") + "; test ! -s \"$1\"";
    return true;
}

class Documentation : public ::testing::TestWithParam<Document>
{
protected:
    void SetUp() override
    {
        const auto unique = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orlenza-doc-test-" + unique, "");
        ASSERT_TRUE (root.createDirectory().wasOk());
    }

    void TearDown() override { root.deleteRecursively(); }

    /** Makes `name` in `folder`; false with the reason when no input of its kind can be made. */
    bool makeInput (const juce::File& folder, const juce::String& name, juce::String& problem)
    {
        const auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        const auto extension = file.getFileExtension().toLowerCase();

        // A second of stereo audio (mono when the name says so) in the format the name asks for.
        const std::vector<std::pair<juce::StringArray, std::function<std::unique_ptr<juce::AudioFormat>()>>> formats {
            { { ".wav" }, [] { return std::make_unique<juce::WavAudioFormat>(); } },
            { { ".aif", ".aiff" }, [] { return std::make_unique<juce::AiffAudioFormat>(); } },
            { { ".flac" }, [] { return std::make_unique<juce::FlacAudioFormat>(); } },
            { { ".ogg" }, [] { return std::make_unique<juce::OggVorbisAudioFormat>(); } },
        };
        for (const auto& [extensions, make] : formats)
        {
            if (! extensions.contains (extension))
                continue;
            const int channels = name.containsIgnoreCase ("mono") ? 1 : 2;
            const int bits = extension == ".wav" ? 32 : (extension == ".ogg" ? 16 : 24);
            orlenza::test::writeAudio (std::move (*make()), file, orlenza::test::testSignal (channels, 48000, 48000.0), 48000.0, bits);
            if (file.getSize() > 0)
                return true;
            problem = "could not write " + name;
            return false;
        }

        // A state saved by the renderer itself, away from the defaults, as its block or its XML text.
        if (extension == ".state" || extension == ".xml")
        {
            const auto block = folder.getNonexistentChildFile ("made", ".state");
            const auto saved = runRenderer (folder, { "--set", "width=40", "--set", "midVol=-3", "--save-state", block.getFileName() });
            juce::MemoryBlock data;
            if (saved.exitCode != 0 || ! block.loadFileAsData (data))
            {
                problem = "--save-state failed: " + saved.text;
                return false;
            }
            block.deleteFile();
            if (extension == ".state")
                return file.replaceWithData (data.getData(), data.getSize());
            const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
            return xml != nullptr && file.replaceWithText (xml->toString());
        }

        // Hosts' preset files: the renderer's --save-state if it writes that format, else a
        // factory preset as the build writes it for VST3 and LV2 hosts.
        if (extension == ".vstpreset")
        {
            const auto saved = runRenderer (folder, { "--set", "width=40", "--save-state", name });
            if (saved.exitCode == 0 && file.loadFileAsString().startsWith ("VST3"))
                return true;
        }
        const std::pair<const char*, const char*> builtPresets[] { { ".vstpreset", "vst3" }, { ".ttl", "lv2/Orlenza-presets.lv2" } };
        for (const auto& [builtExtension, builtFolder] : builtPresets)
        {
            if (extension != builtExtension)
                continue;
            const auto source = juce::File (ORLENZA_PRESETS_PATH).getChildFile (builtFolder);
            for (const auto& preset : source.findChildFiles (juce::File::findFiles, false, juce::String ("*") + builtExtension))
                if (preset.getFileName() != "manifest.ttl" && preset.copyFileTo (file))
                    return true;
            problem = "no " + extension + " file: the build's factory presets (" + source.getFullPathName() + ") hold none";
            return false;
        }

        problem = "no input of this kind is made for \"" + name + "\"; add one to makeInput in tests/DocumentationTests.cpp";
        return false;
    }

    juce::File root;
};

TEST_P (Documentation, EveryRendererCommandRuns)
{
    const auto& document = GetParam();
    const auto file = sourceFile (document.name);
    if (! file.existsAsFile())
    {
        EXPECT_FALSE (document.mustShowCommands) << document.name << " is missing";
        return;
    }

    auto text = file.loadFileAsString();
    if (document.markup == Markup::manPage)
    {
        juce::String problem;
        const auto folder = root.getChildFile ("man");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto examples = examplesInManPageSource (text);
        ASSERT_TRUE (renderManPage (file, folder, text, problem)) << document.name << ": " << problem;
        // An example the rendered page does not show as a command line (it wrapped, or lost its
        // name) would otherwise go untested.
        EXPECT_EQ (commandsIn (document, text).size(), examples)
            << document.name << ": the rendered page shows these commands in EXAMPLES:\n" << commandsIn (document, text).joinIntoString ("\n");
    }

    const auto commands = commandsIn (document, text);
    if (document.mustShowCommands)
    {
        EXPECT_FALSE (commands.isEmpty()) << "no orlenza-render command found in " << document.name;
    }

    int index = 0;
    for (const auto& command : commands)
    {
        const auto where = juce::String (document.name) + ": " + command;
        juce::StringArray words, inputs;
        juce::String problem, script;
        const auto isPipeline = pipelineOf (command).size() > 1;
        if (isPipeline ? ! shellPipeline (command, ORLENZA_RENDER_PATH, script, inputs, problem) : ! splitWords (command, words, problem))
        {
            ADD_FAILURE() << where << "\n  " << problem;
            continue;
        }
        if (! isPipeline)
        {
            words.remove (0); // the renderer's path as printed; the built one runs instead
            inputs = inputsOf (words);
        }

        const auto folder = root.getChildFile ("command-" + juce::String (++index));
        ASSERT_TRUE (folder.createDirectory().wasOk());

        bool inputsMade = true;
        for (const auto& input : inputs)
        {
            if (! makeInput (folder, input, problem))
            {
                ADD_FAILURE() << where << "\n  reads " << input << ": " << problem;
                inputsMade = false;
            }
        }
        if (! inputsMade)
            continue;

        if (isPipeline)
        {
            const auto failures = root.getChildFile ("command-" + juce::String (index) + ".failed");
            const auto result = runProgram ({ "/bin/sh", "-c", script, folder.getFullPathName(), failures.getFullPathName() },
                                            juce::ChildProcess::wantStdErr);
            EXPECT_EQ (result.exitCode, 0) << where << "\n  failed (commands counted from 1): " << failures.loadFileAsString()
                                           << "stderr:\n" << result.output;
            continue;
        }
        const auto result = runRenderer (folder, words);
        EXPECT_EQ (result.exitCode, 0) << where << "\n  exit status " << result.exitCode << ", stderr:\n" << result.text;
    }
}

INSTANTIATE_TEST_SUITE_P (Documents, Documentation, ::testing::ValuesIn (documents), [] (const auto& paramInfo) {
    return juce::File::createLegalFileName (juce::String (paramInfo.param.name).fromLastOccurrenceOf ("/", false, false))
        .replaceCharacters (".-", "__")
        .toStdString();
});

// The extraction itself, on the forms the documents use.
TEST (DocumentationCommands, AreFoundAndTheirInputsNamed)
{
    const auto markdown = commandsIn ({ "x.md", Markup::markdown, true },
                                      "Run `orlenza-render a.wav b.wav` inline.\n```\nmake demo\n$ orlenza-render in.wav out.wav\n"
                                      "build/release/bin/orlenza-render --list-params\n"
                                      "sox in.wav -t wav - | orlenza-render - - --preset wide-pad | sox -t wav - out.flac\n"
                                      "parallel --sshlogin a,b orlenza-render {} rendered/{/} ::: stems/*.wav\n"
                                      "sox in.wav out.wav | head\n```\norlenza-render outside.wav\n");
    EXPECT_EQ (markdown, juce::StringArray ({ "orlenza-render in.wav out.wav", "build/release/bin/orlenza-render --list-params",
                                              "sox in.wav -t wav - | orlenza-render - - --preset wide-pad | sox -t wav - out.flac" }));

    const auto manPage = commandsIn ({ "x.h2m", Markup::manPage, true },
                                     "SYNOPSIS\n       orlenza-render IN OUT [--set id=value ...]\n\nEXAMPLES\n"
                                     "       orlenza-render in.flac out.wav --state saved.state\n              text\n\n"
                                     "SEE ALSO\n       orlenza-render(1)\n");
    EXPECT_EQ (manPage, juce::StringArray ({ "orlenza-render in.flac out.wav --state saved.state" }));
    EXPECT_EQ (examplesInManPageSource (".TP\n.B orlenza-render \\-\\-show\ntext\n.B \\-\\-save-state\n"
                                        ".B sox \\-n \\-t wav \\- synth 1 sine 440 | orlenza-render \\- \\- | sox \\-t wav \\- out.flac\n"), 2);

    const struct
    {
        juce::StringArray arguments, inputs;
    } cases[] {
        { { "in.wav", "out.wav", "--set", "width=100", "--bits", "24" }, { "in.wav" } },
        { { "in.flac", "out.wav", "--state", "saved.state", "--block", "256" }, { "in.flac", "saved.state" } },
        { { "--state", "saved.state", "--set", "mix=50", "--save-state", "new.state" }, { "saved.state" } },
        { { "--snapshot", "editor.png", "--scale", "2" }, {} },
        { { "--state=x.vstpreset", "--save-state=y.state" }, { "x.vstpreset" } },
        { { "--list-presets", "--long" }, {} },
        { { "--demo", "demo" }, {} },
        { { "--snapshot", "small.png", "--scale", "0.5" }, {} },
        { { "stems/kick.wav", "stems/bass.flac", "--out-dir", "rendered", "--preset", "vocal-presence", "--jobs", "2" },
          { "stems/kick.wav", "stems/bass.flac" } },
        { { "a.wav", "--out-dir=out.d", "--state", "s.state", "b.aif" }, { "a.wav", "s.state", "b.aif" } },
        { { "-", "-", "--preset", "wide-pad" }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (inputsOf (c.arguments), c.inputs) << c.arguments.joinIntoString (" ");

    juce::StringArray words;
    juce::String problem;
    EXPECT_TRUE (splitWords ("orlenza-render in.wav out.wav --preset \"Vocal Presence\"", words, problem));
    EXPECT_EQ (words[4], "Vocal Presence");
    EXPECT_FALSE (splitWords ("orlenza-render --list-params | head", words, problem));

    // Pipelines of sox and the renderer run through the shell, the built renderer in its place.
    const struct
    {
        const char* line;
        juce::StringArray inputs;
        const char* scriptPart; // or the problem, for a line that is refused
    } pipelines[] {
        { "sox -n -t wav - synth 1 sine 440 | orlenza-render - - --preset wide-pad | sox -t wav - out.flac", {},
          "{ 'sox' '-n' '-t' 'wav' '-' 'synth' '1' 'sine' '440' || echo \"1: exit status $?\" >>\"$1\"; } | "
          "{ '/built/orlenza-render' '-' '-' '--preset' 'wide-pad' || echo \"2: exit status $?\" >>\"$1\"; } | " },
        { "sox in.wav -t wav - | orlenza-render - out.wav --state \"it's.state\"", { "in.wav", "it's.state" }, "'it'\\''s.state'" },
        { "orlenza-render --list-params | head", {}, "needs a shell (|) for \"head\"" },
        { "sox in.wav -t wav - | orlenza-render - $OUT", {}, "needs a shell ($)" },
    };
    for (const auto& p : pipelines)
    {
        juce::String script;
        juce::StringArray inputs;
        problem.clear();
        const auto accepted = shellPipeline (p.line, "/built/orlenza-render", script, inputs, problem);
        EXPECT_EQ (accepted, problem.isEmpty()) << p.line;
        EXPECT_TRUE ((accepted ? script : problem).contains (p.scriptPart)) << p.line << "\n" << script << problem;
        if (accepted)
        {
            EXPECT_EQ (inputs, p.inputs) << p.line;
        }
    }
}

// roff's .B takes double quotes as its own argument quoting and drops them; an example keeps its
// quotes on the rendered page only as characters (\(dq).
TEST (DocumentationManPage, KeepsQuotesOnlyWrittenAsCharacters)
{
    const struct
    {
        const char* roff;
        juce::StringArray words;
    } cases[] {
        { ".B orlenza-render \\-\\-preset \\(dqVocal Presence\\(dq \\-\\-show", { "orlenza-render", "--preset", "Vocal Presence", "--show" } },
        { ".B orlenza-render \\-\\-preset \"Vocal Presence\" \\-\\-show", { "orlenza-render", "--preset", "Vocal", "Presence", "--show" } },
        { ".B orlenza-render in.wav out.wav \\-\\-set midVol=\\-3dB", { "orlenza-render", "in.wav", "out.wav", "--set", "midVol=-3dB" } },
    };
    const auto folder = juce::File::createTempFile ("orlenza-man");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto& c : cases)
    {
        const auto page = folder.getChildFile ("case.1");
        ASSERT_TRUE (page.replaceWithText (juce::String (".TH CASE 1\n.SH EXAMPLES\n.TP\n") + c.roff + "\nwhat it does\n"));
        juce::String text, problem;
        ASSERT_TRUE (renderRoff (page, text, problem)) << problem;
        const auto commands = commandsIn ({ "case.h2m", Markup::manPage, true }, text);
        ASSERT_EQ (commands.size(), 1) << c.roff << " renders as:\n" << text;
        juce::StringArray words;
        EXPECT_TRUE (splitWords (commands[0], words, problem)) << commands[0];
        EXPECT_EQ (words, c.words) << c.roff << " renders as " << commands[0];
    }
    folder.deleteRecursively();
}
} // namespace
