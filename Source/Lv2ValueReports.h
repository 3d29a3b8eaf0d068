#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <vector>

/** Keeps an LV2 host told of every parameter's value.

    LV2 hosts that keep no copy of their own learn a parameter's value from the plug-in's
    patch:Set messages only. The framework's LV2 wrapper sends one for each change it hears of
    as an AudioProcessorListener, except for the changes the host itself asked for, and it does
    not answer patch:Get. So this tells the wrapper of every value once when the plug-in is
    prepared (the first block carries them all), and, from a thread of its own, of each change
    made on another thread than the message thread: the host's requests come back as the
    parameter took them, snapped to its steps and within its range.

    The audio thread only sets a flag here; the wrapper's side of a report is atomic flags too. */
class Lv2ValueReports final : private juce::AudioProcessorListener,
                              private juce::Thread
{
public:
    explicit Lv2ValueReports (juce::AudioProcessor& processorToReport);
    ~Lv2ValueReports() override;

    /** Reports every parameter now; starts the thread that reports later changes. */
    void reportAll();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void run() override;

    void report (juce::AudioProcessorParameter& parameter);

    juce::AudioProcessor& processor;
    std::vector<std::atomic<bool>> pending;

    // Changes heard on these threads need no report: our own reports, and the editor's changes,
    // which the wrapper reports itself.
    std::atomic<juce::Thread::ThreadID> reportingThread { nullptr }, messageThread { nullptr };
    juce::CriticalSection reportLock; // one report pass at a time (never taken on the audio thread)

    static constexpr int reportIntervalMs = 20;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2ValueReports)
};
