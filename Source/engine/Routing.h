#pragma once

#include <cmath>

#include "Buses.h"

namespace orlenza::engine
{
/** Strip controls, pan routing and flips: from the mid and side signals to the three buses.
    Every share and switch is a constant factor over a run, so the loop (routing::route) runs
    the lanes of a vector at a time. */
struct Routing
{
    /** Each strip's phase, mute and volume as one factor, by bus. */
    float stripGain[numBuses] {};

    /** Shares of each strip's signal per destination, and the flips as factors of one or zero. */
    float toA[numBuses] {}, toB[numBuses] {}, toMid[numBuses] {};
    float leftFromA = 1.0f, leftFromB = 0.0f, rightFromA = 0.0f, rightFromB = 1.0f;

    /** Phase, mute and volume: -x * g is x * -g, and a muted strip gives zero. */
    void setStrip (int bus, bool phase, bool mute, float volumeGain) noexcept
    {
        stripGain[bus] = mute ? 0.0f : (phase ? -volumeGain : volumeGain);
    }

    /** A share |pan| / 100 goes to A (pan < 0) or B, the rest to the mid bus. */
    void setPan (int bus, float pan) noexcept
    {
        const auto share = std::abs (pan) / 100.0f;
        const bool toSideA = pan < 0.0f;
        toA[bus] = toSideA ? share : 0.0f;
        // The mid strip is taken from B, the side strips added to it.
        toB[bus] = toSideA ? 0.0f : (bus == mBus ? -share : share);
        // The side strips enter the mid bus inverted unless panned left.
        const auto sign = bus == mBus || toSideA ? 1.0f : -1.0f;
        toMid[bus] = sign * (1.0f - share);
    }

    /** Left takes A, B or A + B, right takes B or A + B. */
    void setFlips (bool leftFlip, bool rightFlip) noexcept
    {
        leftFromA = leftFlip && rightFlip ? 0.0f : 1.0f;
        leftFromB = rightFlip ? 1.0f : 0.0f;
        rightFromA = leftFlip && ! rightFlip ? 1.0f : 0.0f;
        rightFromB = 1.0f;
    }
};
} // namespace orlenza::engine
