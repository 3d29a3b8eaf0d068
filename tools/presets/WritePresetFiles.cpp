// Writes the factory presets in the forms hosts load them from:
//   OUT/lv2/Orlenza-presets.lv2/  an LV2 bundle, one preset per .ttl file, applying to the plug-in
//   OUT/vst3/<Label>.vstpreset VST3 preset files
//   OUT/check/                 what each preset must restore, for the format tests: presets.txt
//                              (id and label per line) and <id>.state (the state block)
// Each preset holds the state block the plug-in itself saves after the preset was applied.
//
// With --lv2-default-state FILE it writes only the LV2 state string of a plug-in at its defaults,
// which the plug-in bundle's own "Default" preset carries (cmake/Lv2BundleMetadata.cmake).

#include "PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFiles.h"

#include <juce_events/juce_events.h>
#include <iostream>
#include <stdexcept>

namespace
{
juce::MemoryBlock stateOf (const orlenza::FactoryPreset* preset)
{
    TzOrlenzaAudioProcessor processor;
    if (preset != nullptr)
        orlenza::applyFactoryPreset (processor, *preset);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock stateOf (const orlenza::FactoryPreset& preset)
{
    return stateOf (&preset);
}

void writeText (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}

juce::String presetUri (const orlenza::FactoryPreset& preset)
{
    return juce::String (JucePlugin_LV2URI) + ":preset:" + preset.id;
}

const char* const ttlPrefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

void writeLv2Bundle (const juce::File& bundle)
{
    bundle.deleteRecursively();
    bundle.createDirectory();

    // The one property the states use, described so that validators know it.
    juce::String manifest (ttlPrefixes);
    manifest << "<" << orlenza::lv2StateProperty() << ">\n"
             << "\ta rdf:Property ;\n"
             << "\trdfs:label \"Orlenza state\" ;\n"
             << "\trdfs:comment \"The plug-in's whole state, as the plug-in saves it.\" .\n\n";
    for (const auto& preset : orlenza::factoryPresets())
    {
        const auto fileName = preset.id + ".ttl";
        manifest << "<" << presetUri (preset) << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
                 << "\trdfs:label \"" << preset.label << "\" ;\n"
                 << "\trdfs:seeAlso <" << fileName << "> .\n\n";

        // The plug-in's LV2 side restores its whole state from this one string property.
        juce::String body (ttlPrefixes);
        body << "<" << presetUri (preset) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
             << "\trdfs:label \"" << preset.label << "\" ;\n";
        if (preset.about.isNotEmpty())
            body << "\trdfs:comment \"" << preset.about << "\" ;\n";
        body << "\tstate:state [\n"
             << "\t\t<" << orlenza::lv2StateProperty() << "> \"" << stateOf (preset).toBase64Encoding() << "\"\n"
             << "\t] .\n";
        writeText (bundle.getChildFile (fileName), body);
    }
    writeText (bundle.getChildFile ("manifest.ttl"), manifest);
}

void writeVst3Presets (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();

    for (const auto& preset : orlenza::factoryPresets())
    {
        const auto data = orlenza::vst3PresetFile (stateOf (preset));
        if (! folder.getChildFile (preset.label + ".vstpreset").replaceWithData (data.getData(), data.getSize()))
            throw std::runtime_error (("cannot write into " + folder.getFullPathName()).toStdString());
    }
}

/** The list of presets and the state block each must leave in the plug-in once loaded. */
void writeChecks (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();

    juce::String list;
    for (const auto& preset : orlenza::factoryPresets())
    {
        const auto state = stateOf (preset);
        if (! folder.getChildFile (preset.id + ".state").replaceWithData (state.getData(), state.getSize()))
            throw std::runtime_error (("cannot write into " + folder.getFullPathName()).toStdString());
        list << preset.id << "\t" << preset.label << "\n";
    }
    writeText (folder.getChildFile ("presets.txt"), list);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;

    const auto defaultStateOnly = argc == 3 && juce::String (argv[1]) == "--lv2-default-state";
    if (argc != 2 && ! defaultStateOnly)
    {
        std::cerr << "usage: orlenza_write_presets OUT_DIR\n"
                     "       orlenza_write_presets --lv2-default-state FILE\n";
        return 2;
    }

    if (defaultStateOnly)
    {
        try
        {
            const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[2]));
            out.getParentDirectory().createDirectory();
            writeText (out, stateOf (nullptr).toBase64Encoding());
        }
        catch (const std::exception& error)
        {
            std::cerr << "orlenza_write_presets: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }

    // Every preset text must read cleanly; the build stops here otherwise.
    for (const auto& text : orlenza::factoryPresetTexts)
    {
        orlenza::FactoryPreset preset;
        if (const auto result = orlenza::parseFactoryPreset (text.id, juce::String::fromUTF8 (text.text), preset); result.failed())
        {
            std::cerr << "orlenza_write_presets: " << result.getErrorMessage() << "\n";
            return 1;
        }
    }

    try
    {
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
        writeLv2Bundle (out.getChildFile ("lv2/Orlenza-presets.lv2"));
        writeVst3Presets (out.getChildFile ("vst3"));
        writeChecks (out.getChildFile ("check"));
    }
    catch (const std::exception& error)
    {
        std::cerr << "orlenza_write_presets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
