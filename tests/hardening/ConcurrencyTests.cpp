// Hosts call from several threads at once: the audio thread processes, another delivers
// automation, another saves and restores the state, and the message thread opens and closes
// the editor. This runs all four together for a while (ORLENZA_STRESS_SECONDS, default 2);
// built with ThreadSanitizer (scripts/check-hard.sh) it must report no data race.

#include <atomic>
#include <random>
#include <thread>

#include "InProcessHost.h"
#include "PluginEditor.h"

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace orlenza::hardening;

namespace
{
double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("ORLENZA_STRESS_SECONDS", "2");
    return juce::jlimit (0.2, 600.0, text.getDoubleValue());
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace

TEST (Concurrency, AudioAutomationStateAndEditorThreadsTogether)
{
    auto processor = makeProcessor (2, 48000.0, 256);
    const auto params = processor->getParameters();
    const bool haveDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

    juce::MemoryBlock goodState;
    processor->getStateInformation (goodState);

    std::atomic<bool> stop { false }, badAudio { false };
    std::atomic<long> blocks { 0 }, automations { 0 }, restores { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::uniform_int_distribution<int> length (0, 512);

        while (! stop.load())
        {
            const auto n = length (random);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, noise (random));

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            processor->processBlock (block, midi);
            if (! firstBadSample (block).empty())
                badAudio = true;
            ++blocks;
        }
    });

    // Automation through the host interface: normalised values, with gestures, as hosts send them.
    std::thread automation ([&]
    {
        std::mt19937 random (2);
        std::uniform_int_distribution<int> anyParameter (0, params.size() - 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        while (! stop.load())
        {
            auto* p = params[anyParameter (random)];
            p->beginChangeGesture();
            p->setValueNotifyingHost (unit (random));
            p->endChangeGesture();
            ++automations;
            std::this_thread::yield();
        }
    });

    std::thread state ([&]
    {
        std::mt19937 random (3);

        while (! stop.load())
        {
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);

            // Alternate the state just saved, an older one and a damaged copy.
            if (restores % 3 == 2 && saved.getSize() > 40)
                saved[(int) (random() % saved.getSize())] = (char) random();

            const auto& block = restores % 3 == 1 ? goodState : saved;
            processor->setStateInformation (block.getData(), (int) block.getSize());
            ++restores;
        }
    });

    // This thread is the message thread: editors open and close while all of the above runs.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();
    int editors = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        if (haveDisplay)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        }

        pumpMessages (40);
        editor.reset();
        pumpMessages (5);
        ++editors;
    }

    stop = true;
    audio.join();
    automation.join();
    state.join();
    pumpMessages (20);

    EXPECT_FALSE (badAudio.load());
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (automations.load(), 10);
    EXPECT_GT (restores.load(), 3);
    EXPECT_GT (editors, 0);
    RecordProperty ("blocks", std::to_string (blocks.load()));
    RecordProperty ("automations", std::to_string (automations.load()));
    RecordProperty ("restores", std::to_string (restores.load()));
    RecordProperty ("editors", std::to_string (editors));
}
