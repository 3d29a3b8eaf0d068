#include "PluginEditor.h"
#include "PluginProcessor.h"

TzOrlenzaAudioProcessorEditor::TzOrlenzaAudioProcessorEditor (TzOrlenzaAudioProcessor& processor,
                                                              juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (processor), valueTreeState (state)
{
    setSize (800, 500);
}

TzOrlenzaAudioProcessorEditor::~TzOrlenzaAudioProcessorEditor() = default;

void TzOrlenzaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TzOrlenzaAudioProcessorEditor::resized() {}
