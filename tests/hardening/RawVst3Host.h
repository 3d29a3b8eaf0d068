/*
 * Loads the built VST3 library directly and drives one plug-in instance through its raw
 * interfaces, with no framework hosting class in between. pluginLibrary opens the bundle's shared
 * library once per process; each Instance then asks its factory for the component, its audio
 * processor and its edit controller, and connects component and controller. The intended order of
 * calls is: construct, check isValid, start, any number of process calls, then stop; destruction
 * tears everything down. ParameterChanges and ValueQueue are the host-side parameter changes
 * handed to process. ComponentHandler records calls coming back into the host, and restoreState
 * wraps its calls so that re-entrant restarts can be told apart.
 */
#pragma once

// A VST3 host written against the plug-in's own interfaces (IComponent, IAudioProcessor,
// IEditController), for what the framework's hosting classes never do: calls longer than the
// announced block, no set-up at all, odd bus arrangements, values that are not numbers, and a
// component handler that watches for calls back into the host from inside the host's calls.

#include <gtest/gtest.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orlenza::hardening::vst3
{
using namespace Steinberg;

/** FUnknown for objects the test owns and outlive every use: no reference counting. */
template <typename Interface>
struct Unowned : Interface
{
    // Answers only for the wrapped interface and FUnknown, handing out this; any other iid gets a
    // null pointer and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    // Both return a constant 1, so a plug-in's release never deletes these objects, and they must
    // outlive every plug-in call that holds them.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Keeps one parameter's points in the order they were added: addPoint never sorts or merges
// offsets.
struct ValueQueue final : Unowned<Vst::IParamValueQueue>
{
    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    // Leaves offset and value untouched and returns kResultFalse when the index is out of range.
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultTrue;
    }
};

struct ParameterChanges final : Unowned<Vst::IParameterChanges>
{
    std::vector<ValueQueue> queues;

    // The fixed capacity keeps every queue pointer already handed to the plug-in valid, since the
    // vector can never reallocate; a 257th distinct id is refused.
    ParameterChanges() { queues.reserve (256); }

    // Adds one point at offset 0. Calling it again with the same id appends a second point to the
    // existing queue rather than replacing the first.
    void set (Vst::ParamID id, Vst::ParamValue value)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    // Does a linear search, so a known id returns its existing queue and index, and only a new id
    // appends a queue.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
                return &queues[(index = (int32) i)];

        if (queues.size() == queues.capacity())
            return nullptr; // never reallocate under the plug-in's feet

        index = (int32) queues.size();
        queues.emplace_back().id = id;
        return &queues.back();
    }
};

/** Records restartComponent calls, and whether one came back on the thread of a host call that
    was still running (a host holding its own lock there would wait for itself forever). */
struct ComponentHandler final : Unowned<Vst::IComponentHandler>
{
    // Set by asHostCall: the flag marks that a wrapped call is running, and the thread id tells
    // restartComponent whether it came from that same thread.
    std::atomic<bool> insideHostCall { false };
    std::atomic<std::thread::id> hostCallThread {};
    // restarts counts every restartComponent call; reentrantRestarts counts only those made on the
    // host-call thread while the wrapped call ran; restartFlags ORs together all flags seen.
    std::atomic<int> reentrantRestarts { 0 }, restarts { 0 };
    std::atomic<int32> restartFlags { 0 };

    // Edits from the controller are accepted and otherwise ignored.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (insideHostCall && std::this_thread::get_id() == hostCallThread.load())
            ++reentrantRestarts;
        restartFlags |= flags;
        ++restarts;
        return kResultOk;
    }

    template <typename Call>
    auto asHostCall (Call&& call)
    {
        // The thread id is stored before the flag is raised, so a restartComponent that sees the
        // flag also sees the matching thread.
        hostCallThread = std::this_thread::get_id();
        insideHostCall = true;
        auto result = call();
        insideHostCall = false;
        return result;
    }
};

/** The bundle's library, loaded and entered once per process as hosts do. */
inline void* pluginLibrary()
{
    // Runs once, through static initialisation. It walks the bundle's Contents recursively and
    // takes the first .so that dlopen accepts, calling its ModuleEntry with the handle if
    // exported. It yields nullptr if no file loads, and the library is never closed.
    static void* library = []() -> void*
    {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::recursive_directory_iterator (fs::path (ORLENZA_VST3_PATH) / "Contents"))
            if (entry.path().extension() == ".so")
                if (auto* handle = dlopen (entry.path().c_str(), RTLD_NOW | RTLD_LOCAL))
                {
                    if (auto* entryPoint = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
                        entryPoint (handle);
                    return handle;
                }
        return nullptr;
    }();
    return library;
}

/** One instance: component and controller from the factory, connected to each other. */
class Instance
{
public:
    static constexpr int channels = 2;

    // Each failing step returns early and leaves the remaining pointers null; isValid reports
    // whether the instance is usable.
    Instance()
    {
        auto* library = pluginLibrary();
        if (library == nullptr)
        {
            ADD_FAILURE() << "cannot load the VST3 library from " << ORLENZA_VST3_PATH;
            return;
        }

        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            return;

        // Requests a component for each class in the audio effect category.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            factory->getClassInfo (i, &info);
            if (std::string (info.category) == kVstAudioEffectClass)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        // Initialised with no host context.
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

        // The controller is a separate factory class; it is only created when the component names
        // one with kResultTrue.
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) == kResultTrue)
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));

        if (controller != nullptr)
        {
            controller->initialize (nullptr);
            // The handler is installed before the two halves are connected, so restartComponent
            // calls that follow the connection reach it.
            controller->setComponentHandler (&handler);
            component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentConnection));
            controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerConnection));
            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
            }
        }
    }

    ~Instance()
    {
        // Disconnects first; the connection points and the processor each hold a reference from
        // queryInterface, released next.
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }
        for (FUnknown* object : std::initializer_list<FUnknown*> { componentConnection, controllerConnection, processor })
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            // Clears the handler before terminate, because the handler is a member that dies with
            // this object.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    /** setupProcessing, then the buses and activation, as a host brings a plug-in up. */
    bool start (double sampleRate, int announcedBlock, int numChannels = channels)
    {
        // Field order: process mode, sample size, maximum samples per block (the announced block),
        // then sample rate.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, announcedBlock, sampleRate };
        // Uses one bus each way, both with the same arrangement: 1 channel gives mono, any other
        // count gives stereo.
        Vst::SpeakerArrangement arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        // Short-circuits: arrangements and setup must succeed before the buses are activated, and
        // activation before processing starts. A failure returns false without undoing the earlier
        // steps.
        return processor->setBusArrangements (&arrangement, 1, &arrangement, 1) == kResultTrue
            && processor->setupProcessing (setup) == kResultTrue
            && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
            && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue
            && component->setActive (true) == kResultTrue
            && processor->setProcessing (true) == kResultTrue;
    }

    void stop()
    {
        // Undoes start in reverse order.
        processor->setProcessing (false);
        component->setActive (false);
    }

    /** The plug-in's own parameters (not the bypass or program switches the wrapper adds). */
    std::vector<Vst::ParamID> ownParameters() const
    {
        std::vector<Vst::ParamID> ids;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            // Drops any parameter flagged as bypass or program change.
            if ((info.flags & (Vst::ParameterInfo::kIsBypass | Vst::ParameterInfo::kIsProgramChange)) == 0)
                ids.push_back (info.id);
        }
        return ids;
    }

    /** One process call over the host's channel pointers (any may be null), with changes. */
    tresult process (float** in, int numIn, float** out, int numOut, int numSamples, Vst::IParameterChanges* changes = nullptr)
    {
        // Example: in=nullptr with numIn=0 gives numInputs 0 and no input bus, while in=nullptr
        // with numIn=2 still passes one bus whose channel pointers are null.
        Vst::AudioBusBuffers inputBus {}, outputBus {};
        inputBus.numChannels = numIn;
        inputBus.channelBuffers32 = in;
        outputBus.numChannels = numOut;
        outputBus.channelBuffers32 = out;

        // Zero-initialised, so no events, no output parameter changes and no process context are
        // passed.
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = in != nullptr || numIn > 0 ? 1 : 0;
        data.numOutputs = out != nullptr || numOut > 0 ? 1 : 0;
        data.inputs = data.numInputs > 0 ? &inputBus : nullptr;
        data.outputs = data.numOutputs > 0 ? &outputBus : nullptr;
        data.inputParameterChanges = changes;
        return processor->process (data);
    }

    std::vector<char> saveState()
    {
        // Ignores the result of getState. The size comes from seeking to the end, then the stream
        // is rewound and read whole; the vector is empty if nothing was written.
        auto* stream = new MemoryStream();
        component->getState (stream);
        int64 size = 0;
        stream->seek (0, IBStream::kIBSeekEnd, &size);
        std::vector<char> bytes ((size_t) size);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        int32 read = 0;
        stream->read (bytes.data(), (int32) size, &read);
        stream->release();
        return bytes;
    }

    /** The state handed over as a host restores a session: component first, then controller,
        each call watched for restartComponent coming back from inside it. */
    tresult restoreState (const std::vector<char>& bytes)
    {
        auto* stream = new MemoryStream (const_cast<char*> (bytes.data()), (TSize) bytes.size());
        const auto componentResult = handler.asHostCall ([&] { return component->setState (stream); });
        // Rewinds so the controller reads the same state from its first byte.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        const auto controllerResult = handler.asHostCall ([&] { return controller->setComponentState (stream); });
        stream->release();
        // A component failure takes precedence over the controller's result.
        return componentResult != kResultOk ? componentResult : controllerResult;
    }

    // Each pointer holds one reference obtained in the constructor and released in the destructor.
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    ComponentHandler handler;
};
} // namespace orlenza::hardening::vst3
