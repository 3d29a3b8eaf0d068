// The LV2 wrapper's incoming messages, as a host sends them on the atom input port: parameter
// sets with values of any type (NaN and infinities included), unknown properties and object
// types, gets, transport positions and arbitrary atoms, at any frame time. The sequence itself is
// always well formed (a host's duty); everything inside it comes from the fuzzer. After each run
// the output must be finite and within full scale.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../LilvUridMap.h"
#include "ParameterList.h"

namespace
{
// The plug-in's URI; each parameter URID below is mapped from this string with ":" and the
// parameter id appended.
constexpr const char* pluginUri = "urn:brindlecap:orlenza";
// Largest run in frames: it sizes every audio buffer and is the maximum block length promised to
// the plug-in through the options.
constexpr uint32_t longestRun = 1024;

// Stringifies each entry's first field, so the array holds one id string per entry of
// ORLENZA_PARAMETERS, in the same order.
#define ORLENZA_FUZZ_ID(id, name, kind, defaultValue, initial) #id,
const char* const parameterIds[] { ORLENZA_PARAMETERS (ORLENZA_FUZZ_ID) };
#undef ORLENZA_FUZZ_ID

using orlenza::test::UridMap;

/** Reads the fuzzer's bytes; past the end it reads zeros. */
struct Bytes
{
    const uint8_t* data;
    size_t size, position = 0;

    bool empty() const { return position >= size; }
    // Each call consumes one byte; once the input is used up every read yields 0, so an event
    // begun near the end still completes, with zero fields.
    uint8_t byte() { return position < size ? data[position++] : 0; }

    // Builds T from the next sizeof (T) bytes in memory order through memcpy, so any bit pattern
    // can appear, NaN and infinities included for float and double; bytes past the end are zeros.
    template <typename T>
    T raw()
    {
        T value {};
        uint8_t buffer[sizeof (T)] {};
        for (auto& b : buffer)
            b = byte();
        std::memcpy (&value, buffer, sizeof (T));
        return value;
    }
};

// One plug-in instance for the whole process: the constructor loads, instantiates, connects every
// port and activates it, then run forges one atom sequence per input, runs the plug-in and checks
// its audio output.
class Target
{
public:
    Target()
    {
        // The forge maps its atom type URIs through the same map the plug-in receives, so both
        // agree on every type number.
        lv2_atom_forge_init (&forge, &urids.feature);
        // The bundle URI names a directory, hence the trailing slash.
        auto* bundle = lilv_new_file_uri (world, nullptr, ORLENZA_LV2_PATH "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            fail ("the LV2 bundle was not found at " ORLENZA_LV2_PATH);

        // Max block length longestRun and min 1, as Int atoms pointing at member fields that live
        // as long as the instance; the all-zero third entry ends the list.
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features[0] = { LV2_URID__map, &urids.feature };
        features[1] = { LV2_OPTIONS__options, options.data() };
        // Promises the plug-in that every run stays within the bounds in the options; run keeps
        // its length between 1 and 1021.
        features[2] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, featureList);
        if (instance == nullptr)
            fail ("the LV2 plug-in did not instantiate");

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // One slot per port index, so each control port gets its own float at 0; slots at audio
        // and atom port indices stay unused.
        controls.assign (numPorts, 0.0f);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                // Reallocating the outer vector moves the inner vectors without moving their
                // sample storage, so pointers connected for earlier ports stay valid.
                buffers.emplace_back (longestRun, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, i, isInput ? atomIn.data() : atomOut.data());
            else
                lilv_instance_connect_port (instance, i, &controls[i]);
        }
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (audioClass);

        // A fixed input, set once: a sine of amplitude 0.5 per channel, shifted in phase by one
        // radian per channel; every run plays its first length samples.
        for (size_t c = 0; c < audioIn.size(); ++c)
            for (uint32_t s = 0; s < longestRun; ++s)
                audioIn[c][s] = 0.5f * (float) std::sin (0.05 * s + (double) c);

        for (const auto* id : parameterIds)
            parameterUrids.push_back (urids.map (std::string (pluginUri) + ":" + id));
        // Activated only after every port is connected.
        lilv_instance_activate (instance);
    }

    void run (const uint8_t* data, size_t size)
    {
        Bytes bytes { data, size };
        // The first byte picks the length in steps of four: byte * 4 is at most 1020, so the
        // modulo never wraps and the length runs from 1 (byte 0) to 1021 (byte 255); byte 100
        // gives 401.
        const auto length = 1 + (uint32_t) (bytes.byte() * 4u) % longestRun;

        // The forge writes into atomIn, 8192 words or 65536 bytes, rewritten from its start on
        // every run.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means the events carry frame times.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        int64_t time = 0;

        // At most 64 events, none once the input is used up; a full forge also ends the list
        // early.
        for (int events = 0; events < 64 && ! bytes.empty(); ++events)
        {
            // Times mostly rise, as hosts send them; now and then one lies beyond the run.
            time = bytes.byte() < 240 ? std::min<int64_t> (time + bytes.byte(), length - 1) : (int64_t) bytes.raw<uint16_t>();
            // Returns 0 once the forge's buffer is full.
            if (! lv2_atom_forge_frame_time (&forge, time))
                break;
            if (! writeEvent (bytes))
                break;
        }
        // Closes the sequence so its header holds the size of everything written, also when the
        // loop stopped on a full buffer.
        lv2_atom_forge_pop (&forge, &sequence);

        // The output port gets a Chunk whose size is the buffer's capacity, 16384 * 8 - 8 = 131064
        // bytes, for the plug-in to write into; it is set up again before every run.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        // The instance is never reset, so each input plays on top of whatever earlier inputs left
        // in the plug-in's state.
        lilv_instance_run (instance, length);

        // Only the first length samples of each output channel are checked; NaN fails isfinite,
        // and anything beyond full scale fails the second test.
        for (size_t c = 0; c < audioOut.size(); ++c)
            for (uint32_t s = 0; s < length; ++s)
                if (const auto v = audioOut[c][s]; ! std::isfinite (v) || std::abs (v) > 1.0f)
                {
                    std::fprintf (stderr, "LV2 atom fuzzer: channel %zu sample %u is %g\n", c, s, (double) v);
                    std::abort();
                }
    }

private:
    [[noreturn]] static void fail (const char* why)
    {
        std::fprintf (stderr, "LV2 atom fuzzer: %s\n", why);
        std::abort();
    }

    // Selector 0..199 picks a parameter URID by modulo, 200..229 takes four raw bytes as the
    // number, and 230..255 maps one of eight fixed URIs by pick % 8; pick 235 gives index 3,
    // patch:value.
    LV2_URID anyUrid (Bytes& bytes)
    {
        const auto pick = bytes.byte();
        if (pick < 200)
            return parameterUrids[pick % parameterUrids.size()];
        if (pick < 230)
            return (LV2_URID) bytes.raw<uint32_t>(); // a number no one mapped
        static const char* const others[] { LV2_PATCH__Set, LV2_PATCH__Get, LV2_PATCH__property, LV2_PATCH__value,
                                            LV2_ATOM__Float, LV2_TIME__Position, LV2_TIME__speed, LV2_ATOM__Object };
        return urids.map (others[pick % 8]);
    }

    // A nine-way choice in which three of the nine cases are a float; each case returns false when
    // the forge had no room.
    bool writeValue (Bytes& bytes)
    {
        switch (bytes.byte() % 9)
        {
            case 0: case 1: case 2: return lv2_atom_forge_float (&forge, bytes.raw<float>()) != 0;
            case 3: return lv2_atom_forge_double (&forge, bytes.raw<double>()) != 0;
            case 4: return lv2_atom_forge_int (&forge, bytes.raw<int32_t>()) != 0;
            case 5: return lv2_atom_forge_long (&forge, bytes.raw<int64_t>()) != 0;
            case 6: return lv2_atom_forge_bool (&forge, bytes.byte() & 1) != 0;
            case 7: return lv2_atom_forge_urid (&forge, anyUrid (bytes)) != 0;
            default:
            {
                char text[16] {};
                // Zero to fifteen arbitrary bytes, zero bytes included; the sixteenth byte of the
                // buffer stays zero.
                const auto n = bytes.byte() % sizeof (text);
                for (size_t i = 0; i < n; ++i)
                    text[i] = (char) bytes.byte();
                return lv2_atom_forge_string (&forge, text, (uint32_t) n) != 0;
            }
        }
    }

    // Selector % 5 makes two of five events a patch:Set, then Get, Position and any atom. Only a
    // failure to open the object, or to write a lone value, returns false; keys and values written
    // inside an object are not checked.
    bool writeEvent (Bytes& bytes)
    {
        LV2_Atom_Forge_Frame object;
        switch (bytes.byte() % 5)
        {
            case 0: case 1: // patch:Set, sometimes missing a part or with extra keys
            {
                // Bit 0 clear adds patch:property, and bit 1 then chooses a URID or any value for
                // it; bit 2 clear adds patch:value; bit 3 set adds a key from anyUrid. Shape 0
                // gives a well-formed Set, shape 5 an empty one.
                const auto shape = bytes.byte();
                if (! lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set)))
                    return false;
                if ((shape & 1) == 0)
                {
                    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                    if ((shape & 2) == 0)
                        lv2_atom_forge_urid (&forge, anyUrid (bytes));
                    else
                        writeValue (bytes);
                }
                if ((shape & 4) == 0)
                {
                    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                    writeValue (bytes);
                }
                if ((shape & 8) != 0)
                {
                    lv2_atom_forge_key (&forge, anyUrid (bytes));
                    writeValue (bytes);
                }
                lv2_atom_forge_pop (&forge, &object);
                return true;
            }
            case 2: // patch:Get, of one property or all
            {
                if (! lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get)))
                    return false;
                // An odd byte names one property; an even one leaves a Get of all properties.
                if (bytes.byte() & 1)
                {
                    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, anyUrid (bytes));
                }
                lv2_atom_forge_pop (&forge, &object);
                return true;
            }
            case 3: // a transport position with any values
            {
                if (! lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position)))
                    return false;
                static const char* const keys[] { LV2_TIME__speed, LV2_TIME__bar, LV2_TIME__barBeat, LV2_TIME__beatsPerBar,
                                                  LV2_TIME__beatsPerMinute, LV2_TIME__beatUnit, LV2_TIME__frame, LV2_TIME__beat };
                // Zero to eight keys, each drawn from the eight time keys with repeats allowed,
                // and each given a value of any type.
                for (auto n = bytes.byte() % 9; n > 0; --n)
                {
                    lv2_atom_forge_key (&forge, urids.map (keys[bytes.byte() % 8]));
                    writeValue (bytes);
                }
                lv2_atom_forge_pop (&forge, &object);
                return true;
            }
            default: // any atom: an object of another type, or a value on its own
                if (bytes.byte() & 1)
                {
                    // Both the object's id and its type come from anyUrid.
                    if (! lv2_atom_forge_object (&forge, &object, anyUrid (bytes), anyUrid (bytes)))
                        return false;
                    lv2_atom_forge_key (&forge, anyUrid (bytes));
                    writeValue (bytes);
                    lv2_atom_forge_pop (&forge, &object);
                    return true;
                }
                return writeValue (bytes);
        }
    }

    // Created in the member initialiser, before the constructor body loads the bundle into it.
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    LV2_Atom_Forge forge {};
    // Their addresses sit in options, so they must live as long as the instance.
    int32_t maxBlock = (int32_t) longestRun, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature features[3] {};
    // Null-terminated, as LV2 feature arrays are.
    const LV2_Feature* featureList[4] { &features[0], &features[1], &features[2], nullptr };
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<float> controls;
    // Word storage keeps every atom 8-byte aligned.
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (8192), atomOut = std::vector<uint64_t> (16384);
    std::vector<LV2_URID> parameterUrids;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Lives until the process ends: libFuzzer leaves through exit().
    static auto* target = new Target();
    target->run (data, size);
    return 0;
}
