#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Buses.h"
#include "platform/Lanes.h"

namespace orlenza::engine
{
/** The width stage and the output matrix: the processed mid bus, 8 ms later and linearly
    interpolated, is added to the even output channels and taken from the odd ones. */
class WidthStage
{
public:
    /** Allocates a history long enough for one second and clears it. */
    void prepare (float sampleRate, float delaySeconds)
    {
        const auto maxDelay = juce::jmax (0, (int) sampleRate);
        const auto delay = juce::jlimit (0.0f, (float) maxDelay, delaySeconds * sampleRate);
        delayWhole = (int) std::floor (delay);
        delayFraction = delay - (float) delayWhole;
        historyMask = (int) juce::nextPowerOfTwo (maxDelay + 2) - 1;
        history.assign ((size_t) historyMask + 1, 0.0f);
        historyWrite = 0;
    }

    void reset() noexcept
    {
        std::fill (history.begin(), history.end(), 0.0f);
        historyWrite = 0;
    }

    /** Writes a run of the output matrix, the left formula into `even` and the right one into
        `odd` (the even and odd output channels); the delay line is fed every sample, whatever the width. */
    template <typename V = lanes::Vec4>
    ORLENZA_INLINE void writeOutput (const BusSignals& buses, float widthShare, float* even, float* odd, int length) noexcept
    {
        using lanes::loadLanesFrom;
        using lanes::storeLanesTo;
        const auto* midOut = buses[mBus];
        const auto* leftOut = buses[lBus];
        const auto* rightOut = buses[rBus];

        // The history and its position in locals: stores into the history cannot then be taken
        // for changes to them, which would reload every one of them after each store.
        float* const h = history.data();
        const int mask = historyMask, whole = delayWhole;
        const float fraction = delayFraction, scale = outputScale;
        int write = historyWrite;

        // The lanes of V at a time where the delay reaches behind all of them (500 Hz and above
        // for four lanes, 1 kHz for eight) and the history, which runs backwards, does not wrap
        // around under them.
        constexpr int n = (int) (sizeof (V) / sizeof (float));
        static_assert (n == 4 || n == 8);
        const auto reversed = [] (const V& v) ORLENZA_INLINE_LAMBDA
        {
            if constexpr (n == 8)
                return lanes::reversed8 (v);
            else
                return lanes::reversed4 (v);
        };
        const bool inGroups = whole >= n && whole + 2 * n <= mask;

        for (int k = 0; k < length;)
        {
            const auto newest = (write - (n - 1)) & mask;
            const auto older = (write - (n - 1) + whole) & mask;

            if (inGroups && k + n <= length && newest + (n - 1) <= mask && older + n <= mask)
            {
                const auto mid = loadLanesFrom<V> (midOut + k);
                storeLanesTo (h + newest, reversed (mid));
                const auto olderValues = reversed (loadLanesFrom<V> (h + older));
                const auto oldestValues = reversed (loadLanesFrom<V> (h + older + 1));
                write = (write - n) & mask;

                const auto delayed = olderValues + fraction * (oldestValues - olderValues);
                V evenValues, oddValues;
                outputMatrix (loadLanesFrom<V> (leftOut + k), mid, loadLanesFrom<V> (rightOut + k), delayed,
                              widthShare, scale, evenValues, oddValues);
                storeLanesTo (even + k, evenValues);
                storeLanesTo (odd + k, oddValues);
                k += n;
            }
            else
            {
                // Writes the newest mid output and reads the one 8 ms back, interpolating between neighbours.
                h[write] = midOut[k];
                const auto olderValue = h[(write + whole) & mask];
                const auto oldestValue = h[(write + whole + 1) & mask];
                write = (write - 1) & mask;
                const auto delayed = olderValue + fraction * (oldestValue - olderValue);

                outputMatrix (leftOut[k], midOut[k], rightOut[k], delayed, widthShare, scale, even[k], odd[k]);
                ++k;
            }
        }

        historyWrite = write;
    }

private:
    /** The even and odd output channels of one sample, or four side by side. */
    template <typename T>
    static ORLENZA_INLINE void outputMatrix (T left, T mid, T right, T delayed, float widthShare, float scale, T& even, T& odd) noexcept
    {
        even = scale * (left + mid + widthShare * delayed);
        odd = scale * (mid - right - widthShare * delayed);
    }

    // +6 dB on the way out, as a single-precision power of ten.
    const float outputScale = std::pow (10.0f, 0.3f);

    std::vector<float> history;
    int historyWrite = 0, historyMask = 0, delayWhole = 0;
    float delayFraction = 0.0f;
};
} // namespace orlenza::engine
