#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "BandDesigns.h"
#include "Buses.h"
#include "Kernels.h"

namespace orlenza::engine
{
/** The four filter bands of the three buses: per bus and band, a second-order design
    (BandDesigns.h) for the band's fields, and one filter state per design, kept while another design
    of the same band runs. The three buses run side by side in the lanes of a vector, and the
    arithmetic is the transposed direct form II. */
class FilterBank
{
public:
    static constexpr int numBands = 4;

    /** A band's fields as the strip holds them. */
    struct BandFields
    {
        float frequency, q, gainDecibels;
        bool shelf;  // band 1: low shelf instead of high-pass; band 4: high shelf instead of low-pass
    };

    void reset() noexcept
    {
        for (auto& band : bands)
            band = {};

        for (auto& bus : activeSlot)
            for (auto& slot : bus)
                slot = off;

        for (auto& bus : filters)
            for (auto& f : bus)
                f = {};

        for (auto& bus : designs)
            for (auto& d : bus)
                d = {};

        updateUse();
    }

    /** Puts the filter the fields ask for into lane `bus` of a band, keeping the state of the one it replaces. */
    void setBand (int bus, int band, const BandFields& fields, float sampleRate, float minFrequency, float maxFrequency) noexcept
    {
        auto& lanes = bands[band];

        // A band is off at the frequency minimum (19 Hz).
        const auto slot = fields.frequency > 19.5f ? slotFor (band, fields.shelf) : off;
        auto& active = activeSlot[bus][band];

        if (active != slot)
        {
            if (active != off)
            {
                auto& previous = filters[bus][active];
                previous.state[0] = lanes.s1[bus];
                previous.state[1] = lanes.s2[bus];
            }

            lanes.s1[bus] = slot != off ? filters[bus][slot].state[0] : 0.0f;
            lanes.s2[bus] = slot != off ? filters[bus][slot].state[1] : 0.0f;
            active = slot;
        }

        const Biquad identity;
        const auto& c = slot != off ? design (bus, slot, fields, sampleRate, minFrequency, maxFrequency) : identity;
        lanes.b0[bus] = c.c[0];
        lanes.b1[bus] = c.c[1];
        lanes.b2[bus] = c.c[2];
        lanes.a1[bus] = c.c[3];
        lanes.a2[bus] = c.c[4];
    }

    /** After the bands were set: which bands some bus uses. */
    void updateUse() noexcept
    {
        numUsed = 0;

        for (int band = 0; band < numBands; ++band)
            if (activeSlot[mBus][band] != off || activeSlot[lBus][band] != off || activeSlot[rBus][band] != off)
                used[numUsed++] = band;
    }

    /** Without a band in use the filters change nothing, and routed signals stay far below the
        runaway level. */
    bool anyInUse() const noexcept { return numUsed > 0; }

    /** Filters a run of the three buses in place through the bands in use. A band off on every
        bus is the identity with zero state, which changes no sample. */
    void process (BusSignals& buses, int length) noexcept
    {
        if (numUsed > 0)
        {
            BandLanes* inUse[numBands];
            for (int i = 0; i < numUsed; ++i)
                inUse[i] = &bands[used[i]];

            kernels::active().bands[numUsed - 1] (inUse, buses, length);
        }
    }

private:
    enum FilterSlot { highPass, lowShelf, peak2, peak3, lowPass, highShelf, numFilterSlots };
    static constexpr int off = -1;  // a band's slot while it is switched off

    /** The inputs a filter was last designed for; a design is redone only when one differs. */
    struct Design
    {
        bool valid = false;
        float frequency = 0.0f, q = 0.0f, gainDecibels = 0.0f, rate = 0.0f;

        bool matches (const Design& other) const noexcept
        {
            return valid && other.valid && std::memcmp (&frequency, &other.frequency, 4 * sizeof (float)) == 0;
        }
    };

    /** Normalised coefficients b0 b1 b2 a1 a2 and the two state values of one filter. */
    struct Biquad
    {
        float c[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        float state[2] {};
    };

    static int slotFor (int band, bool shelf) noexcept
    {
        switch (band)
        {
            case 0:  return shelf ? lowShelf : highPass;
            case 1:  return peak2;
            case 2:  return peak3;
            default: return shelf ? highShelf : lowPass;
        }
    }

    /** The design for the current fields, redone only when its inputs changed. */
    const Biquad& design (int bus, int slot, const BandFields& fields, float sampleRate, float minFrequency, float maxFrequency) noexcept
    {
        auto& filter = filters[bus][slot];
        auto& done = designs[bus][slot];

        const bool usesGain = slot != highPass && slot != lowPass;
        const Design wanted { true, fields.frequency, fields.q, usesGain ? fields.gainDecibels : 0.0f, sampleRate };

        if (! done.matches (wanted))
        {
            done = wanted;

            // At or above half the sample rate a design is unstable (hosts do run at 8 or 22.05 kHz).
            const auto highest = std::max (minFrequency, std::min (maxFrequency, 0.499f * sampleRate));
            const auto wantedFrequency = fields.frequency;
            const auto frequency = wantedFrequency < minFrequency ? minFrequency : (highest < wantedFrequency ? highest : wantedFrequency);
            const auto q = fields.q;
            const auto gain = scalar::decibelsToGain (wanted.gainDecibels);
            const double rate = sampleRate;

            switch (slot)
            {
                case highPass:  normalise (filter, bandDesign::highPass (rate, frequency, q)); break;
                case lowShelf:  normalise (filter, bandDesign::lowShelf (rate, frequency, q, gain)); break;
                case lowPass:   normalise (filter, bandDesign::lowPass (rate, frequency, q)); break;
                case highShelf: normalise (filter, bandDesign::highShelf (rate, frequency, q, gain)); break;
                default:        normalise (filter, bandDesign::peak (rate, frequency, q, gain)); break;
            }
        }

        return filter;
    }

    /** Divides by a0; an a0 of (nearly) zero gives zero coefficients rather than infinities. */
    static void normalise (Biquad& filter, const std::array<float, 6>& raw) noexcept
    {
        const auto a0 = raw[3];
        const auto a0Inv = std::abs (a0) <= std::numeric_limits<float>::min() ? 0.0f : 1.0f / a0;
        filter.c[0] = raw[0] * a0Inv;
        filter.c[1] = raw[1] * a0Inv;
        filter.c[2] = raw[2] * a0Inv;
        filter.c[3] = raw[4] * a0Inv;
        filter.c[4] = raw[5] * a0Inv;
    }

private:
    BandLanes bands[numBands];
    int used[numBands] {};
    int numUsed = 0;
    int activeSlot[numBuses][numBands] {};
    Biquad filters[numBuses][numFilterSlots];
    Design designs[numBuses][numFilterSlots];
};
} // namespace orlenza::engine
