#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "engine/Clip.h"
#include "engine/Kernels.h"

TzOrlenzaAudioProcessor::TzOrlenzaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
    {
        rawParameterValues[i] = parameters.getRawParameterValue (orlenza::parameterCatalogue[i].id);

        if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters.getParameter (orlenza::parameterCatalogue[i].id)))
            parameterIdText[i] = parameter->paramID.getCharPointer().getAddress();
    }

    for (const auto& parameter : orlenza::parameterCatalogue)
        parameters.addParameterListener (parameter.id, this);
}

TzOrlenzaAudioProcessor::~TzOrlenzaAudioProcessor()
{
    for (const auto& parameter : orlenza::parameterCatalogue)
        parameters.removeParameterListener (parameter.id, this);
}

namespace
{
/** A float parameter that survives what hosts send: a value that is not a number (NaN, an
    infinity) is ignored and the parameter keeps its last one; others are clamped to [0, 1].
    The normalised value lives here, so the base class's get() is not used.
    Switches and selectors say so, so that hosts show them as steps (VST3's step count) and
    switches as on/off, while staying float parameters with the same range. */
class HostProofParameter final : public juce::AudioParameterFloat
{
public:
    HostProofParameter (const juce::ParameterID& id, const juce::String& displayName, juce::NormalisableRange<float> valueRange,
                        float defaultValue, orlenza::RangeKind kind)
        : AudioParameterFloat (id, displayName, valueRange, defaultValue),
          normalised (convertTo0to1 (defaultValue)),
          stepped (orlenza::isStepped (kind)),
          boolean (kind == orlenza::RangeKind::Switch)
    {
    }

    float getValue() const override { return normalised.load (std::memory_order_relaxed); }
    bool isDiscrete() const override { return stepped; }
    int getNumSteps() const override { return stepped ? RangedAudioParameter::getNumSteps() : juce::AudioProcessor::getDefaultNumParameterSteps(); }
    bool isBoolean() const override { return boolean; }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            normalised.store (convertTo0to1 (convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue))), std::memory_order_relaxed);
    }

private:
    std::atomic<float> normalised;
    const bool stepped, boolean;
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TzOrlenzaAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameterList;

    for (const auto& parameter : orlenza::parameterCatalogue)
    {
        const auto spec = orlenza::rangeSpecOf (parameter.kind);
        parameterList.push_back (std::make_unique<HostProofParameter> (
            juce::ParameterID { parameter.id, 1 },
            parameter.name,
            juce::NormalisableRange<float> (spec.minimum, spec.maximum, spec.step, spec.skew),
            parameter.defaultValue,
            parameter.kind));
    }

    return { parameterList.begin(), parameterList.end() };
}

const juce::String TzOrlenzaAudioProcessor::getName() const { return "Orlenza"; }

void TzOrlenzaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Hosts have announced NaN, zero and negative rates and block sizes from -1 to 2^31 - 1. Longer
    // host blocks are processed in pieces of the prepared size, so memory stays bounded whatever
    // is announced and nothing grows on the audio thread.
    const auto rate = orlenza::usableSampleRate (sampleRate);
    preparedBlockSize = orlenza::usableBlockSize (samplesPerBlock);

    engine.prepare (rate, preparedBlockSize, getTotalNumOutputChannels());

    updateParameters();

    // LV2 hosts that keep no copy of the values learn them only from the plug-in's patch:Set
    // messages, and the framework's wrapper sends one only for a change it hears of. It prepares
    // us once, as the host creates the instance, so every value goes out over the first blocks.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void TzOrlenzaAudioProcessor::releaseResources() {}

void TzOrlenzaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (preparedBlockSize == 0)
        return;

    // Nothing lasts from block to block outside the engine, so pieces give the same result.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
        engine.processChunk (buffer.getArrayOfWritePointers(), juce::jmin (numOutputChannels, buffer.getNumChannels()),
                             start, juce::jmin (preparedBlockSize, numSamples - start));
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
// One program; hosts list it by name, and an unnamed one is rejected by some validators.
const juce::String TzOrlenzaAudioProcessor::getProgramName (int) { return "Default"; }
void TzOrlenzaAudioProcessor::changeProgramName (int, const juce::String&) {}

void TzOrlenzaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
/** A small well-formedness check run before the framework's XML reader, which can loop forever
    on some malformed text (damaged names, an unterminated CDATA section, a stray declaration).
    It accepts plain printable ASCII made of an optional leading declaration and nested elements
    with quoted attributes, text and comments: everything a saved state of this plug-in, or any
    tree of elements and attributes, consists of. */
class XmlShapeCheck
{
public:
    XmlShapeCheck (const char* textToCheck, int numBytes) : text (textToCheck), end (numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            if (text[i] == 0) { end = i; break; }
    }

    bool isWellFormed()
    {
        for (int i = 0; i < end; ++i)
        {
            const auto c = (unsigned char) text[i];
            if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
                return false;
        }

        skipSpace();
        if (startsWith ("<?xml") && ! skipPast ("?>"))
            return false;

        skipComments();
        if (! element (0))
            return false;

        skipComments();
        return pos == end;
    }

private:
    bool startsWith (const char* s) const
    {
        const auto n = (int) std::strlen (s);
        return end - pos >= n && std::memcmp (text + pos, s, (size_t) n) == 0;
    }

    bool skipPast (const char* s)
    {
        for (; pos < end; ++pos)
            if (startsWith (s)) { pos += (int) std::strlen (s); return true; }
        return false;
    }

    void skipSpace() { while (pos < end && std::isspace ((unsigned char) text[pos])) ++pos; }

    void skipComments()
    {
        for (skipSpace(); startsWith ("<!--"); skipSpace())
            if (! skipPast ("-->"))
                return;
    }

    static bool isNameStart (char c) { return std::isalpha ((unsigned char) c) || c == '_' || c == ':'; }
    static bool isNameChar (char c) { return isNameStart (c) || std::isdigit ((unsigned char) c) || c == '-' || c == '.'; }

    bool name (int& start, int& length)
    {
        start = pos;
        if (pos >= end || ! isNameStart (text[pos]))
            return false;
        while (pos < end && isNameChar (text[pos]))
            ++pos;
        length = pos - start;
        return true;
    }

    bool element (int depth)
    {
        int nameStart = 0, nameLength = 0;
        if (depth > 64 || pos >= end || text[pos] != '<')
            return false;
        ++pos;
        if (! name (nameStart, nameLength))
            return false;

        for (;;)
        {
            skipSpace();
            if (startsWith ("/>")) { pos += 2; return true; }
            if (pos < end && text[pos] == '>') { ++pos; break; }

            int attributeStart = 0, attributeLength = 0;
            if (! name (attributeStart, attributeLength))
                return false;
            skipSpace();
            if (pos >= end || text[pos] != '=')
                return false;
            ++pos;
            skipSpace();
            if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
                return false;
            const auto quote = text[pos++];
            while (pos < end && text[pos] != quote)
                if (text[pos++] == '<')
                    return false;
            if (pos >= end)
                return false;
            ++pos;
        }

        for (;;)
        {
            while (pos < end && text[pos] != '<')
                ++pos;
            if (pos >= end)
                return false;
            if (startsWith ("<!--")) { if (! skipPast ("-->")) return false; continue; }
            if (startsWith ("</"))
            {
                pos += 2;
                int closeStart = 0, closeLength = 0;
                if (! name (closeStart, closeLength) || closeLength != nameLength
                    || std::memcmp (text + closeStart, text + nameStart, (size_t) nameLength) != 0)
                    return false;
                skipSpace();
                if (pos >= end || text[pos] != '>')
                    return false;
                ++pos;
                return true;
            }
            if (! element (depth + 1))
                return false;
        }
    }

    const char* text;
    int end, pos = 0;
};
} // namespace

void TzOrlenzaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes > 8 && data != nullptr)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto textBytes = juce::jmin (sizeInBytes - 8, length);

        if (textBytes > 0 && ! XmlShapeCheck (static_cast<const char*> (data) + 8, textBytes).isWellFormed())
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Tag names compare without regard to case; any other root is not ours and is ignored.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // Names looked up once: an Identifier made from text goes through the global string pool.
    static const juce::Identifier idKey ("id"), valueKey ("value"), paramType ("PARAM");
    std::array<bool, orlenza::numParameters> mentioned {};

    for (auto child : newState)
    {
        // "nan" cannot be clamped into a range: such a child counts as one without a value.
        if (child.hasProperty (valueKey) && std::isnan ((double) child.getProperty (valueKey)))
            child.removeProperty (valueKey, nullptr);

        if (const auto* idValue = child.getPropertyPointer (idKey))
        {
            const auto id = idValue->toString();
            for (size_t i = 0; i < mentioned.size(); ++i)
                if (! mentioned[i] && orlenza::parameterCatalogue[i].id == id)
                {
                    mentioned[i] = true;
                    break;
                }
        }
    }

    // A parameter the saved state does not mention keeps its current value. Left to itself the
    // tree would append an empty child for it and so reset it to its default.
    for (size_t i = 0; i < orlenza::parameterCatalogue.size(); ++i)
        if (! mentioned[i])
            newState.appendChild (juce::ValueTree (paramType, { { idKey, orlenza::parameterCatalogue[i].id },
                                                                { valueKey, rawParameterValues[i]->load() } }),
                                  nullptr);

    parameters.replaceState (newState);
}

bool TzOrlenzaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

void TzOrlenzaAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Hosts automate on the audio thread, so a change copies its own field only: the tree hands
    // over its parameter's own ID object, found by address before any text is compared.
    const auto& fields = Orlenza<float>::Settings::fieldsInCatalogueOrder();
    const auto* text = parameterID.getCharPointer().getAddress();
    auto index = std::find (parameterIdText.begin(), parameterIdText.end(), text) - parameterIdText.begin();

    if (index == (std::ptrdiff_t) parameterIdText.size())
    {
        index = 0;
        while (index < (std::ptrdiff_t) fields.size() && orlenza::parameterCatalogue[(size_t) index].id != parameterID)
            ++index;
    }

    if (index == (std::ptrdiff_t) fields.size())
    {
        updateParameters();
        return;
    }

    (engine.settings.*fields[(size_t) index]).store (rawParameterValues[(size_t) index]->load (std::memory_order_relaxed));
}

void TzOrlenzaAudioProcessor::updateParameters()
{
    engine.settings.storeAll ([this] (size_t i) { return rawParameterValues[i]->load (std::memory_order_relaxed); });
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TzOrlenzaAudioProcessor();
}
