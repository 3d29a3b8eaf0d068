#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>

#include "ParameterList.h"

/** The DSP engine: mid/side split, three strips, per-bus filters, colours, compressors and width. */
template <typename SampleType>
class Orlenza
{
public:
    /** The parameter snapshot the audio path reads: one field per parameter, in catalogue order,
        holding the raw value in the parameter's own units. Fields are written from any thread
        and read per sample, so each is an atomic on its own; relaxed order is enough because no
        field's meaning depends on another's being current. */
    struct Settings
    {
#define ORLENZA_SETTINGS_FIELD(id, name, kind, defaultValue, initialValue) std::atomic<float> id { initialValue };
        ORLENZA_PARAMETERS(ORLENZA_SETTINGS_FIELD)
#undef ORLENZA_SETTINGS_FIELD

        /** Puts every field back to the value it had after construction. */
        void resetToInitialValues() noexcept
        {
#define ORLENZA_SETTINGS_RESET(id, name, kind, defaultValue, initialValue) id.store (initialValue, std::memory_order_relaxed);
            ORLENZA_PARAMETERS(ORLENZA_SETTINGS_RESET)
#undef ORLENZA_SETTINGS_RESET
        }

        using Field = std::atomic<float> Settings::*;

        /** The fields in catalogue order, so that copies can walk them by index. */
        static const std::array<Field, 76>& fieldsInCatalogueOrder() noexcept
        {
#define ORLENZA_SETTINGS_POINTER(id, name, kind, defaultValue, initialValue) &Settings::id,
            static constexpr std::array<Field, 76> fields { { ORLENZA_PARAMETERS(ORLENZA_SETTINGS_POINTER) } };
#undef ORLENZA_SETTINGS_POINTER
            return fields;
        }
    };

    Orlenza() = default;

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        if (newSampleRate > 0.0)
            settings.resetToInitialValues();
    }

    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    Settings settings;
};
