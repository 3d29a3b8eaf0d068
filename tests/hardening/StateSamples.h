#pragma once

// Real saved states (written by the processor itself) and the checks every restore must pass.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PluginProcessor.h"

namespace orlenza::hardening
{
/** Every parameter's plain value, in the order the host lists them. */
inline std::vector<float> currentValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

/** The first parameter outside its range (or an engine field that disagrees with it), or "". */
inline std::string parametersOutOfRange (TzOrlenzaAudioProcessor& processor)
{
    const auto& fields = Orlenza<float>::Settings::fieldsInCatalogueOrder();
    int index = 0;

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto normalised = ranged->getValue();
        const auto field = (processor.engine.settings.*fields[(size_t) index++]).load();

        if (! (raw >= range.start && raw <= range.end) || ! (normalised >= 0.0f && normalised <= 1.0f))
            return ranged->getParameterID().toStdString() + " is " + std::to_string (raw) + " (normalised "
                   + std::to_string (normalised) + ")";

        if (! juce::exactlyEqual (field, raw))
            return ranged->getParameterID().toStdString() + ": the engine holds " + std::to_string (field)
                   + " but the parameter is " + std::to_string (raw);
    }

    return {};
}

/** States the processor writes: defaults, both ends of every range and random settings. */
inline std::vector<juce::MemoryBlock> realSavedStates()
{
    std::vector<juce::MemoryBlock> states;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int kind = 0; kind < 6; ++kind)
    {
        TzOrlenzaAudioProcessor processor;
        for (auto* p : processor.getParameters())
            if (kind == 1 || kind == 2)
                p->setValueNotifyingHost (kind == 1 ? 0.0f : 1.0f);
            else if (kind > 2)
                p->setValueNotifyingHost (unit (random));

        states.emplace_back();
        processor.getStateInformation (states.back());
    }

    return states;
}
} // namespace orlenza::hardening
