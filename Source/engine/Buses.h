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

#include <algorithm>
#include <vector>

namespace orlenza::engine
{
    /** One channel of a block's samples. Its room is reserved when the engine is prepared; a
        size within it never allocates, a larger one (a host over its promise) grows it. */
    class SignalBuffer
    {
    public:
        /** Room for at least `capacity` samples, cleared; the size becomes `capacity`. */
        void reserve (int capacity)
        {
            samples.assign ((size_t) std::max (1, capacity), 0.0f);
            size = std::max (0, capacity);
        }

        void setSize (int newSize)
        {
            size = std::max (0, newSize);

            if ((size_t) size > samples.size())
                samples.resize ((size_t) size, 0.0f);
        }

        void clear() noexcept { std::fill (samples.begin(), samples.end(), 0.0f); }

        int getNumSamples() const noexcept { return size; }
        float* getWritePointer() noexcept { return samples.data(); }
        const float* getReadPointer() const noexcept { return samples.data(); }

    private:
        std::vector<float> samples;
        int size = 0;
    };
} // namespace orlenza::engine
