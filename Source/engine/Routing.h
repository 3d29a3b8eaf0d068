#pragma once

#include <cmath>

#include "Buses.h"
#include "platform/Lanes.h"

namespace orlenza::engine
{
/** Strip controls, pan routing and flips: from the mid and side signals to the three buses.
    Every share and switch is a constant factor over a run, so the loop runs four samples at a time. */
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

    /** Strip gains, pan routing and flips for one sample, or four side by side. */
    template <typename T>
    ORLENZA_INLINE void routeOne (T mid, T side, T& toMidBus, T& toLeftBus, T& toRightBus) const noexcept
    {
        const T sM = mid * stripGain[mBus];
        const T sL = side * stripGain[lBus];
        const T sR = side * stripGain[rBus];

        // In the order left, mid, right; a share routed elsewhere adds a zero, which changes nothing.
        const T a = (toA[lBus] * sL + toA[mBus] * sM) + toA[rBus] * sR;
        const T b = (toB[lBus] * sL + toB[mBus] * sM) + toB[rBus] * sR;

        toMidBus = (toMid[lBus] * sL + toMid[mBus] * sM) + toMid[rBus] * sR;
        toLeftBus = leftFromA * a + leftFromB * b;
        toRightBus = rightFromA * a + rightFromB * b;
    }

    /** Fills the buses from a run of the mid and side signals, the lanes of V at a time. */
    template <typename V = lanes::Vec4>
    ORLENZA_INLINE void route (const float* mid, const float* side, BusSignals& buses, int length) const noexcept
    {
        constexpr int width = (int) (sizeof (V) / sizeof (float));

        // A copy, so that the stores into the buses cannot alias it.
        const auto r = *this;
        float* const toMidBus = buses[mBus];
        float* const toLeftBus = buses[lBus];
        float* const toRightBus = buses[rBus];
        int k = 0;

        for (; k + width <= length; k += width)
        {
            V m, l, rr;
            r.routeOne (lanes::loadLanesFrom<V> (mid + k), lanes::loadLanesFrom<V> (side + k), m, l, rr);
            lanes::storeLanesTo (toMidBus + k, m);
            lanes::storeLanesTo (toLeftBus + k, l);
            lanes::storeLanesTo (toRightBus + k, rr);
        }

        for (; k < length; ++k)
            r.routeOne (mid[k], side[k], toMidBus[k], toLeftBus[k], toRightBus[k]);
    }
};
} // namespace orlenza::engine
