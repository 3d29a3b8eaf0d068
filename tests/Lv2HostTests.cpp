// The built LV2 bundle under a plain LV2 host written with lilv, the library most LV2 hosts use:
// the bundle's description as hosts read it, and the parameter messages on the plug-in's atom
// ports, where hosts that keep no copy of their own learn each parameter's value.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "LilvUridMap.h"
#include "ParameterList.h"
#include "ProcessMemory.h"

namespace
{
// Parameter property URIs are this plus ":" and a catalogue id (see propertyUri), and the factory
// presets' URIs are this plus ":preset:" and a preset name.
constexpr const char* pluginUri = "urn:brindlecap:orlenza";
// The default rate a Host is instantiated at; run() always computes its sine at this rate,
// whatever rate the Host was given.
constexpr double sampleRate = 48000.0;
// Both the longest block a Host announces by default and the default length of run().
constexpr int blockSize = 512;
// Every audio buffer holds exactly this many samples, so run (length) needs length <= 8192; the
// announced maximum, up to INT32_MAX in one test, never sizes the buffers.
constexpr int longestRun = 8192; // what the test's buffers hold, whatever the host announced
constexpr double twoPi = 6.283185307179586;

// One row of the plug-in's parameter table: the identifier as a string and its default in the
// parameter's own units.
struct CatalogueEntry { const char* id; float defaultValue; };

// The plug-in's own table of identifiers and defaults, in catalogue order.
#define ORLENZA_LV2_TEST_ENTRY(id, name, kind, defaultValue, initial) CatalogueEntry { #id, defaultValue },
// ORLENZA_PARAMETERS expands the entry macro once per parameter, and each expansion is a braced
// CatalogueEntry followed by a comma, so this list holds every parameter in table order; the name,
// kind and initial arguments are dropped.
const std::vector<CatalogueEntry> catalogue { ORLENZA_PARAMETERS (ORLENZA_LV2_TEST_ENTRY) };
#undef ORLENZA_LV2_TEST_ENTRY

// For example "width" gives pluginUri followed by ":width"; the same string is mapped to a URID
// when a message is sent and compared after unmapping when one is read back.
std::string propertyUri (const std::string& id) { return std::string (pluginUri) + ":" + id; }

using orlenza::test::UridMap;

/** One lilv world holding the built bundle only (not the machine's installed plug-ins). */
struct World
{
    // Created before the constructor body runs, so load() always has a world; only the bundles
    // load() is given are read, never every installed one.
    LilvWorld* world = lilv_world_new();
    // Stays null when the loaded bundles do not describe pluginUri; every test asserts it is
    // non-null before making a Host.
    const LilvPlugin* plugin = nullptr;

    /** With the factory presets' bundle too, as a host that has both installed sees them. */
    explicit World (bool withFactoryPresets = false)
    {
        // The trailing slash makes the file URI name a directory, which is how a bundle is
        // addressed.
        load (ORLENZA_LV2_PATH "/");
        if (withFactoryPresets)
            load (ORLENZA_PRESETS_PATH "/lv2/Orlenza-presets.lv2/");
        // The lookup only borrows the URI node, so it is freed right after; the plug-in found
        // belongs to the world and lives as long as it.
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    // Freeing the world also frees `plugin` and everything loaded, so every Host using this World
    // must be destroyed first; each test declares its World before its Hosts for that reason.
    ~World() { lilv_world_free (world); }

    /** A value of a property's description in dsp.ttl, such as lv2:default. */
    float propertyValue (const std::string& id, const char* predicate) const
    {
        // Returns the first object of the triple (property, predicate, ?); when there is none the
        // result is NaN, which makes any EXPECT_EQ or EXPECT_NEAR against it fail.
        auto* subject = lilv_new_uri (world, propertyUri (id).c_str());
        auto* key = lilv_new_uri (world, predicate);
        auto* value = lilv_world_get (world, subject, key, nullptr);
        const auto result = value != nullptr ? lilv_node_as_float (value) : std::nanf ("");
        lilv_node_free (value);
        lilv_node_free (key);
        lilv_node_free (subject);
        return result;
    }

    // Copying would leave two owners of one LilvWorld and free it twice.
    World (const World&) = delete;
    World& operator= (const World&) = delete;

private:
    void load (const char* path)
    {
        // The path is already a directory ending in "/", so the file URI made from it is a bundle
        // URI.
        auto* bundle = lilv_new_file_uri (world, nullptr, path);
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
};

// Takes ownership of `node` and frees it; an absent node reads as "(none)" so tests can assert
// that a value is missing with a plain string comparison.
std::string asString (LilvNode* node)
{
    std::string text = node != nullptr ? lilv_node_as_string (node) : "(none)";
    lilv_node_free (node);
    return text;
}

/** A running instance with its ports connected, stereo sine in, and both atom ports. The host
    announces `announcedBlock` as its longest block and may then break that promise. */
class Host
{
public:
    // Construction order matters: the forge needs the URID map, the options and features must
    // exist before instantiation, and ports are connected before activation. The option and
    // feature arrays hold addresses of this object's members, so those addresses must stay put for
    // the instance's life.
    explicit Host (const World& w, int announcedBlock = blockSize, bool activate = true, double rate = sampleRate) : world (w)
    {
        lv2_atom_forge_init (&forge, &urids.feature);
        // Taken as given, so tests can announce zero, negative or absurdly large blocks; the
        // option below points at this member.
        maxBlock = announcedBlock;
        // Each option tells the plug-in an int32 block bound; the final all-zero option ends the
        // list, as the options feature requires.
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features[0] = { LV2_URID__map, &urids.feature };
        features[1] = { LV2_OPTIONS__options, options.data() };
        // A feature with no data: the host promises runs never exceed maxBlockLength, a promise
        // the contract tests then break on purpose.
        features[2] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };

        // featureList ends in nullptr. A null instance means the plug-in refused these settings;
        // the constructor stops there, isRunning() is false and the destructor frees nothing.
        instance = lilv_plugin_instantiate (world.plugin, rate, featureList);
        if (instance == nullptr)
            return;

        auto* lw = world.world;
        auto* audioClass = lilv_new_uri (lw, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (lw, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (lw, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        // Sized to every port so a control port's value can live at its own index; the vector
        // never grows afterwards, so the addresses handed to the plug-in stay valid.
        controls.assign (numPorts, 0.0f);
        std::vector<float> defaults (numPorts);
        // Fills only the defaults array; ports without an lv2:default get NaN, which the control
        // branch below replaces with zero.
        lilv_plugin_get_port_ranges_float (world.plugin, nullptr, nullptr, defaults.data());

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, i);
            const bool isInput = lilv_port_is_a (world.plugin, port, inputClass);

            if (lilv_port_is_a (world.plugin, port, audioClass))
            {
                // A std::vector keeps its heap buffer when the outer vector moves it during
                // growth, so the pointers connected earlier stay valid after later emplace_back
                // calls.
                auto& buffers = isInput ? audioIn : audioOut;
                buffers.emplace_back (longestRun, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
            }
            else if (lilv_port_is_a (world.plugin, port, atomClass))
            {
                // Every input atom port reads atomIn and every output one writes atomOut.
                lilv_instance_connect_port (instance, i, isInput ? atomIn.data() : atomOut.data());
            }
            else
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (audioClass);
        // Only after every port is connected; a Host built with activate = false lets a test run
        // the instance before activation.
        if (activate)
            setActive (true);
    }

    void setActive (bool shouldBeActive)
    {
        // Activate or deactivate is called only on a real change, so repeated calls with the same
        // value do nothing; `active` also tells the destructor whether to deactivate.
        if (shouldBeActive != active)
            (shouldBeActive ? lilv_instance_activate : lilv_instance_deactivate) (instance);
        active = shouldBeActive;
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            // An active instance is deactivated before it is freed.
            setActive (false);
            lilv_instance_free (instance);
        }
    }

    // Requires exactly two audio inputs and two outputs, since run() and output() index channels 0
    // and 1 without checks.
    bool isRunning() const { return instance != nullptr && audioIn.size() == 2 && audioOut.size() == 2; }

    /** Asks for a parameter value, in its own units, with the next block. */
    void set (const std::string& id, float value) { queued.push_back ({ urids.map (propertyUri (id)), ValueType::Float, value }); }

    /** The same message with its value as another atom type than the plug-in describes (or none). */
    enum class ValueType { Float, Double, Int, Long, Bool, String, None, NotAUrid };
    // The value is interpreted per type in writeInput(): truncated for Int and Long, nonzero for
    // Bool, ignored for String and None.
    void setAs (const std::string& id, ValueType type, double value) { queued.push_back ({ urids.map (propertyUri (id)), type, value }); }

    /** The plug-in's state as its state interface hands it to a host. */
    std::string savedState()
    {
        // The store callback assigns rather than appends, so if the plug-in stored several keys
        // only the last value would remain; tests compare these strings as the whole state.
        std::string saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            // The key, value type and flags are ignored; only the bytes are kept.
            static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        stateInterface()->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList);
        return saved;
    }

    /** Restores whatever a session file holds for every key the plug-in asks for. */
    void restoreState (uint32_t type, const std::string& bytes)
    {
        // Carries the value type and a pointer to the caller's bytes to the retrieve callback,
        // which hands back the same bytes whatever key the plug-in asks for.
        struct Stored { uint32_t type; const std::string* bytes; } stored { type, &bytes };
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* valueType, uint32_t* flags) -> const void*
        {
            const auto& s = *static_cast<Stored*> (handle);
            *size = s.bytes->size();
            *valueType = s.type;
            *flags = LV2_STATE_IS_POD;
            // Points into the caller's string, which outlives the restore call below.
            return s.bytes->data();
        };
        // Flags 0 and the Host's own features; the plug-in reads its state through `retrieve`
        // during this call.
        stateInterface()->restore (lilv_instance_get_handle (instance), retrieve, &stored, 0, featureList);
    }

    LV2_URID map (const char* uri) { return urids.map (uri); }

    /** Loads a preset the way a host's preset menu does, through lilv's state functions. */
    bool applyPreset (const std::string& presetUri)
    {
        // The preset's own file is read into the world first, so that lilv_state_new_from_world
        // can find the preset's values.
        auto* node = lilv_new_uri (world.world, presetUri.c_str());
        lilv_world_load_resource (world.world, node);
        auto* state = lilv_state_new_from_world (world.world, &urids.feature, node);
        lilv_node_free (node);
        // Null when the URI names no state the world knows; the test then fails through the ASSERT
        // on the returned false.
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, featureList);
        lilv_state_free (state);
        return true;
    }

    // `property` is the full property URI, unmapped from the URID the plug-in sent.
    struct Report { std::string property; float value; };

    /** Runs one block of the sine (continuing where the last one stopped) and returns the
        patch:Set messages the plug-in wrote. */
    std::vector<Report> run (int length = blockSize)
    {
        // `position` carries over between calls, so consecutive runs of any lengths feed one
        // continuous signal; for example run (65) followed by run (4096) gives the same samples as
        // one run of 4161.
        for (int s = 0; s < length; ++s, ++position)
        {
            // Always divided by the fixed sampleRate, so the input does not depend on the rate the
            // instance was made with.
            const auto t = (double) position / sampleRate;
            // Left is 440 Hz and right 660 Hz with a phase offset of 1 radian, both at amplitude
            // 0.05; samples past `length` keep what earlier runs left.
            audioIn[0][(size_t) s] = (float) (0.05 * std::sin (twoPi * 440.0 * t));
            audioIn[1][(size_t) s] = (float) (0.05 * std::sin (twoPi * 660.0 * t + 1.0));
        }

        // Queued messages go out before the run, all at frame 0 of this block.
        writeInput();
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // Marked as a Chunk whose size is the whole free space, the way a host tells the plug-in
        // how much it may write: 4096 words of 8 bytes, 32768 bytes, minus the 8-byte atom header
        // gives 32760.
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        // The plug-in replaces the Chunk with its output sequence, which readOutput() then walks.
        lilv_instance_run (instance, (uint32_t) length);
        return readOutput();
    }

    // The whole buffer of longestRun samples; only the first `length` samples of the last run are
    // new.
    const std::vector<float>& output (int channel) const { return audioOut[(size_t) channel]; }

private:
    void writeInput()
    {
        // The forge writes into atomIn, given its size in bytes; it stays aligned to 8 bytes as
        // atoms need.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 in the sequence head: event times are frames.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        // Each queued message becomes one patch:Set object at frame 0, in the order set() and
        // setAs() were called.
        for (const auto& [property, type, value] : queued)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            // The NotAUrid shape writes the property URID's number as an Int atom, so the key
            // carries no URID atom at all.
            if (type == ValueType::NotAUrid)
                lv2_atom_forge_int (&forge, (int32_t) property);
            else
                lv2_atom_forge_urid (&forge, property);

            // The None shape leaves out both the patch:value key and its value.
            if (type != ValueType::None)
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));

            switch (type)
            {
                // NotAUrid still carries a proper float value, so only the property is malformed.
                case ValueType::Float: case ValueType::NotAUrid: lv2_atom_forge_float (&forge, (float) value); break;
                case ValueType::Double: lv2_atom_forge_double (&forge, value); break;
                // Not-a-number has no integer: those types carry their lowest value instead.
                case ValueType::Int:    lv2_atom_forge_int (&forge, std::isfinite (value) ? (int32_t) value : INT32_MIN); break;
                // As for Int: NaN or infinity is sent as INT64_MIN, otherwise the value is
                // truncated toward zero.
                case ValueType::Long:   lv2_atom_forge_long (&forge, std::isfinite (value) ? (int64_t) value : INT64_MIN); break;
                // NaN is not equal to zero, so a NaN value sends true.
                case ValueType::Bool:   lv2_atom_forge_bool (&forge, value != 0.0); break;
                // Always the two-character string "12", whatever `value` was.
                case ValueType::String: lv2_atom_forge_string (&forge, "12", 2); break;
                case ValueType::None:   break;
            }
            lv2_atom_forge_pop (&forge, &object);
        }

        // Closing the sequence frame writes its final size; the queue is then emptied so each
        // message is sent in one block only.
        lv2_atom_forge_pop (&forge, &sequence);
        queued.clear();
    }

    std::vector<Report> readOutput()
    {
        std::vector<Report> reports;
        // After run() this buffer holds the sequence the plug-in wrote in place of the Chunk.
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        const auto objectType = urids.map (LV2_ATOM__Object);

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            // Events that are not objects, or objects other than patch:Set, are skipped without
            // complaint.
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);

            // A patch:Set whose property is not a URID or whose value is not a Float counts as a
            // test failure and adds no report.
            if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID)
                || value->type != urids.map (LV2_ATOM__Float))
            {
                ADD_FAILURE() << "a patch:Set without a URID property and a float value";
                continue;
            }

            // Unmapping through the same map that made the URIDs gives back the property's URI, or
            // an empty string for a number it never handed out.
            reports.push_back ({ urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body),
                                 reinterpret_cast<const LV2_Atom_Float*> (value)->body });
        }

        return reports;
    }

    const LV2_State_Interface* stateInterface() const
    {
        // The plug-in's state extension, which savedState() and restoreState() call directly.
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    // One message waiting for the next run(): the mapped property, the shape to send it in and the
    // value.
    struct Queued { LV2_URID property; ValueType type; double value; };

    // A reference, so the World must outlive this Host.
    const World& world;
    UridMap urids;
    LV2_Atom_Forge forge {};
    // Addressed by the buffer-size options; minBlock stays 1 for every Host.
    int32_t maxBlock = blockSize, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature features[3] {};
    // The plug-in reads the feature list up to the terminating nullptr.
    const LV2_Feature* featureList[4] { &features[0], &features[1], &features[2], nullptr };
    LilvInstance* instance = nullptr;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    // 4096 64-bit words, 32 KiB per atom buffer.
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (4096), atomOut = std::vector<uint64_t> (4096);
    std::vector<Queued> queued;
    // The index of the next input sample, counted over every run of this Host.
    int64_t position = 0;
    bool active = false;
};

// Dividing by the buffer's whole size: when two hosts ran the same lengths, their untouched tails
// count alike, so the ratio of their results is not affected.
double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (auto s : samples)
        sum += (double) s * s;
    return std::sqrt (sum / (double) samples.size());
}

/** How close a reported value must be: a millionth of the parameter's range. */
float toleranceFor (const World& world, const std::string& id)
{
    // For example a range of 0 to 100 gives 1.0e-4; a missing minimum or maximum gives NaN, and
    // any EXPECT_NEAR with that tolerance fails.
    return 1.0e-6f * (world.propertyValue (id, LV2_CORE__maximum) - world.propertyValue (id, LV2_CORE__minimum));
}
} // namespace

TEST (Lv2Bundle, HostsReadTheMakerAndANamedPresetWithoutEmptyAddresses)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);

    // The author name as a host reads it from the plug-in's description.
    EXPECT_EQ (asString (lilv_plugin_get_author_name (world.plugin)), "Brindlecap");
    // An empty IRI in the description would read as the address of dsp.ttl itself.
    EXPECT_EQ (asString (lilv_plugin_get_author_email (world.plugin)), "(none)");
    EXPECT_EQ (asString (lilv_plugin_get_author_homepage (world.plugin)), "(none)");

    auto* presetClass = lilv_new_uri (world.world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world.world, LILV_NS_RDFS "label");
    // The bundle's own presets only; the factory presets' bundle is not loaded in this World.
    auto* presets = lilv_plugin_get_related (world.plugin, presetClass);
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (lilv_nodes_size (presets), 1u);
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A preset's label lives in its own file, which is read only when the preset is loaded as
        // a resource.
        lilv_world_load_resource (world.world, preset);
        EXPECT_EQ (asString (lilv_world_get (world.world, preset, label, nullptr)), "Default");
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
}

// Hosts let the user resize the UI's window unless its optional features say otherwise. Some
// (jalv) ask before loading the UI's own description, so the manifest says it as well as ui.ttl.
TEST (Lv2Bundle, TheUiIsOneSizeForHostsThatReadOnlyTheManifestAndForThoseThatReadMore)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);

    // The UI list comes from the manifest; nothing from ui.ttl is read yet.
    auto* uis = lilv_plugin_get_uis (world.plugin);
    ASSERT_NE (uis, nullptr);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));

    auto* optionalFeature = lilv_new_uri (world.world, LV2_CORE__optionalFeature);
    auto* requiredFeature = lilv_new_uri (world.world, LV2_CORE__requiredFeature);
    auto* noUserResize = lilv_new_uri (world.world, LV2_UI__noUserResize);
    auto* resize = lilv_new_uri (world.world, LV2_UI__resize);

    // Asked before the UI is loaded as a resource, so this answer comes from manifest.ttl alone.
    EXPECT_TRUE (lilv_world_ask (world.world, lilv_ui_get_uri (ui), optionalFeature, noUserResize)) << "manifest.ttl";

    // Reads ui.ttl into the world, so the next asks see both files.
    lilv_world_load_resource (world.world, lilv_ui_get_uri (ui));
    EXPECT_TRUE (lilv_world_ask (world.world, lilv_ui_get_uri (ui), optionalFeature, noUserResize)) << "ui.ttl";
    // Nor does the UI need the host to resize it.
    EXPECT_FALSE (lilv_world_ask (world.world, lilv_ui_get_uri (ui), requiredFeature, resize));

    for (auto* node : { optionalFeature, requiredFeature, noUserResize, resize })
        lilv_node_free (node);
    // Freeing the list frees the UI `ui` pointed at.
    lilv_uis_free (uis);
}

namespace
{
// The plug-in reports the values it changes itself at no more than one per this many samples of a
// block (at least one per block), and none with a new instance's first block.
constexpr int samplesPerReport = 64;

/** Runs blocks of `length` samples until `wanted` reports came in or `maxBlocks` ran; each block
    may carry no more reports than its share. Returns every value reported, by property. */
std::map<std::string, std::vector<float>> collectReports (Host& host, int length, size_t wanted, int maxBlocks, int& blocksRun)
{
    // For example 512 samples give 8 reports per block and 64 give 1; a block shorter than 64
    // samples still allows one.
    const auto share = (size_t) std::max (1, length / samplesPerReport);
    std::map<std::string, std::vector<float>> reported;
    size_t count = 0;

    // Stops at `wanted` reports or after `maxBlocks` blocks; blocksRun is left at the number of
    // blocks actually run.
    for (blocksRun = 0; blocksRun < maxBlocks && count < wanted; ++blocksRun)
    {
        const auto reports = host.run (length);
        // Each block is checked against its share as it arrives, not just the total.
        EXPECT_LE (reports.size(), share) << "block " << blocksRun + 1 << " of " << length << " samples";

        for (const auto& report : reports)
            reported[report.property].push_back (report.value);
        // Counts every report, so a property reported twice also counts toward `wanted`; the
        // callers catch that by asking for one value per property.
        count += reports.size();
    }

    return reported;
}

// One silent first block plus enough full blocks for `reports`, rounded up: 100 reports in blocks
// of 512 (8 per block) take 1 + 13 = 14. Needs a length of at least 64, or the division is by
// zero.
int blocksFor (size_t reports, int length) { return 1 + (int) ((reports + (size_t) (length / samplesPerReport) - 1) / (size_t) (length / samplesPerReport)); }
} // namespace

TEST (Lv2Host, NewInstanceReportsEveryParameterAtItsDefaultOverItsFirstBlocksThenNothingUnasked)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);

    // Blocks of 512 allow 8 reports each, blocks of 64 one each, so both the spread and the limit
    // are tested.
    for (const auto length : { blockSize, 64 })
    {
        // The announced maximum equals the run length, so the host keeps its promise here.
        Host host (world, length);
        ASSERT_TRUE (host.isRunning());

        // The first block, a new instance's dearest, carries none.
        EXPECT_TRUE (host.run (length).empty()) << "first block of " << length;

        int blocks = 0;
        // Asks for one report per parameter and allows up to 1000 blocks, far more than either
        // length needs.
        const auto reported = collectReports (host, length, catalogue.size(), 1000, blocks);
        // 1 + blocks counts the silent first block too.
        EXPECT_LE (1 + blocks, blocksFor (catalogue.size(), length)) << "blocks of " << length;

        // Equal sizes with the checks below mean exactly the catalogue's properties were reported,
        // none extra.
        EXPECT_EQ (reported.size(), catalogue.size());
        for (const auto& entry : catalogue)
        {
            const auto it = reported.find (propertyUri (entry.id));
            ASSERT_NE (it, reported.end()) << entry.id << " not reported in blocks of " << length;
            ASSERT_EQ (it->second.size(), 1u) << entry.id << " should be reported once";
            // The default a host reads from dsp.ttl, which must agree with both the plug-in's
            // table and what the instance reports.
            const auto described = world.propertyValue (entry.id, LV2_CORE__default);
            EXPECT_NEAR (it->second[0], entry.defaultValue, toleranceFor (world, entry.id)) << entry.id;
            EXPECT_NEAR (it->second[0], described, toleranceFor (world, entry.id)) << entry.id << " against dsp.ttl";
        }

        // Nothing changed since: later blocks carry no messages.
        for (int block = 0; block < 10; ++block)
            EXPECT_TRUE (host.run (length).empty()) << "block " << 1 + blocks + block + 1 << " of " << length;
    }
}

TEST (Lv2Host, ARestoredStateIsReportedValueByValueOverTheBlocksAfter)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    // `source` gets the changes and is saved; `restored` is a fresh instance that receives that
    // state.
    Host source (world), restored (world);
    ASSERT_TRUE (source.isRunning() && restored.isRunning());

    // Every parameter the host can move off its default goes to its maximum.
    struct Changed { float value, tolerance; };
    std::map<std::string, Changed> changed;
    // Parameters whose maximum equals their default are skipped, because setting them would not
    // change anything to report.
    for (const auto& entry : catalogue)
        if (const auto maximum = world.propertyValue (entry.id, LV2_CORE__maximum); maximum != entry.defaultValue)
        {
            source.set (entry.id, maximum);
            changed[propertyUri (entry.id)] = { maximum, toleranceFor (world, entry.id) };
        }
    // One run delivers every queued patch:Set, so `source` holds all the changes before it is
    // saved.
    source.run();
    const auto state = source.savedState();
    ASSERT_FALSE (state.empty());

    // The new instance has told the host its defaults; then the state arrives.
    int blocks = 0;
    // The silent first block, then every default report drained, so what follows comes from the
    // restore alone.
    restored.run();
    collectReports (restored, blockSize, catalogue.size(), 1000, blocks);
    // The state bytes come back typed as an atom String; the same bytes are returned for whatever
    // key the plug-in asks for.
    restored.restoreState (restored.map (LV2_ATOM__String), state);

    // `blocks` is reset by collectReports and counts only the blocks after the restore.
    const auto reported = collectReports (restored, blockSize, changed.size(), 1000, blocks);
    // One less than blocksFor, because this instance's silent first block is long past.
    EXPECT_LE (blocks, blocksFor (changed.size(), blockSize) - 1);
    // Only parameters that left their defaults may be reported: the others restored to the values
    // the host already knows.
    EXPECT_EQ (reported.size(), changed.size());
    for (const auto& [property, expected] : changed)
    {
        const auto it = reported.find (property);
        ASSERT_NE (it, reported.end()) << property << " not reported";
        ASSERT_EQ (it->second.size(), 1u) << property << " should be reported once";
        EXPECT_NEAR (it->second[0], expected.value, expected.tolerance) << property;
    }

    // Once the restored values are reported, nothing else is.
    for (int block = 0; block < 4; ++block)
        EXPECT_TRUE (restored.run().empty()) << "block " << blocks + block + 1 << " after the restore";
}

namespace
{
// One case of a host writing a parameter, compared against an instance that received nothing.
struct HostWrite
{
    const char* name;
    const char* id;
    float sent;              // what the host asks for
    // In decibels of output RMS; NAN skips the level check.
    double levelChangeDb;    // expected change of the output level; NAN: only "the sound changes"
    // When false, the output must stay bit-identical to the untouched instance's.
    bool changesSound;
};

// GoogleTest prints a parameter through PrintTo when a case fails.
void PrintTo (const HostWrite& w, std::ostream* os) { *os << w.id << " = " << w.sent; }

// Values off the range or between steps are taken as the parameter takes them: clamped, snapped.
const HostWrite hostWrites[] {
    { "OutputGain", "output", -12.0f, -12.0, true },
    { "WidthAboveItsRange", "width", 150.0f, NAN, true },
    { "MidMuteBetweenSteps", "midMute", 0.7f, NAN, true },
    { "BandSelectorBetweenSteps", "midFilter", 2.4f, NAN, false },
};

// Each entry of hostWrites runs ChangesTheSound as its own test.
class Lv2HostWrite : public ::testing::TestWithParam<HostWrite> {};
} // namespace

TEST_P (Lv2HostWrite, ChangesTheSound)
{
    const auto& write = GetParam();
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host changed (world), untouched (world);
    ASSERT_TRUE (changed.isRunning());
    ASSERT_TRUE (untouched.isRunning());

    // Both instances spend their silent first block before the change, so from here on they differ
    // only by the one message.
    changed.run();
    untouched.run();
    // Queued only; it reaches the plug-in with the next run of `changed`.
    changed.set (write.id, write.sent);

    // Same input into both: past the first blocks after the change, compare what comes out.
    for (int block = 0; block < 4; ++block)
    {
        // Both get identical input because each Host tracks its own `position` from zero.
        changed.run();
        untouched.run();
    }

    // Measured over the last block only, the first blockSize samples of each channel.
    double largestDifference = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t s = 0; s < blockSize; ++s)
            largestDifference = std::max (largestDifference, (double) std::abs (changed.output (c)[s] - untouched.output (c)[s]));

    // The threshold 1.0e-3 is small against the 0.05 input amplitude yet well above any rounding
    // difference.
    if (write.changesSound)
        EXPECT_GT (largestDifference, 1.0e-3);
    else
        EXPECT_EQ (largestDifference, 0.0);

    // A gain of -12 dB should give an RMS ratio near 0.251, since 20 * log10 (0.251) is about -12;
    // the check allows 0.5 dB either way.
    if (! std::isnan (write.levelChangeDb))
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (20.0 * std::log10 (rms (changed.output (c)) / rms (untouched.output (c))), write.levelChangeDb, 0.5)
                << "channel " << c;
}

// Names the cases after each HostWrite's `name`, for example
// Writes/Lv2HostWrite.ChangesTheSound/OutputGain.
INSTANTIATE_TEST_SUITE_P (Writes, Lv2HostWrite, ::testing::ValuesIn (hostWrites),
                          [] (const auto& info) { return std::string (info.param.name); });

// --- Hosts that break their promises ----------------------------------------------------------

TEST (Lv2HostContract, RunsLongerThanTheAnnouncedMaximumGiveTheOutputOfShortOnes)
{
    // The reference keeps its promise: announced 64 and run in blocks of 64.
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host reference (world, 64);
    ASSERT_TRUE (reference.isRunning());
    std::vector<std::vector<float>> expected (2);
    // 750 runs of 64 samples make 48000 samples, one second at 48 kHz.
    for (int block = 0; block < 750; ++block) // one second in announced-size runs
    {
        reference.run (64);
        for (int c = 0; c < 2; ++c)
            expected[(size_t) c].insert (expected[(size_t) c].end(), reference.output (c).begin(), reference.output (c).begin() + 64);
    }

    // Each run length exceeds the announced 64: by one sample, by a lot, and up to the buffers'
    // full size.
    for (int runLength : { 65, 4096, longestRun })
    {
        // Announces 64 like the reference, so only the run lengths differ.
        Host host (world, 64);
        std::vector<std::vector<float>> got (2);
        for (int done = 0; done < 48000; done += runLength)
        {
            // The last run is cut to reach exactly 48000: runs of 65 give 738 full runs (47970
            // samples) and one of 30; runs of 4096 give 11 full runs and one of 2944.
            const auto length = std::min (runLength, 48000 - done);
            host.run (length);
            for (int c = 0; c < 2; ++c)
                got[(size_t) c].insert (got[(size_t) c].end(), host.output (c).begin(), host.output (c).begin() + length);
        }
        // Bit-exact, because the input is the same continuous sine and the run lengths must not
        // change the sound.
        EXPECT_EQ (got, expected) << "runs of " << runLength << " samples announced as 64";
    }
}

TEST (Lv2HostContract, RunsBeforeActivationAndAfterDeactivationStayFinite)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    // Beyond finiteness, every sample must stay within plus or minus one.
    const auto finite = [] (const Host& host, int length)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < length; ++s)
                if (const auto v = host.output (c)[(size_t) s]; ! std::isfinite (v) || std::abs (v) > 1.0f)
                    return false;
        return true;
    };

    // activate = false: the instance is run before activate is ever called.
    Host host (world, blockSize, false);
    ASSERT_TRUE (host.isRunning());
    host.run (300);
    EXPECT_TRUE (finite (host, 300)) << "before activation";
    host.setActive (true);
    host.run (blockSize);
    // Deactivated, then run for 2000 samples, longer than the announced 512.
    host.setActive (false);
    host.run (2000);
    EXPECT_TRUE (finite (host, 2000)) << "after deactivation";
    // A second activation after a deactivation must work as the first did.
    host.setActive (true);
    host.run (blockSize);
    EXPECT_TRUE (finite (host, blockSize)) << "activated again";
}

TEST (Lv2HostContract, NonFiniteValuesAreIgnoredAndOutOfRangeOnesClampedForEveryParameter)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host host (world);
    ASSERT_TRUE (host.isRunning());
    // Spends the silent first block so later messages take effect in the block they arrive with.
    host.run();

    const auto finiteOutput = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                if (const auto v = host.output (c)[(size_t) s]; ! std::isfinite (v) || std::abs (v) > 1.0f)
                    return false;
        return true;
    };

    for (const auto& entry : catalogue)
    {
        const auto minimum = world.propertyValue (entry.id, LV2_CORE__minimum);
        const auto maximum = world.propertyValue (entry.id, LV2_CORE__maximum);
        // A value 30% of the way through the range, for example 30 for a range of 0 to 100, so it
        // differs from both limits.
        host.set (entry.id, minimum + 0.3f * (maximum - minimum));
        host.run();
        // The state after that value, which every non-finite message must leave exactly as it is.
        const auto kept = host.savedState();

        // -NAN is NaN with the sign bit set; both infinities are included as well.
        for (float notANumber : { NAN, -NAN, INFINITY, -INFINITY })
        {
            host.set (entry.id, notANumber);
            host.run();
            EXPECT_TRUE (finiteOutput()) << entry.id << " given " << notANumber;
            EXPECT_TRUE (host.savedState() == kept) << entry.id << " changed when given " << notANumber;
        }

        // Each out-of-range value must give exactly the state that the limit itself gives, for
        // example 1.0e30 the same state as the maximum.
        for (auto [outside, limit] : { std::pair { maximum + 1.0e6f, maximum }, { -1.0e30f, minimum }, { 1.0e30f, maximum } })
        {
            host.set (entry.id, outside);
            host.run();
            EXPECT_TRUE (finiteOutput()) << entry.id << " given " << outside;
            const auto clamped = host.savedState();
            host.set (entry.id, limit);
            host.run();
            EXPECT_TRUE (host.savedState() == clamped) << entry.id << " given " << outside << " is not clamped to " << limit;
        }

        // Messages of other shapes than the description's: other atom types, no value, no URID.
        for (auto type : { Host::ValueType::Double, Host::ValueType::Int, Host::ValueType::Long, Host::ValueType::Bool,
                           Host::ValueType::String, Host::ValueType::None, Host::ValueType::NotAUrid })
            host.setAs (entry.id, type, std::nan (""));
        host.run();
        EXPECT_TRUE (finiteOutput()) << entry.id << " given values of other types";
    }
}

TEST (Lv2HostContract, StatesOfTheWrongTypeOrDamagedLeaveTheSettingsAlone)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host host (world);
    ASSERT_TRUE (host.isRunning());
    // A value other than the default, so the saved state is distinguishable from a fresh
    // instance's.
    host.set ("width", 40.0f);
    host.run();
    const auto before = host.savedState();
    ASSERT_FALSE (before.empty());

    // 1 MiB of bytes made from each index by a fixed multiply and shift, the same bytes on every
    // run.
    std::string junk (1u << 20, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = (char) ((i * 2654435761u) >> 13);

    // One damaged state: what to call it in a failure message, the atom type it claims to be and
    // its bytes.
    struct Stored { const char* what; const char* type; std::string bytes; };
    const Stored damaged[] {
        { "an Int", LV2_ATOM__Int, std::string ("\x07\x00\x00\x00", 4) },
        { "a Float", LV2_ATOM__Float, std::string ("\x00\x00\xc0\x7f", 4) },
        { "a Chunk of junk", LV2_ATOM__Chunk, junk },
        { "an empty String", LV2_ATOM__String, std::string() },
        { "a String of junk", LV2_ATOM__String, junk },
        { "a String cut short", LV2_ATOM__String, before.substr (0, before.size() / 2) },
        { "a String with no end", LV2_ATOM__String, before.substr (0, before.size() - 1) + "!!!!" },
    };

    for (const auto& stored : damaged)
    {
        // Each damaged value is offered for every key the plug-in asks for, then a run lets any
        // change take effect.
        host.restoreState (host.map (stored.type), stored.bytes);
        host.run();
        // The state must still equal the one saved before any damaged restore.
        EXPECT_TRUE (host.savedState() == before) << "after " << stored.what;
    }
}

// ---- The parameters' description as generic hosts read it --------------------------------------

namespace
{
// The units namespace; unit() appends a unit's local name to it.
constexpr const char* unitsPrefix = "http://lv2plug.in/ns/extensions/units#";

/** What a generic host reads off a parameter besides its name and bounds: the value type (its
    rdfs:range), the unit and the named values, in value order. */
struct Described
{
    // The URIs of the value type and the unit, or empty strings when missing.
    std::string range, unit;
    // Sorted by value, then by label.
    std::vector<std::pair<float, std::string>> points;
    // Whether the property has any lv2:portProperty at all.
    bool hasPortProperties = false;
    // Whether the plug-in lists the property as patch:writable.
    bool writable = false;
};

Described describedAs (const World& world, const std::string& id)
{
    auto* w = world.world;
    auto* subject = lilv_new_uri (w, propertyUri (id).c_str());
    auto* rangeKey = lilv_new_uri (w, LILV_NS_RDFS "range");
    auto* unitKey = lilv_new_uri (w, (std::string (unitsPrefix) + "unit").c_str());
    auto* pointKey = lilv_new_uri (w, LV2_CORE__scalePoint);
    auto* portPropertyKey = lilv_new_uri (w, LV2_CORE__portProperty);
    auto* labelKey = lilv_new_uri (w, LILV_NS_RDFS "label");
    auto* valueKey = lilv_new_uri (w, LILV_NS_RDF "value");
    auto* writableKey = lilv_new_uri (w, LV2_PATCH__writable);

    // Hosts find the parameters among the plug-in's patch:writable properties, which also loads
    // dsp.ttl (lilv reads it the first time the plug-in's own data is asked for).
    auto* writables = lilv_plugin_get_value (world.plugin, writableKey);
    // A missing list counts as not writable.
    const auto writable = writables != nullptr && lilv_nodes_contains (writables, subject);
    lilv_nodes_free (writables);

    // An empty string when the object is missing or is not a URI, so expecting "" means "no unit"
    // or "no range".
    const auto uriOf = [&] (const LilvNode* key)
    {
        auto* node = lilv_world_get (w, subject, key, nullptr);
        std::string uri = node != nullptr && lilv_node_is_uri (node) ? lilv_node_as_uri (node) : "";
        lilv_node_free (node);
        return uri;
    };

    // Filled in field order: range, unit, named values, then the two flags.
    Described result { uriOf (rangeKey), uriOf (unitKey), {}, false, writable };

    auto* portProperty = lilv_world_get (w, subject, portPropertyKey, nullptr);
    // Only the presence of a port property is recorded, not which one.
    result.hasPortProperties = portProperty != nullptr;
    lilv_node_free (portProperty);

    auto* points = lilv_world_find_nodes (w, subject, pointKey, nullptr);
    LILV_FOREACH (nodes, i, points)
    {
        const auto* point = lilv_nodes_get (points, i);
        auto* label = lilv_world_get (w, point, labelKey, nullptr);
        auto* value = lilv_world_get (w, point, valueKey, nullptr);
        // A point without a value gets NaN and one without a label gets "(none)", so either fails
        // the comparisons in the tests.
        result.points.push_back ({ value != nullptr ? lilv_node_as_float (value) : std::nanf (""),
                                   label != nullptr ? lilv_node_as_string (label) : "(none)" });
        lilv_node_free (value);
        lilv_node_free (label);
    }
    lilv_nodes_free (points);
    // Sorted, so the expected lists can be written in value order whatever order the description
    // gives.
    std::sort (result.points.begin(), result.points.end());

    for (auto* node : { subject, rangeKey, unitKey, pointKey, portPropertyKey, labelKey, valueKey, writableKey })
        lilv_node_free (node);
    return result;
}

/** Named values 0, 1, ... in order. */
std::vector<std::pair<float, std::string>> valued (const std::vector<std::string>& labels)
{
    std::vector<std::pair<float, std::string>> points;
    for (const auto& label : labels)
        points.push_back ({ (float) points.size(), label });
    return points;
}

// The editor's words for the choices: colours, compressor types and its numbered band buttons.
const std::vector<std::string> colourNames { "Warm", "Tube", "Tape", "Amp", "Destroy" };
const std::vector<std::string> typeNames { "Soft", "Smooth", "Punch", "Hard", "Limit" };
const std::vector<std::string> bandNames { "1", "2", "3", "4" };

// unit ("hz") gives unitsPrefix followed by "hz".
std::string unit (const char* name) { return std::string (unitsPrefix) + name; }

/** A switch is a boolean, a selector an integer with every value named, the rest floats. */
struct DescribedKind { const char* kind; const char* range; std::string unit; size_t points; };
// Matched by the kind column of the parameter table; `points` is how many named values that kind
// must have, and 0 means none.
const DescribedKind describedKinds[] {
    { "Switch",       LV2_ATOM__Bool,  "",          0 },
    { "BandSelector", LV2_ATOM__Int,   "",          4 },
    { "ModeSelector", LV2_ATOM__Int,   "",          5 },
    { "Frequency",    LV2_ATOM__Float, unit ("hz"), 0 },
    { "Quality",      LV2_ATOM__Float, "",          0 },
    { "Gain",         LV2_ATOM__Float, unit ("db"), 0 },
    { "Drive",        LV2_ATOM__Float, unit ("db"), 0 },
    { "Pan",          LV2_ATOM__Float, unit ("pc"), 0 },
    { "Percent",      LV2_ATOM__Float, unit ("pc"), 0 },
};

struct KindEntry { const char* id; const char* kind; };
#define ORLENZA_LV2_KIND_ENTRY(id, name, kind, defaultValue, initial) KindEntry { #id, #kind },
// Built from the same table as `catalogue`, with the kind stringified instead of the default.
const std::vector<KindEntry> kinds { ORLENZA_PARAMETERS (ORLENZA_LV2_KIND_ENTRY) };
#undef ORLENZA_LV2_KIND_ENTRY
} // namespace

TEST (Lv2Bundle, RepresentativeParametersGiveHostsTheirTypeUnitAndNamedValues)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);

    struct Row { const char* id; const char* range; std::string unit; std::vector<std::pair<float, std::string>> points; };
    // A sample covering each kind and each of the mid, left and right channels.
    const Row rows[] {
        { "midPhase",          LV2_ATOM__Bool,  "",          {} },
        { "rightFilterShelf4", LV2_ATOM__Bool,  "",          {} },
        { "sync",              LV2_ATOM__Bool,  "",          {} },
        { "leftFilter",        LV2_ATOM__Int,   "",          valued (bandNames) },
        { "midDistColor",      LV2_ATOM__Int,   "",          valued (colourNames) },
        { "rightDistColor",    LV2_ATOM__Int,   "",          valued (colourNames) },
        { "midCompressType",   LV2_ATOM__Int,   "",          valued (typeNames) },
        { "leftCompressType",  LV2_ATOM__Int,   "",          valued (typeNames) },
        { "midFilterFreq1",    LV2_ATOM__Float, unit ("hz"), {} },
        { "rightFilterQ4",     LV2_ATOM__Float, "",          {} },
        { "leftFilterGain2",   LV2_ATOM__Float, unit ("db"), {} },
        { "output",            LV2_ATOM__Float, unit ("db"), {} },
        { "midDistGain",       LV2_ATOM__Float, unit ("db"), {} },
        { "rightCompressGain", LV2_ATOM__Float, unit ("db"), {} },
        { "leftPan",           LV2_ATOM__Float, unit ("pc"), {} },
        { "width",             LV2_ATOM__Float, unit ("pc"), {} },
        { "mix",               LV2_ATOM__Float, unit ("pc"), {} },
    };

    for (const auto& row : rows)
    {
        const auto described = describedAs (world, row.id);
        EXPECT_EQ (described.range, row.range) << row.id;
        EXPECT_EQ (described.unit, row.unit) << row.id;
        // Exact equality, with named values compared after sorting and values as floats.
        EXPECT_EQ (described.points, row.points) << row.id;
    }
}

TEST (Lv2Bundle, EveryParameterIsDescribedAsItsKindWithPortPropertiesLeftToPorts)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    // Both come from one table, so their sizes agree unless the table was expanded differently.
    ASSERT_EQ (kinds.size(), catalogue.size());

    for (const auto& entry : kinds)
    {
        // The kind is found by string comparison with the table's stringified kind.
        const auto* expected = std::find_if (std::begin (describedKinds), std::end (describedKinds),
                                             [&] (const DescribedKind& k) { return std::string (k.kind) == entry.kind; });
        // A new kind in the table stops this test until it has a row in describedKinds.
        ASSERT_NE (expected, std::end (describedKinds)) << entry.id << " has a kind this test does not know: " << entry.kind;

        const auto described = describedAs (world, entry.id);
        EXPECT_TRUE (described.writable) << entry.id;
        EXPECT_EQ (described.range, expected->range) << entry.id;
        EXPECT_EQ (described.unit, expected->unit) << entry.id;
        EXPECT_FALSE (described.hasPortProperties) << entry.id << ": lv2_validate rejects port properties on a parameter";
        // ASSERT, because the loop below indexes the points by that count.
        ASSERT_EQ (described.points.size(), expected->points) << entry.id;

        // A selector names every value from its minimum to its maximum, once.
        if (expected->points > 0)
        {
            EXPECT_EQ (world.propertyValue (entry.id, LV2_CORE__minimum), 0.0f) << entry.id;
            // A selector with n named values runs from 0 to n - 1, for example 5 compressor types
            // give a maximum of 4.
            EXPECT_EQ (world.propertyValue (entry.id, LV2_CORE__maximum), (float) expected->points - 1.0f) << entry.id;
            for (size_t i = 0; i < described.points.size(); ++i)
            {
                // After sorting, point i must have value i, so no value is named twice and none is
                // skipped.
                EXPECT_EQ (described.points[i].first, (float) i) << entry.id;
                EXPECT_FALSE (described.points[i].second.empty()) << entry.id;
            }
        }
    }
}

TEST (Lv2Host, ValuesSentAsTheDescribedBooleansAndIntegersAreTakenAsTheirFloats)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host typed (world), floats (world);
    ASSERT_TRUE (typed.isRunning() && floats.isRunning());
    // Saved before either instance has run, as the baseline `floats` must move away from.
    const auto defaults = floats.savedState();

    struct Sent { const char* id; Host::ValueType type; double value; };
    // Every value lies within its parameter's range, and midDistColor's 4 is its last named value.
    const Sent sent[] {
        { "midPhase",          Host::ValueType::Bool, 1.0 },
        { "leftFilterShelf4",  Host::ValueType::Bool, 0.0 },
        { "leftFilter",        Host::ValueType::Int,  2.0 },
        { "midDistColor",      Host::ValueType::Int,  4.0 },
        { "rightCompressType", Host::ValueType::Int,  3.0 },
    };

    for (const auto& s : sent)
    {
        // `typed` receives Bool and Int atoms, `floats` the same values as Float atoms.
        typed.setAs (s.id, s.type, s.value);
        floats.set (s.id, (float) s.value);
    }
    typed.run();
    floats.run();

    // The floats must change something, or the equality below would hold trivially.
    EXPECT_FALSE (floats.savedState() == defaults);
    EXPECT_TRUE (typed.savedState() == floats.savedState());
}

// --- Presets and set-ups as hosts use them -------------------------------------------------------

TEST (Lv2Host, DefaultPresetAfterAFactoryPresetBringsEveryParameterBackToItsDefault)
{
    // The factory presets' bundle is loaded too, so the preset list holds more than the bundle's
    // own preset.
    World world (true);
    ASSERT_NE (world.plugin, nullptr);

    // The bundle's own "Default", as a host's preset menu lists it.
    std::string defaultPreset;
    auto* presetClass = lilv_new_uri (world.world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world.world, LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (world.plugin, presetClass);
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world.world, preset);
        // Each preset's file is loaded before its label is read; the one labelled "Default" is
        // kept.
        if (asString (lilv_world_get (world.world, preset, label, nullptr)) == "Default")
            defaultPreset = lilv_node_as_uri (preset);
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
    ASSERT_FALSE (defaultPreset.empty());

    // `fresh` only gives the default state; `host` goes through every preset.
    Host fresh (world), host (world);
    ASSERT_TRUE (fresh.isRunning() && host.isRunning());
    fresh.run();
    host.run();
    const auto defaults = fresh.savedState();

    for (const char* factoryPreset : { "wide-pad", "lo-fi", "vocal-presence" })
    {
        // Factory presets are addressed as pluginUri plus ":preset:" and their name.
        ASSERT_TRUE (host.applyPreset (std::string (pluginUri) + ":preset:" + factoryPreset)) << factoryPreset;
        host.run();
        // Every factory preset must differ from the defaults, or returning to Default would prove
        // nothing.
        EXPECT_NE (host.savedState(), defaults) << factoryPreset << " changes nothing";

        ASSERT_TRUE (host.applyPreset (defaultPreset));
        host.run();
        // After each factory preset, Default must restore every parameter exactly.
        EXPECT_EQ (host.savedState(), defaults) << "Default after " << factoryPreset;
    }
}

TEST (Lv2HostContract, InstancesWithoutAUsableRateOrBlockLengthAreRefused)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    // HUGE_VAL is positive infinity.
    const double nan = std::nan (""), inf = HUGE_VAL;
    struct SetUp { double rate; int32_t block; };
    // Four unusable rates with a sound block, then three unusable block lengths at a sound rate.
    for (const auto& setUp : { SetUp { nan, 512 }, { inf, 512 }, { 0.0, 512 }, { -48000.0, 512 },
                               { sampleRate, 0 }, { sampleRate, -1 }, { sampleRate, INT32_MIN } })
    {
        // A refused instance leaves the Host not running, which is the expected outcome for every
        // set-up here.
        Host host (world, setUp.block, true, setUp.rate);
        EXPECT_FALSE (host.isRunning()) << "rate " << setUp.rate << ", block " << setUp.block;
    }
}

TEST (Lv2HostContract, AbsurdBlockLengthsKeepTheMemoryBoundedAndLongRunsWork)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    Host reference (world);
    ASSERT_TRUE (reference.isRunning());
    std::vector<std::vector<float>> expected;
    for (int run = 0; run < 4; ++run)
    {
        // The reference announces 512 yet runs 8192 samples each time; the whole left-channel
        // buffer is copied after each run.
        reference.run (longestRun);
        expected.push_back (reference.output (0));
    }

    // The announced maximum grows to 1 MiB samples, 1 GiB samples and INT32_MAX while the runs
    // stay at 8192.
    for (int32_t announced : { 1 << 20, 1 << 30, INT32_MAX })
    {
        // The residentMiB reading before this Host exists, so the check below measures what this
        // instance adds.
        const auto before = orlenza::test::residentMiB();
        Host host (world, announced);
        ASSERT_TRUE (host.isRunning()) << announced;
        for (int run = 0; run < 4; ++run)
        {
            host.run (longestRun);
            // The whole buffer must match the reference's run for run, so the announced size
            // changes nothing in the sound.
            EXPECT_EQ (host.output (0), expected[(size_t) run]) << "run " << run << " announced as " << announced;
        }
        // Less than 64 more MiB after instantiating and four runs, however large the announced
        // block.
        EXPECT_LT (orlenza::test::residentMiB() - before, 64) << "MiB more after announcing blocks of " << announced;
    }
}
