#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "ParameterList.h"
#include "engine/Buses.h"
#include "engine/Compressor.h"
#include "engine/FilterBands.h"
#include "engine/Kernels.h"
#include "engine/Routing.h"
#include "engine/ScalarMaths.h"
#include "engine/Settings.h"
#include "engine/Width.h"

/** The DSP engine: mid/side split, three strips, per-bus filters, colours, compressors and width.
    Each stage lives in engine/; this class holds the settings record and runs the stages in the
    order of the per-sample loop, a run of samples with one reading of the settings at a time. */
template <typename SampleType>
class Orlenza
{
public:
    static_assert (std::is_same_v<SampleType, float>, "The engine's constants are single precision");

    /** The parameter snapshot the audio path reads: one field per parameter, in catalogue order,
        holding the raw value in the parameter's own units. Fields are written from any thread
        and read per sample, so each is an atomic on its own; relaxed order is enough because no
        field's meaning depends on another's being current. */
    struct Settings
    {
        /** Advanced by every store into this record's fields; declared first, as they refer to it. */
        orlenza::ChangeCount changes;

#define ORLENZA_SETTINGS_FIELD(id, name, kind, defaultValue, initialValue) orlenza::SettingField id { initialValue, changes };
        ORLENZA_PARAMETERS(ORLENZA_SETTINGS_FIELD)
#undef ORLENZA_SETTINGS_FIELD

        /** Puts every field back to the value it had after construction. */
        void resetToInitialValues() noexcept
        {
#define ORLENZA_SETTINGS_RESET(id, name, kind, defaultValue, initialValue) id.storeUncounted (initialValue);
            ORLENZA_PARAMETERS(ORLENZA_SETTINGS_RESET)
#undef ORLENZA_SETTINGS_RESET
            changes.countChange();
        }

        /** Stores valueAt (index) into every field, in catalogue order, as one change. */
        template <typename ValueAt>
        void storeAll (ValueAt&& valueAt) noexcept
        {
            const auto& fields = fieldsInCatalogueOrder();

            for (size_t i = 0; i < fields.size(); ++i)
                (this->*fields[i]).storeUncounted (valueAt (i));

            changes.countChange();
        }

        using Field = orlenza::SettingField Settings::*;

        /** The fields in catalogue order, so that copies can walk them by index. */
        static const std::array<Field, 76>& fieldsInCatalogueOrder() noexcept
        {
#define ORLENZA_SETTINGS_POINTER(id, name, kind, defaultValue, initialValue) &Settings::id,
            static constexpr std::array<Field, 76> fields { { ORLENZA_PARAMETERS(ORLENZA_SETTINGS_POINTER) } };
#undef ORLENZA_SETTINGS_POINTER
            return fields;
        }
    };

    Orlenza()
    {
        // The kernels are chosen here, off the audio thread, the first time an engine is made.
        orlenza::kernels::active();
        resetSignalPath (orlenza::engine::CompressorBank::expFactorBeforePrepare);
    }

    /** Allocates everything the audio thread will use and clears all signal memory. */
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        for (auto* buffer : { &midBuffer, &sideBuffer })
            buffer->reserve (blockSize);

        // The width delay: 8 ms, linearly interpolated, over a history long enough for one second.
        width.prepare (sampleRate, widthDelaySeconds);

        // The envelopes' constant: -2 pi 1000 / rate, which each time constant divides.
        resetSignalPath (-2.0 * orlenza::scalar::pi * 1000.0 / newSampleRate);

        if (newSampleRate > 0.0)
            settings.resetToInitialValues();
    }

    /** Sums even and odd channels into left and right and forms the mid and side signals, from
        an audio buffer class (getArrayOfReadPointers, getNumChannels, getNumSamples). */
    template <typename AudioBuffer>
    void splitInput (AudioBuffer& buffer)
    {
        splitInput (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), 0, buffer.getNumSamples());
    }

    /** The same for numSamples of each channel from `offset` on. */
    void splitInput (const SampleType* const* channels, int channelCount, int offset, int numSamples) noexcept
    {
        for (auto* work : { &midBuffer, &sideBuffer })
            work->setSize (numSamples);

        if (numSamples <= 0)
            return;

        if (channelCount <= 0)
        {
            midBuffer.clear();
            sideBuffer.clear();
            return;
        }

        auto* mid = midBuffer.getWritePointer();
        auto* side = sideBuffer.getWritePointer();

        // Left and right are sums that start from zero (so -0 becomes +0) and add the even and odd
        // channels in order; mono and stereo take them in registers, wider layouts sum through
        // the mid and side buffers first.
        if (channelCount == 1)
        {
            splitWith<1> (channels[0] + offset, nullptr, mid, side, numSamples);
        }
        else if (channelCount == 2)
        {
            splitWith<2> (channels[0] + offset, channels[1] + offset, mid, side, numSamples);
        }
        else
        {
            std::fill (mid, mid + numSamples, 0.0f);
            std::fill (side, side + numSamples, 0.0f);

            for (int c = 0; c < channelCount; ++c)
            {
                auto* sum = c % 2 == 0 ? mid : side;
                const auto* in = channels[c] + offset;

                for (int s = 0; s < numSamples; ++s)
                    sum[s] += in[s];
            }

            const auto divisor = (float) channelCount;

            for (int s = 0; s < numSamples; ++s)
            {
                const auto left = mid[s] / divisor;
                const auto right = side[s] / divisor;
                mid[s] = (left + right) * 0.5f;
                side[s] = (left - right) * 0.5f;
            }
        }
    }

    /** Runs the strips, buses and width stage over the block and overwrites every channel. */
    template <typename AudioBuffer>
    void _processMidSide (AudioBuffer& buffer)
    {
        auto* const* out = buffer.getArrayOfWritePointers();
        const auto channels = buffer.getNumChannels();

        processRuns (buffer.getNumSamples(), [out, channels] (const float* even, const float* odd, int start, int length) noexcept
        {
            for (int j = 0; j < channels; ++j)
                std::memcpy (out[j] + start, j % 2 == 0 ? even : odd, (size_t) length * sizeof (float));
        });
    }

    /** Runs the strips, buses and width stage over numSamples of the split input, a run of one
        reading of the settings at a time, and hands each run's even and odd output channels to
        `takeOutput (even, odd, start, length)`. */
    template <typename TakeOutput>
    void processRuns (int numSamples, TakeOutput&& takeOutput) noexcept
    {
        const auto& kernels = orlenza::kernels::active();
        numSamples = std::min (numSamples, midBuffer.getNumSamples());

        // Both side strips start from the same side signal, read from the side buffer itself.
        const auto* mid = midBuffer.getReadPointer();
        const auto* side = sideBuffer.getReadPointer();
        alignas (16) float even[maxRunLength], odd[maxRunLength];

        orlenza::engine::RunStages stages { routing, bands, colour, drive, compressors, width, widthShare, buses };

        for (int start = 0; start < numSamples;)
        {
            // A run is a stretch of samples over which no field changes; each field is read once per sample.
            const auto length = beginRun (numSamples - start);

            // Routing, the filter bands, the colours, the compressors and the width stage.
            kernels.stages (stages, mid + start, side + start, even, odd, length);
            takeOutput (static_cast<const float*> (even), static_cast<const float*> (odd), start, length);

            start += length;
        }
    }

    /** The whole audio callback over numSamples of each channel from `start` on, in place:
        input gain and the first clip, the engine, then the dry/wet mix, output gain and the
        second clip. numSamples is at most the prepared block size. */
    void processChunk (SampleType* const* channels, int channelCount, int start, int numSamples) noexcept
    {
        const auto& kernels = orlenza::kernels::active();

        // Input gain and the first clip. Each field is read at every sample; over a run of equal
        // readings the samples go eight at a time, every channel with the same reading.
        for (int s = 0; s < numSamples;)
        {
            const auto count = settings.changes.read();
            const auto gain = inputGain (settings.input.load (std::memory_order_relaxed));
            const auto length = settings.changes.unchangedRun (count, std::min (maxRunLength, numSamples - s));

            for (int c = 0; c < channelCount; ++c)
                kernels.clipInput (channels[c] + start + s, length, gain);

            s += length;
        }

        // The clipped input is split where it lies; each run of the engine's output goes through
        // the dry/wet mix, output gain and second clip straight into the channels.
        splitInput (channels, channelCount, start, numSamples);

        processRuns (numSamples, [&] (const float* even, const float* odd, int runStart, int runLength) noexcept
        {
            // A run of equal readings of the mix and output gain at a time.
            for (int s = 0; s < runLength;)
            {
                const auto count = settings.changes.read();
                const auto m = settings.mix.load (std::memory_order_relaxed) / 100.0f;
                const auto gain = outputGain (settings.output.load (std::memory_order_relaxed));
                const auto length = settings.changes.unchangedRun (count, runLength - s);

                for (int c = 0; c < channelCount; ++c)
                    kernels.clipOutput (channels[c] + start + runStart + s, (c % 2 == 0 ? even : odd) + s, length, m, gain);

                s += length;
            }
        });
    }

public:
    //==============================================================================
    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    orlenza::engine::SignalBuffer midBuffer, sideBuffer;

    float minFrequency = 20.0f;
    float maxFrequency = 12000.0f;
    float widthDelaySeconds = 0.008f;

    Settings settings;

private:
    //==============================================================================
    static constexpr auto mBus = orlenza::engine::mBus;
    static constexpr auto lBus = orlenza::engine::lBus;
    static constexpr auto rBus = orlenza::engine::rBus;
    static constexpr int numBuses = orlenza::engine::numBuses;
    static constexpr int maxRunLength = orlenza::engine::maxRunLength;
    static constexpr int numBands = orlenza::engine::FilterBank::numBands;

    /** A plain copy of every field, in the settings record's order. */
    struct Values
    {
#define ORLENZA_VALUES_FIELD(id, name, kind, defaultValue, initialValue) float id;
        ORLENZA_PARAMETERS(ORLENZA_VALUES_FIELD)
#undef ORLENZA_VALUES_FIELD
    };

    using Field = float Values::*;

    /** The fields of one strip, by member. */
    struct Strip
    {
        Field phase, mute, vol, pan;
        Field freq[numBands], q[numBands], gain[numBands];
        Field shelf1, shelf4;
        Field distColor, distGain, compressType, compressGain;
    };

#define ORLENZA_STRIP(s)                                                                                      \
    Strip {                                                                                                   \
        &Values::s##Phase, &Values::s##Mute, &Values::s##Vol, &Values::s##Pan,                                \
        { &Values::s##FilterFreq1, &Values::s##FilterFreq2, &Values::s##FilterFreq3, &Values::s##FilterFreq4 }, \
        { &Values::s##FilterQ1, &Values::s##FilterQ2, &Values::s##FilterQ3, &Values::s##FilterQ4 },          \
        { &Values::s##FilterGain1, &Values::s##FilterGain2, &Values::s##FilterGain3, &Values::s##FilterGain4 }, \
        &Values::s##FilterShelf1, &Values::s##FilterShelf4,                                                   \
        &Values::s##DistColor, &Values::s##DistGain, &Values::s##CompressType, &Values::s##CompressGain       \
    }

    // Indexed by bus: mid, left, right.
    static inline const Strip strips[numBuses] { ORLENZA_STRIP (mid), ORLENZA_STRIP (left), ORLENZA_STRIP (right) };
#undef ORLENZA_STRIP

    static bool isOn (float switchValue) noexcept { return switchValue > 0.5f; }

    static int selectorOf (float selector) noexcept
    {
        return selector >= 1.0f && selector < 5.0f ? (int) selector : 0;
    }

    /** Left and right into mid and side, for one or two channels. */
    template <int channelCount>
    static void splitWith (const SampleType* first, const SampleType* second, SampleType* mid, SampleType* side, int numSamples) noexcept
    {
        constexpr auto divisor = (float) channelCount;

        for (int s = 0; s < numSamples; ++s)
        {
            const auto left = (0.0f + first[s]) / divisor;
            const auto right = channelCount == 2 ? (0.0f + second[s]) / divisor : 0.0f / divisor;
            mid[s] = (left + right) * 0.5f;
            side[s] = (left - right) * 0.5f;
        }
    }

    //==============================================================================
    // Reading the settings. Every field is read at every sample, through the change count: a run
    // ends at the first sample where some field may read differently from the run's first, so
    // each stage can treat its inputs as constants.

    void readAll (Values& v) const noexcept
    {
#define ORLENZA_READ_FIELD(id, name, kind, defaultValue, initialValue) v.id = settings.id.load (std::memory_order_relaxed);
        ORLENZA_PARAMETERS(ORLENZA_READ_FIELD)
#undef ORLENZA_READ_FIELD
    }

    /** Reads the fields for the next samples and returns how many of them share one reading. */
    int beginRun (int remaining) noexcept
    {
        const auto count = settings.changes.read();

        if (! valuesValid || count != readingCount)
        {
            readingCount = count;
            readAll (fresh);

            if (! valuesValid || std::memcmp (&fresh, &current, sizeof (Values)) != 0)
            {
                applyValues (! valuesValid);
                current = fresh;
                valuesValid = true;
            }
        }

        return settings.changes.unchangedRun (count, std::min (remaining, maxRunLength));
    }

    //==============================================================================
    /** Hands a new reading of the fields (`fresh`) to the stages: every stage whose fields read
        differently from `current`, or all of them. Each setter derives its state from its fields
        alone, so skipping one whose fields are unchanged leaves the same state. */
    void applyValues (bool all) noexcept
    {
        const auto& v = fresh;
        const auto changed = [this, all] (auto... fields) noexcept
        {
            // Bit for bit, as the reading is compared.
            const auto differs = [this] (Field field) noexcept
            {
                return std::memcmp (&(fresh.*field), &(current.*field), sizeof (float)) != 0;
            };
            return all || (differs (fields) || ...);
        };

        bool bandsChanged = false;

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto& strip = strips[bus];

            if (changed (strip.phase, strip.mute, strip.vol))
                routing.setStrip (bus, isOn (v.*strip.phase), isOn (v.*strip.mute), gainCaches[(size_t) (volGain + bus)] (v.*strip.vol));

            for (int band = 0; band < numBands; ++band)
            {
                const auto shelfField = band == 0 ? strip.shelf1 : (band == 3 ? strip.shelf4 : nullptr);

                if (! changed (strip.freq[band], strip.q[band], strip.gain[band]) && ! (shelfField != nullptr && changed (shelfField)))
                    continue;

                const bool shelf = shelfField != nullptr && isOn (v.*shelfField);
                bands.setBand (bus, band, { v.*strip.freq[band], v.*strip.q[band], v.*strip.gain[band], shelf },
                               sampleRate, minFrequency, maxFrequency);
                bandsChanged = true;
            }
        }

        if (bandsChanged)
            bands.updateUse();

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto& strip = strips[bus];

            colour[bus] = selectorOf (v.*strip.distColor);
            drive[bus] = gainCaches[(size_t) (distGain + bus)] (v.*strip.distGain);
            compressors.setDrive (bus, gainCaches[(size_t) (compressGain + bus)] (v.*strip.compressGain));
            compressors.setType (bus, selectorOf (v.*strip.compressType));
        }

        routing.setPan (mBus, v.midPan);
        routing.setPan (lBus, v.leftPan);
        routing.setPan (rBus, v.rightPan);
        routing.setFlips (isOn (v.leftFlip), isOn (v.rightFlip));

        widthShare = v.width / 100.0f;
    }

    //==============================================================================
    void resetSignalPath (double newExpFactor) noexcept
    {
        valuesValid = false;
        bands.reset();
        compressors.reset (newExpFactor);
        width.reset();

        for (auto& cache : gainCaches)
            cache = {};

        inputGain = {};
        outputGain = {};
    }

    //==============================================================================
    // Decibel conversions are the same pure function of the field, so each keeps its last result.
    enum GainCache { volGain, distGain = volGain + numBuses, compressGain = distGain + numBuses,
                     numGainCaches = compressGain + numBuses };

    Values current {}, fresh {};
    bool valuesValid = false;
    uint32_t readingCount = 0;  // the change count when the fields were last read

    std::array<orlenza::CachedGain, numGainCaches> gainCaches {};
    orlenza::CachedGain inputGain, outputGain;

    orlenza::engine::Routing routing;
    orlenza::engine::FilterBank bands;
    int colour[numBuses] {};
    float drive[numBuses] {};
    orlenza::engine::CompressorBank compressors;
    orlenza::engine::WidthStage width;
    float widthShare = 0.0f;

    orlenza::engine::BusSignals buses;

public:
    Orlenza (const Orlenza&) = delete;
    Orlenza& operator= (const Orlenza&) = delete;
};
