// Writes the factory presets in the forms hosts load them from:
//   OUT/lv2/Orlenza-presets.lv2/  an LV2 bundle, one preset per .ttl file, applying to the plug-in
//   OUT/vst3/<Label>.vstpreset VST3 preset files
//   OUT/check/                 what each preset must restore, for the format tests: presets.txt
//                              (id and label per line) and <id>.state (the state block)
// Each preset holds the state block the plug-in itself saves after the preset was applied.

#include "PluginProcessor.h"
#include "presets/FactoryPresets.h"

#include <juce_events/juce_events.h>
#include <iostream>
#include <stdexcept>

namespace
{
juce::MemoryBlock stateOf (const orlenza::FactoryPreset& preset)
{
    TzOrlenzaAudioProcessor processor;
    orlenza::applyFactoryPreset (processor, preset);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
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
    manifest << "<" JucePlugin_LV2URI ":StateString>\n"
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
             << "\t\t<" JucePlugin_LV2URI ":StateString> \"" << stateOf (preset).toBase64Encoding() << "\"\n"
             << "\t] .\n";
        writeText (bundle.getChildFile (fileName), body);
    }
    writeText (bundle.getChildFile ("manifest.ttl"), manifest);
}

/** The class id of the plug-in's processor component as the VST3 preset header spells it: the
    framework's component id in upper-case hex, in the id's text order. On Windows the id's first
    three fields are stored least significant byte first, so their bytes are read in reverse. */
juce::String vst3ComponentClassId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
   #if JUCE_WINDOWS
    constexpr int textOrder[] { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
   #else
    constexpr int textOrder[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
   #endif
    juce::String text;
    for (const auto index : textOrder)
        text << juce::String::toHexString ((int) id[(size_t) index]).paddedLeft ('0', 2).toUpperCase();
    return text;
}

/** A .vstpreset file: header, the component's state as one chunk, then the chunk list. */
juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState)
{
    const auto classId = vst3ComponentClassId();
    jassert (classId.length() == 32);

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) componentState.getSize()); // where the chunk list starts

    out.write (componentState.getData(), componentState.getSize());

    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) componentState.getSize());
    return out.getMemoryBlock();
}

void writeVst3Presets (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();

    for (const auto& preset : orlenza::factoryPresets())
    {
        const auto data = vstPresetFile (stateOf (preset));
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

    if (argc != 2)
    {
        std::cerr << "usage: orlenza_write_presets OUT_DIR\n";
        return 2;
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
