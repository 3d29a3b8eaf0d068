#include "Lv2ValueReports.h"

namespace
{
juce::Thread::ThreadID currentMessageThread()
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        return messageManager->getCurrentMessageThread();
    return nullptr;
}
} // namespace

Lv2ValueReports::Lv2ValueReports (juce::AudioProcessor& processorToReport)
    : juce::Thread ("Orlenza LV2 value reports"),
      processor (processorToReport),
      pending ((size_t) processorToReport.getParameters().size())
{
    for (auto& flag : pending)
        flag.store (false);

    messageThread = currentMessageThread();
    processor.addListener (this);
}

Lv2ValueReports::~Lv2ValueReports()
{
    stopThread (10000);
    processor.removeListener (this);
}

void Lv2ValueReports::reportAll()
{
    {
        const juce::ScopedLock lock (reportLock);
        reportingThread = juce::Thread::getCurrentThreadId();

        for (auto* parameter : processor.getParameters())
            report (*parameter);

        reportingThread = nullptr;
    }

    // High, as the framework's message thread: a report holds the parameter's listener lock,
    // which the audio thread takes too when the host sets that parameter.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::high);
}

void Lv2ValueReports::report (juce::AudioProcessorParameter& parameter)
{
    // The wrapper takes this as a change to send: it reads the value again when it writes the message.
    parameter.sendValueChangedMessageToListeners (parameter.getValue());
}

void Lv2ValueReports::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    // Runs on the audio thread for the host's requests: a thread identity and a flag, nothing more.
    const auto thread = juce::Thread::getCurrentThreadId();

    if (thread == reportingThread.load() || thread == messageThread.load())
        return;

    if (juce::isPositiveAndBelow (parameterIndex, (int) pending.size()))
        pending[(size_t) parameterIndex].store (true);
}

void Lv2ValueReports::run()
{
    while (! threadShouldExit())
    {
        wait (reportIntervalMs);

        // A host that drives the editor's events moves the message thread to its own.
        messageThread = currentMessageThread();

        const juce::ScopedLock lock (reportLock);
        reportingThread = juce::Thread::getCurrentThreadId();
        const auto& parameters = processor.getParameters();

        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].exchange (false))
                report (*parameters.getUnchecked ((int) i));

        reportingThread = nullptr;
    }
}
