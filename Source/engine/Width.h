#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Buses.h"
#include "ScalarMaths.h"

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
        const auto maxDelay = std::max (0, (int) sampleRate);
        const auto delay = std::clamp (delaySeconds * sampleRate, 0.0f, (float) maxDelay);
        delayWhole = (int) std::floor (delay);
        delayFraction = delay - (float) delayWhole;
        historyMask = 1;

        while (historyMask < maxDelay + 1)
            historyMask = historyMask * 2 + 1;

        history.assign ((size_t) historyMask + 1, 0.0f);
        historyWrite = 0;
    }

    void reset() noexcept
    {
        std::fill (history.begin(), history.end(), 0.0f);
        historyWrite = 0;
    }

    // The delay line's state, which the width kernels (width::writeOutput) read and advance.
    // +6 dB on the way out, as a single-precision power of ten.
    const float outputScale = scalar::pow (10.0f, 0.3f);

    std::vector<float> history;
    int historyWrite = 0, historyMask = 0, delayWhole = 0;
    float delayFraction = 0.0f;
};
} // namespace orlenza::engine
