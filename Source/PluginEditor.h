#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TzOrlenzaAudioProcessor;

class TzOrlenzaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    TzOrlenzaAudioProcessorEditor (TzOrlenzaAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TzOrlenzaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TzOrlenzaAudioProcessorEditor)
};
