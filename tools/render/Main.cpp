// orlenza-render: renders audio through the Orlenza processor offline, as a host would.

#include "Batch.h"
#include "CommandLine.h"
#include "Demo.h"
#include "OutputFile.h"
#include "ParameterControl.h"
#include "Renderer.h"
#include "Snapshot.h"
#include "ToolError.h"

#include "PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <juce_events/juce_events.h>
#include <iostream>

namespace
{
using namespace orlenza::render;

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The factory preset a mistyped name most likely meant: one whose id or label begins with it
    ("vocal" is Vocal Presence), else the nearest id or label by edits; case, spaces and
    underscores aside. */
juce::String nearestPreset (const juce::String& text)
{
    const auto simplified = [] (const juce::String& s) { return s.trim().toLowerCase().replaceCharacters (" _", "--"); };
    const auto wanted = simplified (text);
    juce::StringArray ids, keys;

    for (const auto& preset : orlenza::factoryPresets())
        for (const auto& key : { preset.id, preset.label })
        {
            ids.add (preset.id);
            keys.add (simplified (key));
        }

    if (wanted.isNotEmpty())
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i].startsWith (wanted))
                return ids[i];

    return ids[keys.indexOf (nearestOf (wanted, keys))];
}

/** --preset or --state, then --set: the order in which a later choice overrides an earlier one. */
void configure (TzOrlenzaAudioProcessor& processor, const Options& options)
{
    if (options.preset.isNotEmpty())
    {
        // By id ("vocal-presence") or by the label hosts show ("Vocal Presence"), case aside.
        const orlenza::FactoryPreset* preset = nullptr;
        for (const auto& candidate : orlenza::factoryPresets())
            if (preset == nullptr && (candidate.id.equalsIgnoreCase (options.preset) || candidate.label.equalsIgnoreCase (options.preset)))
                preset = &candidate;
        if (preset == nullptr)
            throw ToolError ("no factory preset \"" + options.preset + "\" (did you mean \"" + nearestPreset (options.preset)
                             + "\"? --list-presets shows them)");
        orlenza::applyFactoryPreset (processor, *preset);
    }
    if (options.stateFile.isNotEmpty())
        loadState (processor, fileFromArgument (options.stateFile), std::cerr);
    applySettings (processor, options.settings, std::cerr);
}

FileRenderOptions renderOptionsFrom (const Options& options)
{
    FileRenderOptions render;
    render.blockSize = options.blockSize;
    render.bits = options.bits;
    render.format = options.format;
    render.dither16Only = options.dither == Options::Dither::automatic;
    render.dither = options.dither != Options::Dither::none;
    render.metadata = options.metadata;
    return render;
}

/** Refuses, before anything is read or written, paths that name the same file twice, outputs
    that cannot be written and formats the tool does not write. */
void checkFilesBeforeStarting (const Options& options)
{
    const auto renders = options.mode == Options::Mode::render;
    const auto savesState = options.saveStateFile.isNotEmpty()
                            && (renders || options.mode == Options::Mode::saveStateOnly || options.mode == Options::Mode::batch);
    const auto snapshots = options.mode == Options::Mode::snapshot;

    std::vector<std::pair<juce::String, juce::File>> files;
    // "-" is standard input or output, not a file.
    if (renders && options.input != "-")
        files.emplace_back ("input", fileFromArgument (options.input));
    if (renders && options.output != "-")
        files.emplace_back ("output", fileFromArgument (options.output));
    if (options.stateFile.isNotEmpty())
        files.emplace_back ("--state", fileFromArgument (options.stateFile));
    if (savesState)
        files.emplace_back ("--save-state", fileFromArgument (options.saveStateFile));
    if (snapshots)
        files.emplace_back ("--snapshot", fileFromArgument (options.snapshotFile));
    checkDistinctFiles (files);

    if (renders)
    {
        if (options.output != "-")
            checkWritableTarget (fileFromArgument (options.output));
        outputFormatFor (options.output, options.bits, options.format);
    }
    if (savesState)
        checkWritableTarget (fileFromArgument (options.saveStateFile));
    if (snapshots)
    {
        checkWritableTarget (fileFromArgument (options.snapshotFile));
        snapshotFormatFor (fileFromArgument (options.snapshotFile));
    }
}

/** The factory presets' ids, one per line; with `long`, each with its label and what it does. */
void listPresets (std::ostream& out, bool withDescriptions)
{
    for (const auto& preset : orlenza::factoryPresets())
    {
        if (! withDescriptions)
        {
            out << preset.id << "\n";
            continue;
        }

        out << preset.id << " (\"" << preset.label << "\")\n";
        juce::String line = "    ";
        for (const auto& word : juce::StringArray::fromTokens (preset.about, " ", {}))
        {
            if (line.length() > 4 && line.length() + 1 + word.length() > 96)
            {
                out << line << "\n";
                line = "    ";
            }
            line << (line.length() > 4 ? " " : "") << word;
        }
        out << line << "\n";
    }
}

int run (const Options& options)
{
    checkFilesBeforeStarting (options);

    switch (options.mode)
    {
        case Options::Mode::help:
            std::cout << usageText();
            return 0;

        case Options::Mode::version:
            std::cout << "orlenza-render " << JucePlugin_VersionString << "\n";
            return 0;

        case Options::Mode::listParameters:
            listParameters (std::cout);
            return 0;

        case Options::Mode::listPresets:
            listPresets (std::cout, options.longListing);
            return 0;

        case Options::Mode::demo:
            writeDemo (fileFromArgument (options.demoFolder), std::cout);
            return 0;

        case Options::Mode::showOnly:
        {
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);
            showSettings (processor, std::cout);
            return 0;
        }

        case Options::Mode::snapshot:
        {
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);
            if (options.show)
                showSettings (processor, std::cout);
            writeEditorSnapshot (processor, fileFromArgument (options.snapshotFile), options.scale);
            return 0;
        }

        case Options::Mode::batch:
        {
            // Names are checked before the setting, so a clash is found before anything is read.
            const auto files = planBatch (options);
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);
            if (options.show)
                showSettings (processor, std::cout);
            std::cout.flush();

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (! renderBatch (files, options, state))
                return 1;

            if (options.saveStateFile.isNotEmpty())
                writeFileSafely (fileFromArgument (options.saveStateFile), [&] (juce::OutputStream& out)
                                 { return out.write (state.getData(), state.getSize()); });
            return 0;
        }

        case Options::Mode::saveStateOnly:
        case Options::Mode::render:
        {
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);
            // Standard output may be the render itself.
            if (options.show)
                showSettings (processor, options.output == "-" ? std::cerr : std::cout);

            // The state as configured, written only once the render has succeeded.
            juce::MemoryBlock state;
            processor.getStateInformation (state);

            if (options.mode == Options::Mode::render)
                renderFile (processor, options.input, options.output, renderOptionsFrom (options));

            if (options.saveStateFile.isNotEmpty())
                writeFileSafely (fileFromArgument (options.saveStateFile), [&] (juce::OutputStream& out)
                                 { return out.write (state.getData(), state.getSize()); });
            return 0;
        }
    }
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameters and the editor expect the framework's message machinery.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    try
    {
        return run (parseCommandLine (arguments));
    }
    catch (const UsageError& error)
    {
        std::cerr << "orlenza-render: error: " << error.what() << " (see --help)\n";
        return 2;
    }
    catch (const ToolError& error)
    {
        std::cerr << "orlenza-render: error: " << error.what() << "\n";
        return 1;
    }
}
