#pragma once

namespace orlenza::engine
{
    /** The three buses every sample flows through, in the order the stages take them. */
    enum Bus { mBus, lBus, rBus };
    inline constexpr int numBuses = 3;

    /** Samples per pass of each stage: the stages work on fixed scratch of this length. */
    inline constexpr int maxRunLength = 256;

    /** One run of each bus. The colour stage works in fours, so the room is a multiple of four. */
    struct BusSignals
    {
        alignas (16) float bus[numBuses][maxRunLength] {};

        float* operator[] (int b) noexcept { return bus[b]; }
        const float* operator[] (int b) const noexcept { return bus[b]; }
    };

    /** One filter band of all three buses: coefficients and state per lane (mid, left, right,
        unused), as the band kernels load them. Identity in a lane whose band is off. */
    struct BandLanes
    {
        alignas (16) float b0[4] { 1.0f, 1.0f, 1.0f, 1.0f };
        alignas (16) float b1[4] {}, b2[4] {}, a1[4] {}, a2[4] {}, s1[4] {}, s2[4] {};
    };
} // namespace orlenza::engine
