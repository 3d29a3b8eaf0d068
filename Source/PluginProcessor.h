#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <limits>

#include "Orlenza.h"
#include "Parameters.h"

namespace orlenza
{
/** The most samples prepared for; announced sizes beyond it are processed in pieces this long. */
inline constexpr int maxPreparedBlockSize = 16384;

/** The rate a host announces, or 44100 Hz where it is not a positive finite number. */
constexpr double usableSampleRate (double announced) noexcept
{
    return announced > 0.0 && announced <= std::numeric_limits<double>::max() ? announced : 44100.0;
}

/** The block size a host announces, within 1 to maxPreparedBlockSize; 1024 where it announces none. */
constexpr int usableBlockSize (int announced) noexcept
{
    return announced <= 0 ? 1024 : (announced < maxPreparedBlockSize ? announced : maxPreparedBlockSize);
}
} // namespace orlenza

class TzOrlenzaAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener
{
public:
    TzOrlenzaAudioProcessor();
    ~TzOrlenzaAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Copies every parameter's current value into the engine's settings record. */
    void updateParameters();

    juce::AudioProcessorValueTreeState parameters;
    Orlenza<float> engine;

private:
    // Raw value pointers in catalogue order, looked up once; the tree keeps them valid for our lifetime.
    std::array<std::atomic<float>*, orlenza::numParameters> rawParameterValues {};

    // The text of each parameter's own ID, by which change notices are matched to their field.
    std::array<const void*, orlenza::numParameters> parameterIdText {};

    // Audio path: input stage, engine and output stage over at most preparedBlockSize samples.

    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TzOrlenzaAudioProcessor)
};
