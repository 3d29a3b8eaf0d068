// Loads the built VST3 and LV2 bundles through the framework's hosting classes, the same
// boundary a DAW uses, and checks what a host sees.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

namespace
{
struct FormatCase
{
    const char* name;
    const char* path;
    bool hostShowsPluginTexts; // VST3 asks the plug-in for value texts; the LV2 host prints raw numbers
};

/** How gtest shows a case in failure messages and the test list, instead of its bytes. */
void PrintTo (const FormatCase& c, std::ostream* os)
{
    *os << c.name << (c.hostShowsPluginTexts ? " (host shows the plug-in's value texts)" : " (host shows raw values)");
}

/** The built bundle, unless the environment names another copy (the packaging test points
    these at the installed bundles). */
const char* bundlePath (const char* variable, const char* builtBundle)
{
    const auto* fromEnvironment = std::getenv (variable);
    return fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment : builtBundle;
}

const FormatCase formatCases[] {
    { "VST3", bundlePath ("ORLENZA_VST3_PATH", ORLENZA_VST3_PATH), true },
    { "LV2", bundlePath ("ORLENZA_LV2_PATH", ORLENZA_LV2_PATH), false },
};

juce::File lv2Bundle() { return juce::File (formatCases[1].path); }

bool isLv2 (const FormatCase& c) { return juce::String (c.name) == "LV2"; }

/** Parameter labels in the order the LV2 bundle's description lists them. */
juce::StringArray lv2LabelsInBundleOrder()
{
    juce::StringArray labels;
    juce::StringArray lines;
    lines.addLines (lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString());
    for (const auto& line : lines)
        if (line.trim().startsWith ("rdfs:label \""))
            labels.add (line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false));
    return labels;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3") return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

juce::String expectedDefaultText (const juce::String& id)
{
    if (id == "leftPan") return "-100.00";
    if (id == "rightPan" || id == "mix") return "100.00";
    if (id == "sync" || id.endsWith ("FilterShelf4")) return "1";
    if (id.contains ("FilterFreq")) return "19";
    if (id.contains ("FilterQ")) return "0.70";
    if (id.endsWith ("Flip") || id.endsWith ("Phase") || id.endsWith ("Mute") || id.endsWith ("Shelf1")
        || id.endsWith ("Filter") || id.endsWith ("DistColor") || id.endsWith ("CompressType"))
        return "0";
    return "0.00";
}

// Catalogue order of identifiers, written out here: this binary does not link the plug-in code.
juce::StringArray catalogueIds()
{
    juce::StringArray ids { "width" };
    for (juce::String strip : { "mid", "left", "right" })
    {
        if (strip != "mid")
            ids.add (strip + "Flip");
        for (auto suffix : { "Phase", "Mute", "Vol", "Pan", "Filter",
                             "FilterFreq1", "FilterQ1", "FilterGain1", "FilterShelf1",
                             "FilterFreq2", "FilterQ2", "FilterGain2",
                             "FilterFreq3", "FilterQ3", "FilterGain3",
                             "FilterFreq4", "FilterQ4", "FilterGain4", "FilterShelf4",
                             "DistColor", "DistGain", "CompressType", "CompressGain" })
            ids.add (strip + suffix);
    }
    ids.addArray ({ "sync", "input", "mix", "output" });
    return ids;
}

juce::String displayNameFor (const juce::String& id)
{
    // "leftFilterFreq1" -> "Left Filter Freq 1", "midDistColor" -> "Mid Distort Color".
    juce::String name;
    for (int i = 0; i < id.length(); ++i)
    {
        const auto c = id[i];
        if (i == 0) { name << juce::String::charToString (c).toUpperCase(); continue; }
        if (juce::CharacterFunctions::isUpperCase (c) || (juce::CharacterFunctions::isDigit (c)))
            name << " ";
        name << juce::String::charToString (c);
    }
    return name.replace ("Dist ", "Distort ");
}

struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

LoadedPlugin load (const FormatCase& formatCase, double sampleRate = 48000.0, int blockSize = 512)
{
    LoadedPlugin plugin;
    plugin.format = makeFormat (formatCase.name);
    juce::OwnedArray<juce::PluginDescription> found;
    plugin.format->findAllTypesForFile (found, juce::File (formatCase.path).getFullPathName());
    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << formatCase.path << ", found " << found.size();
        return plugin;
    }
    plugin.description = *found[0];
    juce::String error;
    plugin.instance = plugin.format->createInstanceFromDescription (plugin.description, sampleRate, blockSize, error);
    if (plugin.instance == nullptr)
        ADD_FAILURE() << "could not load: " << error;
    return plugin;
}

/** The plug-in's own parameters, leaving out any the wrapper adds (such as a host bypass). */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            result.add (p);
    return result;
}

juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < samples; ++s)
            buffer.setSample (c, s, random.nextFloat() * 1.6f - 0.8f);
    return buffer;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};
} // namespace

TEST_P (FormatTest, IdentityAndParametersAsTheHostSeesThem)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin.instance, nullptr);

    EXPECT_EQ (plugin.description.name, "Orlenza");
    EXPECT_EQ (plugin.description.manufacturerName, "Brindlecap");
    EXPECT_FALSE (plugin.description.isInstrument);
    EXPECT_EQ (plugin.instance->getName(), "Orlenza");
    EXPECT_FALSE (plugin.instance->acceptsMidi());
    EXPECT_FALSE (plugin.instance->producesMidi());
    EXPECT_TRUE (plugin.instance->hasEditor());

    const auto ids = catalogueIds();
    const auto params = ownParameters (*plugin.instance);
    ASSERT_EQ (params.size(), 76);

    if (isLv2 (GetParam()))
    {
        // LV2 carries no major version (it is part of the URI) and the host sorts parameters,
        // so version and order are read from the bundle's description.
        const auto ttl = lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString();
        EXPECT_TRUE (ttl.contains ("lv2:minorVersion 3 ;"));
        EXPECT_TRUE (ttl.contains ("lv2:microVersion 0 ;"));

        juce::StringArray expectedNames;
        for (const auto& id : ids)
            expectedNames.add (displayNameFor (id));
        juce::StringArray listed;
        for (const auto& label : lv2LabelsInBundleOrder())
            if (expectedNames.contains (label))
                listed.add (label);
        EXPECT_EQ (listed, expectedNames);
    }
    else
    {
        EXPECT_EQ (plugin.description.version, "1.3.0");
    }

    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (int i = 0; i < params.size(); ++i)
    {
        byName[params[i]->getName (1024)] = params[i];
        if (! isLv2 (GetParam()))
        {
            EXPECT_EQ (params[i]->getName (1024), displayNameFor (ids[i])) << "at " << i;
        }
    }

    for (const auto& id : ids)
    {
        auto* p = byName[displayNameFor (id)];
        ASSERT_NE (p, nullptr) << id;
        if (GetParam().hostShowsPluginTexts)
            EXPECT_EQ (p->getCurrentValueAsText(), expectedDefaultText (id)) << id;
        else if (p->isBoolean()) // the bundle describes switches as booleans, shown as On and Off
            EXPECT_EQ (p->getCurrentValueAsText(), expectedDefaultText (id).getFloatValue() >= 0.5f ? "On" : "Off") << id;
        else
            EXPECT_FLOAT_EQ (p->getCurrentValueAsText().getFloatValue(), expectedDefaultText (id).getFloatValue()) << id;
    }
}

namespace
{
/** The programs as a VST3 host lists them: the plug-in's unit information (IUnitInfo), which is
    also what VST3 validation reads. The framework's own VST3 host only lists programs that come
    with a program-change parameter, which its client makes only for more than one program. */
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance& instance)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);

    juce::StringArray names;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr
        || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units) != Steinberg::kResultOk)
    {
        ADD_FAILURE() << "the VST3 component offers no unit information";
        return names;
    }

    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};
            if (units->getProgramName (info.id, program, name) == Steinberg::kResultOk)
                names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
        }
    }
    units->release();
    return names;
}
} // namespace

TEST_P (FormatTest, OneProgramNamedDefault)
{
    // Hosts list the program by this name; VST3 validation rejects an unnamed one.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin.instance, nullptr);

    if (isLv2 (GetParam()))
    {
        // An LV2 host lists the bundle's preset by its label, next to any preset bundle it found
        // for the plug-in (the factory presets, where they are installed).
        juce::StringArray names;
        for (int i = 0; i < plugin.instance->getNumPrograms(); ++i)
            names.add (plugin.instance->getProgramName (i));
        EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("Default")), 1) << names.joinIntoString (", ");
        EXPECT_FALSE (names.contains ("")) << "an unnamed preset";
        const auto manifest = juce::File (ORLENZA_LV2_PATH).getChildFile ("manifest.ttl").loadFileAsString();
        const auto preset = manifest.fromFirstOccurrenceOf ("a pset:Preset ;", false, false).upToFirstOccurrenceOf (" .", false, false);
        EXPECT_TRUE (preset.contains ("rdfs:label \"Default\" ;")) << preset;
    }
    else
    {
        EXPECT_EQ (vst3ProgramNames (*plugin.instance), juce::StringArray { "Default" });
    }
}

TEST_P (FormatTest, AcceptsMonoAndStereoOnly)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin.instance, nullptr);
    using Set = juce::AudioChannelSet;
    auto layout = [] (const Set& in, const Set& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin.instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    if (juce::String (GetParam().name) == "VST3")
    {
        EXPECT_TRUE (plugin.instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
        EXPECT_FALSE (plugin.instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    }
}

double cubicClip (double v)
{
    v = juce::jlimit (-1.0, 1.0, v);
    return juce::jlimit (-1.0f, 1.0f, (float) (1.5 * v - 0.5 * v * v * v));
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : ownParameters (instance))
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

TEST_P (FormatTest, ProcessesStereoAudio)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    instance.prepareToPlay (48000.0, 512);

    // With the mix at 0 only the dry path is heard: the input clip, then the output clip.
    auto* mix = parameterNamed (instance, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.0f);

    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        const auto input = noise (2, 512, 7 + block);
        auto buffer = input;
        instance.processBlock (buffer, midi);
        if (block == 0)
            continue; // the host may deliver the parameter change with the first block

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                ASSERT_EQ (buffer.getSample (c, s), (float) cubicClip (cubicClip (input.getSample (c, s))))
                    << "channel " << c << " sample " << s;
    }

    // At the defaults the engine runs: still finite and within full scale.
    mix->setValueNotifyingHost (1.0f);
    for (int block = 0; block < 4; ++block)
    {
        auto buffer = noise (2, 512, 70 + block);
        instance.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, s)));
                ASSERT_LE (std::abs (buffer.getSample (c, s)), 1.0f);
            }
    }
    instance.releaseResources();
}

TEST_P (FormatTest, StateSavedInOneInstanceRestoresInAnother)
{
    auto first = load (GetParam());
    auto second = load (GetParam());
    ASSERT_NE (first.instance, nullptr);
    ASSERT_NE (second.instance, nullptr);

    const auto params = ownParameters (*first.instance);
    ASSERT_EQ (params.size(), 76);
    juce::Random random (99);
    for (auto* p : params)
        p->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());

    // The restored instance saves the same values back.
    juce::MemoryBlock restoredState;
    second.instance->getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state);

    if (GetParam().hostShowsPluginTexts)
    {
        const auto restored = ownParameters (*second.instance);
        ASSERT_EQ (restored.size(), 76);
        for (int i = 0; i < 76; ++i)
            EXPECT_EQ (restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << params[i]->getName (100);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, FormatTest, ::testing::ValuesIn (formatCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// ---- Factory presets, loaded the way hosts load them -------------------------------------------

namespace
{
struct PresetCheck
{
    juce::String id, label;
    juce::MemoryBlock state; // the block the plug-in must hold once the preset is loaded
};

/** The presets the build wrote, with the state each must restore. */
std::vector<PresetCheck> presetChecks()
{
    const auto folder = juce::File (ORLENZA_PRESETS_PATH).getChildFile ("check");
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("presets.txt").loadFileAsString().trimEnd());

    std::vector<PresetCheck> checks;
    for (const auto& line : lines)
    {
        PresetCheck check { line.upToFirstOccurrenceOf ("\t", false, false), line.fromFirstOccurrenceOf ("\t", false, false), {} };
        folder.getChildFile (check.id + ".state").loadFileAsData (check.state);
        checks.push_back (check);
    }
    return checks;
}

bool startsWith (const juce::MemoryBlock& block, const juce::MemoryBlock& prefix)
{
    return block.getSize() >= prefix.getSize() && std::memcmp (block.getData(), prefix.getData(), prefix.getSize()) == 0;
}

/** The plug-in's own state inside what the hosted VST3 saves: its component state. */
juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState, component;
    instance.getStateInformation (hostState);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

/** The plug-in's own state inside what the hosted LV2 saves: the string property it stores. */
juce::MemoryBlock lv2PluginState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState, state;
    instance.getStateInformation (hostState);
    const auto text = hostState.toString();
    const auto key = juce::String ("<" JucePlugin_LV2URI ":StateString>");
    if (text.contains (key))
        state.fromBase64Encoding (text.fromFirstOccurrenceOf (key, false, false).fromFirstOccurrenceOf ("\"", false, false)
                                      .upToFirstOccurrenceOf ("\"", false, false));
    return state;
}

/** Loads a .vstpreset file into a hosted VST3 through the SDK's preset-file code, as a host does. */
bool loadVstPreset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Loader final : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& d) : data (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } loader (file);

    instance.getExtensions (loader);
    return loader.loaded;
}

const FormatCase& formatNamed (const char* name)
{
    for (const auto& c : formatCases)
        if (juce::String (c.name) == name)
            return c;
    return formatCases[0];
}
} // namespace

TEST (FactoryPresetFiles, EachVst3PresetRestoresExactly)
{
    const auto checks = presetChecks();
    ASSERT_GE (checks.size(), 12u);

    auto plugin = load (formatNamed ("VST3"));
    ASSERT_NE (plugin.instance, nullptr);

    for (const auto& check : checks)
    {
        SCOPED_TRACE (check.id.toStdString());
        juce::MemoryBlock file;
        ASSERT_TRUE (juce::File (ORLENZA_PRESETS_PATH).getChildFile ("vst3/" + check.label + ".vstpreset").loadFileAsData (file));

        // The SDK's loader checks the file's class id against the plug-in's.
        ASSERT_TRUE (loadVstPreset (*plugin.instance, file));
        EXPECT_TRUE (startsWith (vst3ComponentState (*plugin.instance), check.state));
    }
}

TEST (FactoryPresetFiles, EachLv2PresetIsListedByLabelAndRestoresExactly)
{
    const auto checks = presetChecks();
    ASSERT_GE (checks.size(), 12u);

    // The preset bundle goes into the host's world before the plug-in is looked up, as a host
    // scanning its LV2 path would find it.
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (ORLENZA_PRESETS_PATH).getChildFile ("lv2/Orlenza-presets.lv2").getFullPathName());
    EXPECT_EQ (found.size(), 0) << "the preset bundle holds no plug-in";
    format.findAllTypesForFile (found, juce::File (ORLENZA_LV2_PATH).getFullPathName());
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    const auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    juce::StringArray programNames;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programNames.add (instance->getProgramName (i));

    for (const auto& check : checks)
    {
        SCOPED_TRACE (check.id.toStdString());
        const auto program = programNames.indexOf (check.label);
        ASSERT_GE (program, 0) << programNames.joinIntoString (", ");

        instance->setCurrentProgram (program);
        EXPECT_EQ (lv2PluginState (*instance), check.state);
    }
}

