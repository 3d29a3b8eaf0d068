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
} // namespace orlenza::engine
