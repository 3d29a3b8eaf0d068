/*
 * Measures a buffer's EBU R128 integrated loudness through libebur128, and its largest sample
 * magnitude. The channels are interleaved frame by frame and fed to the meter in one call. A meter
 * that cannot be set up, or a failed measurement, throws ToolError.
 */
#include "Loudness.h"
#include "ToolError.h"

#include <ebur128.h>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace orlenza::render
{
double integratedLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto channels = (unsigned) buffer.getNumChannels();
    const auto frames = (size_t) buffer.getNumSamples();

    auto* state = ebur128_init (channels, (unsigned long) sampleRate, EBUR128_MODE_I);
    if (state == nullptr)
        throw ToolError ("cannot set up the loudness meter");
    // Destroys the meter on every exit, including the throws below.
    const std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> owner (state, [] (ebur128_state* s) { ebur128_destroy (&s); });

    // Frame-major order: for stereo, frame i's left sample lands at 2i and its right at 2i+1.
    std::vector<float> interleaved (frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = buffer.getSample ((int) c, (int) i);

    double loudness = -std::numeric_limits<double>::infinity();
    if (ebur128_add_frames_float (state, interleaved.data(), frames) != EBUR128_SUCCESS
        || ebur128_loudness_global (state, &loudness) != EBUR128_SUCCESS)
        throw ToolError ("cannot measure loudness");
    return loudness;
}

float samplePeak (const juce::AudioBuffer<float>& buffer)
{
    // A buffer with no channels or no samples returns this starting zero.
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    return peak;
}
} // namespace orlenza::render
