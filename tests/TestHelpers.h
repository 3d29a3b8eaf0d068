#pragma once

#include "PluginProcessor.h"

namespace orlenza::test
{
/** The parameter a host sees under an identifier, or nullptr. */
inline juce::RangedAudioParameter* parameter (TzOrlenzaAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getParameter (id);
}

/** Sets a parameter from a plain value, as a host does: normalise, then notify. */
inline void setPlain (TzOrlenzaAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* p = parameter (processor, id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

inline float plain (TzOrlenzaAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace orlenza::test
