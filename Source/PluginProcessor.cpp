#include "PluginProcessor.h"
#include "PluginEditor.h"

TzOrlenzaAudioProcessor::TzOrlenzaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
        rawParameterValues[i] = parameters.getRawParameterValue (orlenza::parameterCatalogue[i].id);

    for (const auto& parameter : orlenza::parameterCatalogue)
        parameters.addParameterListener (parameter.id, this);
}

TzOrlenzaAudioProcessor::~TzOrlenzaAudioProcessor()
{
    for (const auto& parameter : orlenza::parameterCatalogue)
        parameters.removeParameterListener (parameter.id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TzOrlenzaAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameterList;

    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        const auto spec = orlenza::rangeSpecOf (parameter.kind);
        parameterList.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameter.id, 1 },
            parameter.name,
            juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step, spec.skew),
            parameter.defaultValue));
    }

    return { parameterList.begin(), parameterList.end() };
}

const juce::String TzOrlenzaAudioProcessor::getName() const { return "Orlenza"; }

void TzOrlenzaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    updateParameters();
}

void TzOrlenzaAudioProcessor::releaseResources() {}

void TzOrlenzaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();

    for (auto channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double TzOrlenzaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TzOrlenzaAudioProcessor::acceptsMidi() const { return false; }
bool TzOrlenzaAudioProcessor::producesMidi() const { return false; }
bool TzOrlenzaAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TzOrlenzaAudioProcessor::createEditor()
{
    return new TzOrlenzaAudioProcessorEditor (*this, parameters);
}

bool TzOrlenzaAudioProcessor::hasEditor() const { return true; }

int TzOrlenzaAudioProcessor::getNumPrograms() { return 1; }
int TzOrlenzaAudioProcessor::getCurrentProgram() { return 0; }
void TzOrlenzaAudioProcessor::setCurrentProgram (int) {}
const juce::String TzOrlenzaAudioProcessor::getProgramName (int) { return {}; }
void TzOrlenzaAudioProcessor::changeProgramName (int, const juce::String&) {}

void TzOrlenzaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TzOrlenzaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Tag names compare without regard to case; any other root is not ours and is ignored.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // A parameter the saved state does not mention keeps its current value. Left to itself the
    // tree would append an empty child for it and so reset it to its default.
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
    {
        const auto& id = orlenza::parameterCatalogue[i].id;

        if (! newState.getChildWithProperty ("id", id).isValid())
            newState.appendChild (juce::ValueTree ("PARAM", { { "id", id },
                                                              { "value", rawParameterValues[i]->load() } }),
                                  nullptr);
    }

    parameters.replaceState (newState);
}

bool TzOrlenzaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

void TzOrlenzaAudioProcessor::parameterChanged (const juce::String&, float)
{
    updateParameters();
}

void TzOrlenzaAudioProcessor::updateParameters()
{
    const auto& fields = Orlenza<float>::Settings::fieldsInCatalogueOrder();

    for (size_t i = 0; i < fields.size(); ++i)
        (engine.settings.*fields[i]).store (rawParameterValues[i]->load (std::memory_order_relaxed), std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TzOrlenzaAudioProcessor();
}
