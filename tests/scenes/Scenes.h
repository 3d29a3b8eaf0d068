/*
 * Builds fixed test scenes and renders each through the engine down to one hash. A Scene gives a
 * rate, a channel count and field overrides. render feeds Material samples to a caller's
 * processBlock in blocks of blockLength samples, at most 512. Before each block it calls
 * applySettings on the settings that settingsOf returns, and it collects the output. renderEngine
 * binds render to an Orlenza engine, and hashOf turns the output into 16 hex digits. The settings
 * object lives across blocks, so block 0's overrides stay in place unless automation rewrites
 * them.
 */
#pragma once

// Fixed scenes rendered through the whole audio path: settings, material and block lengths all
// made from integers and the engine's own functions, so every platform starts from the same bits.
// Standard library only.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Orlenza.h"
#include "engine/ScalarMaths.h"

namespace orlenza::scenes
{
using Settings = Orlenza<float>::Settings;

struct Scene
{
    const char* name;
    double rate;
    int channels;
    std::vector<std::pair<const char*, float>> settings;
    // When true, applySettings rewrites six fields on every block after the first.
    bool automated = false;  // a few fields change between blocks
};

/** Every parameter's field by its ID. */
inline orlenza::SettingField& fieldOf (Settings& settings, const std::string& id)
{
    // One entry per parameter, made by the ORLENZA_PARAMETERS macro: the stringized ID and a
    // pointer to that Settings member.
    struct Entry { const char* id; orlenza::SettingField Settings::*field; };
#define ORLENZA_SCENE_FIELD(id, name, kind, defaultValue, initialValue) Entry { #id, &Settings::id },
    // Static, so the table is built once; lookup is a linear scan and returns the first matching
    // ID.
    static const Entry entries[] { ORLENZA_PARAMETERS (ORLENZA_SCENE_FIELD) };
#undef ORLENZA_SCENE_FIELD
    for (const auto& e : entries)
        if (id == e.id)
            return settings.*(e.field);
    // Throws on an unknown ID, so a misspelt scene field fails the run.
    throw std::runtime_error ("no parameter " + id);
}

/** Every band of every strip on, the heaviest colours and compressors, panned and flipped. */
inline std::vector<std::pair<const char*, float>> worstCase()
{
    return { { "width", 100.0f }, { "leftFlip", 1.0f }, { "rightFlip", 1.0f }, { "midPan", -40.0f }, { "leftPan", 60.0f }, { "rightPan", -70.0f },
             { "midFilterFreq1", 80.0f }, { "midFilterFreq2", 400.0f }, { "midFilterGain2", 6.0f }, { "midFilterFreq3", 2500.0f }, { "midFilterGain3", -4.0f }, { "midFilterFreq4", 9000.0f },
             { "leftFilterFreq1", 120.0f }, { "leftFilterShelf1", 1.0f }, { "leftFilterGain1", 3.0f }, { "leftFilterFreq2", 700.0f }, { "leftFilterFreq3", 3000.0f }, { "leftFilterGain3", 5.0f }, { "leftFilterFreq4", 8000.0f }, { "leftFilterShelf4", 1.0f }, { "leftFilterGain4", -3.0f },
             { "rightFilterFreq1", 60.0f }, { "rightFilterFreq2", 900.0f }, { "rightFilterGain2", -6.0f }, { "rightFilterFreq3", 4000.0f }, { "rightFilterQ3", 2.0f }, { "rightFilterFreq4", 11000.0f },
             { "midDistColor", 3.0f }, { "midDistGain", 9.0f }, { "leftDistColor", 4.0f }, { "leftDistGain", 6.0f }, { "rightDistColor", 2.0f }, { "rightDistGain", 12.0f },
             { "midCompressType", 4.0f }, { "midCompressGain", 6.0f }, { "leftCompressType", 3.0f }, { "leftCompressGain", 4.0f }, { "rightCompressType", 2.0f }, { "rightCompressGain", 8.0f } };
}

inline std::vector<Scene> allScenes()
{
    // Fields a scene does not list keep the engine's defaults; the last two scenes differ only in
    // automated.
    return {
        { "defaults-48k-stereo", 48000.0, 2, {} },
        { "defaults-44k1-mono", 44100.0, 1, {} },
        { "warm-soft-peaks", 48000.0, 2, { { "midDistGain", 12.0f }, { "leftDistGain", 6.0f }, { "midFilterFreq2", 300.0f }, { "midFilterGain2", 6.0f }, { "rightFilterFreq3", 5000.0f }, { "rightFilterGain3", -6.0f }, { "midCompressGain", 6.0f } } },
        { "tube-smooth-shelves", 44100.0, 2, { { "midDistColor", 1.0f }, { "leftDistColor", 1.0f }, { "rightDistColor", 1.0f }, { "midDistGain", 8.0f }, { "midCompressType", 1.0f }, { "leftCompressType", 1.0f }, { "midFilterFreq1", 150.0f }, { "midFilterShelf1", 1.0f }, { "midFilterGain1", 4.0f }, { "midFilterFreq4", 7000.0f }, { "midFilterShelf4", 1.0f }, { "midFilterGain4", -5.0f } } },
        { "tape-punch-wide", 96000.0, 2, { { "midDistColor", 2.0f }, { "leftDistColor", 2.0f }, { "rightDistColor", 2.0f }, { "midDistGain", 10.0f }, { "midCompressType", 2.0f }, { "rightCompressType", 2.0f }, { "rightCompressGain", 6.0f }, { "width", 80.0f }, { "mix", 70.0f } } },
        { "amp-hard-passes", 48000.0, 2, { { "midDistColor", 3.0f }, { "leftDistColor", 3.0f }, { "midDistGain", 14.0f }, { "midCompressType", 3.0f }, { "leftCompressType", 3.0f }, { "midFilterFreq1", 100.0f }, { "midFilterQ1", 1.2f }, { "midFilterFreq4", 6000.0f }, { "midFilterQ4", 0.9f } } },
        { "destroy-limit", 44100.0, 2, { { "midDistColor", 4.0f }, { "leftDistColor", 4.0f }, { "rightDistColor", 4.0f }, { "midDistGain", 6.0f }, { "midCompressType", 4.0f }, { "leftCompressType", 4.0f }, { "rightCompressType", 4.0f }, { "output", -3.0f } } },
        { "worst-case", 48000.0, 2, worstCase() },
        { "worst-case-automated", 48000.0, 2, worstCase(), true },
    };
}

/** Deterministic full-scale material: a sweep-like tone, noise and clicks, per channel. */
class Material
{
public:
    // The tone starts at 110 Hz plus 55 Hz per channel, so channel 1 starts at 165 Hz; the seed is
    // scaled by channel + 1 so each channel's noise differs.
    Material (double rate, int channel) : step (2.0 * scalar::pi * (110.0 + 55.0 * channel) / rate), seed (0x9e3779b9u * (uint32_t) (channel + 1)) {}

    float next()
    {
        phase += step;
        // The step grows each sample, so the pitch rises; over 24000 samples it grows by about
        // 1.62 times.
        step *= 1.00002;
        // One subtraction keeps the phase near the range 0 to 2π, so the float sin gets a small
        // argument.
        if (phase > 2.0 * scalar::pi)
            phase -= 2.0 * scalar::pi;

        // Linear congruential step; unsigned arithmetic wraps modulo 2^32 the same on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // Read as signed and scaled by 2^-31, the noise lies in [-1, 1).
        const float noise = (float) (int32_t) seed * 0x1p-31f;
        // Every 4801st sample (4801, 9602, …) is a click of 0.95; other samples peak below 0.9.
        const bool click = (++n % 4801) == 0;
        return click ? 0.95f : 0.6f * scalar::sin ((float) phase) + 0.3f * noise;
    }

private:
    double phase = 0.0, step;
    uint32_t seed;
    long n = 0;
};

/** Block lengths 1 to 512, deterministic. */
inline int blockLength (int block) { return 1 + (int) (((uint32_t) block * 2654435761u) >> 23); }

/** A scene's fields; the automated scene moves some of them between blocks. */
inline void applySettings (Settings& settings, const Scene& scene, int block)
{
    // Overrides are written once, on block 0.
    if (block == 0)
        for (const auto& [id, value] : scene.settings)
            fieldOf (settings, id) = value;

    if (scene.automated && block > 0)
    {
        // t steps 0, 1/16, …, 1 over 17 blocks. At block 8, t = 0.5: midDistGain 12,
        // leftFilterFreq2 1700, rightFilterGain2 0, width 50, mix 85.
        const float t = (float) (block % 17) / 16.0f;
        fieldOf (settings, "midDistGain") = 24.0f * t;
        fieldOf (settings, "leftFilterFreq2") = 200.0f + 3000.0f * t;
        fieldOf (settings, "rightFilterGain2") = -12.0f + 24.0f * t;
        fieldOf (settings, "width") = 100.0f * t;
        // Cycles through 0 to 4, so block 8 gives 3.
        fieldOf (settings, "leftCompressType") = (float) (block % 5);
        fieldOf (settings, "mix") = 100.0f - 30.0f * t;
    }
}

/** Renders half a second of a scene: processBlock (channels, count, length) does the audio path. */
template <typename ProcessBlock, typename SettingsOf>
std::vector<std::vector<float>> render (const Scene& scene, ProcessBlock&& processBlock, SettingsOf&& settingsOf)
{
    // Half a second of samples, for example 22050 at 44100 Hz.
    const long total = (long) (scene.rate / 2);
    std::vector<Material> sources;
    for (int c = 0; c < scene.channels; ++c)
        sources.emplace_back (scene.rate, c);

    std::vector<std::vector<float>> out ((size_t) scene.channels);
    // Each buffer holds 512 samples, the longest blockLength.
    std::vector<std::vector<float>> block ((size_t) scene.channels, std::vector<float> (512));
    std::vector<float*> pointers;
    for (auto& b : block)
        pointers.push_back (b.data());

    long n = 0;
    for (int b = 0; n < total; ++b)
    {
        // The last block is cut to the samples still needed.
        const int length = (int) std::min<long> (blockLength (b), total - n);
        // Settings change before the block is filled and processed, so each block runs with its
        // own settings.
        applySettings (settingsOf(), scene, b);

        for (int c = 0; c < scene.channels; ++c)
            for (int s = 0; s < length; ++s)
                block[(size_t) c][(size_t) s] = sources[(size_t) c].next();

        // Output is read back from the same buffers, so processBlock must leave its result in
        // them.
        processBlock (pointers.data(), scene.channels, length);

        for (int c = 0; c < scene.channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), block[(size_t) c].begin(), block[(size_t) c].begin() + length);
        n += length;
    }

    return out;
}

/** The engine's whole audio path over a scene, as the plug-in runs it. */
inline std::vector<std::vector<float>> renderEngine (const Scene& scene)
{
    auto engine = std::make_unique<Orlenza<float>>();
    // A maximum block of 512 matches render's buffers.
    engine->prepare (scene.rate, 512, scene.channels);
    return render (scene, [&] (float* const* channels, int count, int length) { engine->processChunk (channels, count, 0, length); },
                   [&]() -> Settings& { return engine->settings; });
}

/** FNV-1a over the bits of every sample, channel after channel, as 16 hex digits. */
inline std::string hashOf (const std::vector<std::vector<float>>& channels)
{
    // FNV-1a 64-bit offset basis; 0x100000001b3 below is its prime.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& channel : channels)
        for (float v : channel)
        {
            uint32_t bits;
            std::memcpy (&bits, &v, sizeof (bits));
            for (int i = 0; i < 4; ++i)
            {
                // Bytes are taken low first by shifting, not in memory order, so the hash does not
                // depend on byte order.
                h ^= (bits >> (8 * i)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }

    static const char digits[] = "0123456789abcdef";
    std::string text (16, '0');
    // Filled from the right, one nibble each step, so the text is always 16 digits with leading
    // zeros.
    for (int i = 15; i >= 0; --i, h >>= 4)
        text[(size_t) i] = digits[h & 15];
    return text;
}
} // namespace orlenza::scenes
