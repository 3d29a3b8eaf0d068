// Built with LLVM's RealtimeSanitizer (the rtsan preset): the processing entry point runs in a
// real-time context, and any allocation, lock, system call or other blocking call made inside
// it, however deep, aborts the run with a report. Parameters change between blocks and from a
// second thread meanwhile, as a host's automation does.

#include <sanitizer/rtsan_interface.h>

#include <atomic>
#include <thread>

#include "InProcessHost.h"

using namespace orlenza::hardening;

namespace
{
void processInRealtimeContext (TzOrlenzaAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) [[clang::nonblocking]]
{
    processor.processBlock (buffer, midi);
}

class RealtimeSanitizer : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (RealtimeSanitizer, ProcessBlockIsNonBlockingUnderRandomParameterChanges)
{
    const auto channels = GetParam();

    for (double rate : { 8000.0, 44100.0, 192000.0 })
    {
        auto processor = makeProcessor (channels, rate, 256);
        const auto params = processor->getParameters();
        std::atomic<bool> stop { false };

        std::thread automation ([&]
        {
            std::mt19937 random (4);
            std::uniform_int_distribution<int> anyParameter (0, params.size() - 1);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            while (! stop.load())
            {
                params[anyParameter (random)]->setValueNotifyingHost (unit (random));
                std::this_thread::yield();
            }
        });

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        std::mt19937 random (5);
        std::uniform_int_distribution<int> length (0, 512), anyParameter (0, params.size() - 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f), loud (-2.0f, 2.0f);

        for (int b = 0; b < 1500; ++b)
        {
            for (int k = 0; k < 3; ++k)
                params[anyParameter (random)]->setValueNotifyingHost (unit (random));

            const auto n = length (random);
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, loud (random));

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            processInRealtimeContext (*processor, block, midi);
            ASSERT_TRUE (firstBadSample (block).empty()) << firstBadSample (block);
        }

        stop = true;
        automation.join();
    }
}

// The sanitizer is really watching: a blocking call inside the context is caught.
namespace
{
int* volatile kept = nullptr;  // keeps the allocation from being optimised away

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
[[gnu::noinline]] void allocateInRealtimeContext() [[clang::nonblocking]]
{
    kept = new int[100];
}
#pragma clang diagnostic pop
} // namespace

TEST (RealtimeSanitizerSelfCheck, AnAllocationInTheContextIsReported)
{
    EXPECT_DEATH ({ allocateInRealtimeContext(); delete[] kept; }, "RealtimeSanitizer");
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeSanitizer, ::testing::Values (1, 2),
                          [] (const auto& testCase) { return testCase.param == 1 ? std::string ("mono") : std::string ("stereo"); });
