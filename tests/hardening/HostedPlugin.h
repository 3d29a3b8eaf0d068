#pragma once

// Loads the built VST3 and LV2 bundles through the framework's hosting classes, the boundary a
// DAW uses. This code is the host: it shares nothing with the plug-in but the bundle on disk.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

#include "../TestLayouts.h"

// The framework's message dispatcher (no modal loops in this build, so no runDispatchLoopUntil):
// delivers one pending message or window event.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orlenza::hardening
{
struct Format
{
    const char* name;
    const char* path;
    bool canBeMono;   // a bundle's LV2 ports are fixed: the LV2 build is stereo only
    int longestBlock; // in announced block sizes
};

/** How gtest shows a format in failure messages and the test list, instead of its bytes. */
inline void PrintTo (const Format& f, std::ostream* os)
{
    *os << f.name << " (" << (f.canBeMono ? "mono or stereo" : "stereo only") << ", blocks up to "
        << f.longestBlock << "x the announced size)";
}

// Hosts of both formats break the promise of a longest block now and then: blocks of up to twice
// the announced size are part of the ordinary treatment.
inline const Format formats[] {
    { "VST3", ORLENZA_VST3_PATH, true, 2 },
    { "LV2", ORLENZA_LV2_PATH, false, 2 },
};

struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    juce::AudioPluginInstance* operator->() const { return instance.get(); }
    juce::AudioPluginInstance& operator*() const { return *instance; }
};

inline HostedPlugin loadPlugin (const Format& which, double sampleRate = 48000.0, int blockSize = 512)
{
    HostedPlugin plugin;

    if (juce::String (which.name) == "VST3")
        plugin.format = std::make_unique<juce::VST3PluginFormat>();
    else
        plugin.format = std::make_unique<juce::LV2PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> found;
    plugin.format->findAllTypesForFile (found, juce::File (which.path).getFullPathName());

    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << which.path << ", found " << found.size();
        return plugin;
    }

    juce::String error;
    plugin.instance = plugin.format->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (plugin.instance == nullptr)
        ADD_FAILURE() << "could not load " << which.name << ": " << error;

    return plugin;
}

inline bool useLayout (juce::AudioPluginInstance& instance, int channels)
{
    return instance.setBusesLayout (orlenza::test::layoutOf (channels));
}

/** The plug-in's own parameters, without any the wrapper adds (such as a host bypass). */
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            result.add (p);
    return result;
}

/** The parameter a host lists under a display name; LV2 hosts sort them, so never by index. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : ownParameters (instance))
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

/** Runs the message loop on this (the message) thread for a while. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace orlenza::hardening
