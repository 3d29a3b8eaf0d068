// Every orlenza-render command the documentation prints runs with the built renderer: in a
// folder of its own, with small inputs made for the file names it reads.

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
    manPage   // commands are ".B orlenza-render ..." lines, with "\-" for "-"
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

/** The printed command lines, each as it reads in the document (after unescaping). */
juce::StringArray commandsIn (const Document& document, const juce::String& text)
{
    juce::StringArray lines, commands;
    lines.addLines (text);
    bool inCode = false;
    for (auto line : lines)
    {
        line = line.trim();
        if (document.markup == Markup::markdown)
        {
            if (line.startsWith ("```"))
                inCode = ! inCode;
            else if (inCode)
            {
                if (line.startsWith ("$ "))
                    line = line.substring (2).trimStart();
                if (namesTheRenderer (line.upToFirstOccurrenceOf (" ", false, false)))
                    commands.add (line);
            }
        }
        else if (line.startsWith (".B orlenza-render"))
            commands.add (line.substring (3).replace ("\\-", "-"));
    }
    return commands;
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
// value, and the first positional file, are inputs.
const juce::StringArray writtenByOption { "--save-state", "--snapshot", "--demo" };

/** A name with an extension ("in.wav", "demo/a.state"), not a number ("0.5") or a setting. */
bool looksLikeFile (const juce::String& word)
{
    const auto extension = word.fromLastOccurrenceOf (".", false, false);
    return word.containsChar ('.') && ! word.startsWith ("-") && ! word.containsChar ('=')
        && extension.isNotEmpty() && juce::CharacterFunctions::isLetter (extension[0])
        && extension.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

/** The files a command reads: "in out [options]", or the value of an option that reads one. */
juce::StringArray inputsOf (const juce::StringArray& arguments)
{
    juce::StringArray inputs;
    int positional = 0;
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
        if (positional++ == 0 && looksLikeFile (word))
            inputs.add (word);
    }
    inputs.removeDuplicates (false);
    return inputs;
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

    const auto commands = commandsIn (document, file.loadFileAsString());
    if (document.mustShowCommands)
    {
        EXPECT_FALSE (commands.isEmpty()) << "no orlenza-render command found in " << document.name;
    }

    int index = 0;
    for (const auto& command : commands)
    {
        const auto where = juce::String (document.name) + ": " + command;
        juce::StringArray words;
        juce::String problem;
        if (! splitWords (command, words, problem))
        {
            ADD_FAILURE() << where << "\n  " << problem;
            continue;
        }
        words.remove (0); // the renderer's path as printed; the built one runs instead

        const auto folder = root.getChildFile ("command-" + juce::String (++index));
        ASSERT_TRUE (folder.createDirectory().wasOk());

        bool inputsMade = true;
        for (const auto& input : inputsOf (words))
        {
            if (! makeInput (folder, input, problem))
            {
                ADD_FAILURE() << where << "\n  reads " << input << ": " << problem;
                inputsMade = false;
            }
        }
        if (! inputsMade)
            continue;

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
                                      "build/release/bin/orlenza-render --list-params\n```\norlenza-render outside.wav\n");
    EXPECT_EQ (markdown, juce::StringArray ({ "orlenza-render in.wav out.wav", "build/release/bin/orlenza-render --list-params" }));

    const auto manPage = commandsIn ({ "x.h2m", Markup::manPage, true }, ".TP\n.B orlenza-render in.flac out.wav \\-\\-state saved.state\ntext\n");
    EXPECT_EQ (manPage, juce::StringArray ({ "orlenza-render in.flac out.wav --state saved.state" }));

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
    };
    for (const auto& c : cases)
        EXPECT_EQ (inputsOf (c.arguments), c.inputs) << c.arguments.joinIntoString (" ");

    juce::StringArray words;
    juce::String problem;
    EXPECT_TRUE (splitWords ("orlenza-render in.wav out.wav --preset \"Vocal Presence\"", words, problem));
    EXPECT_EQ (words[4], "Vocal Presence");
    EXPECT_FALSE (splitWords ("orlenza-render --list-params | head", words, problem));
}
} // namespace
