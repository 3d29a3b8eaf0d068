#pragma once

#include <juce_core/juce_core.h>

namespace orlenza
{
/** The class id of the plug-in's VST3 processor component as a .vstpreset header spells it (32
    upper-case hex digits). `windowsOrder` gives the spelling Windows hosts write, whose first
    three fields are stored least significant byte first. */
juce::String vst3ComponentClassId (bool windowsOrder);

/** A .vstpreset file holding `componentState`: header, the state as one chunk, the chunk list. */
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& componentState);

/** The component state inside a .vstpreset file. Fails, saying why, when the file is damaged,
    belongs to another plug-in or holds no component state. */
juce::Result readVst3PresetFile (const juce::MemoryBlock& file, juce::MemoryBlock& componentState);

/** The LV2 state property the plug-in keeps its whole state in. */
juce::String lv2StateProperty();

/** The state inside an LV2 preset (Turtle text, as hosts and the factory bundle write it): the
    value of lv2StateProperty(). Fails, saying why, when there is none or more than one. */
juce::Result readLv2PresetState (const juce::String& turtle, juce::MemoryBlock& state);
} // namespace orlenza
