// orlenza-render: renders audio through the Orlenza processor offline, as a host would.

#include "CommandLine.h"
#include "Demo.h"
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

/** --preset or --state, then --set: the order in which a later choice overrides an earlier one. */
void configure (TzOrlenzaAudioProcessor& processor, const Options& options)
{
    if (options.preset.isNotEmpty())
    {
        const auto* preset = orlenza::findFactoryPreset (options.preset);
        if (preset == nullptr)
            throw ToolError ("no factory preset \"" + options.preset + "\" (--list-presets shows them)");
        orlenza::applyFactoryPreset (processor, *preset);
    }
    if (options.stateFile.isNotEmpty())
        loadState (processor, fileFromArgument (options.stateFile), std::cerr);
    applySettings (processor, options.settings, std::cerr);
}

int run (const Options& options)
{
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
            for (const auto& preset : orlenza::factoryPresets())
                std::cout << preset.id << "\n";
            return 0;

        case Options::Mode::demo:
            writeDemo (fileFromArgument (options.demoFolder), std::cout);
            return 0;

        case Options::Mode::snapshot:
        {
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);
            writeEditorSnapshot (processor, fileFromArgument (options.snapshotFile), options.scale);
            return 0;
        }

        case Options::Mode::saveStateOnly:
        case Options::Mode::render:
        {
            TzOrlenzaAudioProcessor processor;
            configure (processor, options);

            if (options.saveStateFile.isNotEmpty())
                saveState (processor, fileFromArgument (options.saveStateFile));

            if (options.mode == Options::Mode::render)
                renderFile (processor, fileFromArgument (options.input), fileFromArgument (options.output),
                            { options.blockSize, options.bits, true });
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
        std::cerr << "orlenza-render: " << error.what() << " (see --help)\n";
        return 2;
    }
    catch (const ToolError& error)
    {
        std::cerr << "orlenza-render: error: " << error.what() << "\n";
        return 1;
    }
}
