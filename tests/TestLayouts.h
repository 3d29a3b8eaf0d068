#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orlenza::test
{
/** One main bus in and one out, both mono (1) or both stereo (2). */
inline juce::AudioProcessor::BusesLayout layoutOf (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}
} // namespace orlenza::test
