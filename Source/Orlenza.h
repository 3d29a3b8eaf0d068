#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "ParameterList.h"
#include "VectorMath.h"


namespace orlenza
{
/** A decibel-to-gain conversion that keeps its last result while the level stays the same. */
struct CachedGain
{
    float decibels = std::numeric_limits<float>::quiet_NaN();
    float gain = 0.0f;

    float operator() (float newDecibels) noexcept
    {
        // Compared bit for bit: the conversion is a function of the bits, NaN included.
        if (std::memcmp (&newDecibels, &decibels, sizeof (float)) != 0)
        {
            decibels = newDecibels;
            gain = juce::Decibels::decibelsToGain (newDecibels);
        }

        return gain;
    }
};

/** Threshold, ratio, attack and release of one compressor type. */
struct CompressorType
{
    float thresholdDecibels, ratio, attackMs, releaseMs;
};

/** Soft, Smooth, Punch, Hard, Limit; any other selector value uses Soft. */
inline constexpr std::array<CompressorType, 5> compressorTypes { {
    { 0.0f, 2.0f, 20.0f, 250.0f },
    { -6.0f, 2.5f, 30.0f, 300.0f },
    { -6.0f, 4.0f, 10.0f, 150.0f },
    { -9.0f, 8.0f, 5.0f, 200.0f },
    { -9.0f, 100.0f, 0.01f, 50.0f },
} };

/** Four single-precision lanes. In the engine one lane per bus (mid, left, right, spare), in the
    colour stage four consecutive samples of one bus. */
namespace simd
{
    using Vec4 = float __attribute__ ((vector_size (16)));
    using Mask4 = int __attribute__ ((vector_size (16)));

    inline Vec4 splat (float v) noexcept { return Vec4 { v, v, v, v }; }
    inline Vec4 load (const float* p) noexcept { Vec4 v; std::memcpy (&v, p, sizeof (v)); return v; }
    inline void store (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    /** A 4 x 4 transpose: four samples of four buses (one per vector) to four buses of one
        sample each, and back. */
    inline void transpose (Vec4& a, Vec4& b, Vec4& c, Vec4& d) noexcept
    {
        const Vec4 t0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
        const Vec4 t1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const Vec4 t2 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
        const Vec4 t3 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
        b = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
        c = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
        d = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
    }

    inline float absOf (float x) noexcept { return std::abs (x); }
    inline Vec4 absOf (Vec4 x) noexcept { return (Vec4) ((Mask4) x & 0x7fffffff); }

    inline float choose (bool condition, float a, float b) noexcept { return condition ? a : b; }
    inline Vec4 choose (Mask4 condition, Vec4 a, Vec4 b) noexcept { return condition ? a : b; }

    // Every colour must give the library's results bit for bit: a vectorised tanh or exp within
    // one unit in the last place is not enough, as the compressor drive, the output gain and the
    // clip carry a last-place difference near 1 up to about 1e-5 at the output. The four-lane
    // versions in VectorMath.h reproduce the library's arithmetic exactly.
    inline float tanhOf (float x) noexcept { return std::tanh (x); }
    inline Vec4 tanhOf (Vec4 x) noexcept { return vmath::tanh (x); }

    inline float expOf (float x) noexcept { return std::exp (x); }
    inline Vec4 expOf (Vec4 x) noexcept { return vmath::exp (x); }

    inline float sinOf (float x) noexcept { return std::sin (x); }
    inline Vec4 sinOf (Vec4 x) noexcept { return vmath::sin (x); }

    // Eight lanes, for the colour stage on processors with AVX2 and FMA. The code may use FMA, so
    // that the fused exp and sin inline, but contraction is off: no other multiply-add is fused.
    // Only with GCC: clang refuses eight-lane values crossing into the lane templates, which are
    // compiled for the baseline processor. Elsewhere the colours take four lanes at a time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && ! defined(__clang__)
 #define ORLENZA_WIDE_LANES 1
#else
 #define ORLENZA_WIDE_LANES 0
#endif

#if ORLENZA_WIDE_LANES
#define ORLENZA_WIDE __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
    using Vec8 = vmath::Vec8;
    using Mask8 = vmath::Int8;

    ORLENZA_WIDE inline Vec8 absOf (Vec8 x) noexcept { return (Vec8) ((Mask8) x & 0x7fffffff); }
    ORLENZA_WIDE inline Vec8 choose (Mask8 condition, Vec8 a, Vec8 b) noexcept { return condition ? a : b; }
    ORLENZA_WIDE inline Vec8 tanhOf (Vec8 x) noexcept { Vec8 y; vmath::tanhLanes (x, y); return y; }

    template <typename Function>
    ORLENZA_WIDE inline Vec8 inHalves (Vec8 x, Function f) noexcept
    {
        // Split and joined in registers: two half-width stores read back as one value would
        // stall the load until both stores retire.
        const Vec4 low = f ((Vec4) _mm256_castps256_ps128 ((__m256) x));
        const Vec4 high = f ((Vec4) _mm256_extractf128_ps ((__m256) x, 1));
        return (Vec8) _mm256_insertf128_ps (_mm256_castps128_ps256 ((__m128) low), (__m128) high, 1);
    }

    // With the fused build, both halves in one call; lanes the library must take go four at a time.
    ORLENZA_WIDE inline Vec8 expOf (Vec8 x) noexcept
    {
        Vec8 y;
        if (vmath::detail::expBuild == vmath::detail::Build::fused && vmath::detail::eightLanes<false> ((const float*) &x, (float*) &y))
            return y;
        return inHalves (x, [] (Vec4 v) { return vmath::exp (v); });
    }

    ORLENZA_WIDE inline Vec8 sinOf (Vec8 x) noexcept
    {
        Vec8 y;
        if (vmath::detail::sinBuild == vmath::detail::Build::fused && vmath::detail::eightLanes<true> ((const float*) &x, (float*) &y))
            return y;
        return inHalves (x, [] (Vec4 v) { return vmath::sin (v); });
    }

    // Sixteen lanes as a pair of eight-lane halves, thirty-two as a pair of such pairs. Every step
    // is written for both halves: independent chains side by side, which the processor overlaps.
    template <typename V>
    using Pair = vmath::Twin<V>;
    using Vec16 = Pair<Vec8>;
    using Vec32 = Pair<Vec16>;
    static_assert (sizeof (Vec32) == 32 * sizeof (float), "a pair holds its halves' lanes back to back");

    template <typename Lanes>
    ORLENZA_WIDE inline Lanes loadLanes (const float* p) noexcept
    {
        if constexpr (vmath::IsTwin<Lanes>::value)
        {
            using Half = decltype (Lanes {}.lo);
            return { loadLanes<Half> (p), loadLanes<Half> (p + sizeof (Half) / sizeof (float)) };
        }
        else
        {
            Lanes v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        }
    }

    template <typename Lanes>
    ORLENZA_WIDE inline void storeLanes (float* p, const Lanes& v) noexcept
    {
        if constexpr (vmath::IsTwin<Lanes>::value)
        {
            storeLanes (p, v.lo);
            storeLanes (p + sizeof (v.lo) / sizeof (float), v.hi);
        }
        else
        {
            std::memcpy (p, &v, sizeof (v));
        }
    }

    template <typename V>
    ORLENZA_WIDE inline Pair<V> absOf (const Pair<V>& x) noexcept { return { absOf (x.lo), absOf (x.hi) }; }
    template <typename V>
    ORLENZA_WIDE inline Pair<V> choose (const typename vmath::LanesOf<Pair<V>>::Int& condition, const Pair<V>& a, const Pair<V>& b) noexcept
    {
        return vmath::select (condition, a, b);
    }
    template <typename V>
    ORLENZA_WIDE inline Pair<V> tanhOf (const Pair<V>& x) noexcept { Pair<V> y; vmath::tanhLanes (x, y); return y; }
    template <typename V>
    ORLENZA_WIDE inline Pair<V> expOf (const Pair<V>& x) noexcept { return { expOf (x.lo), expOf (x.hi) }; }
    template <typename V>
    ORLENZA_WIDE inline Pair<V> sinOf (const Pair<V>& x) noexcept { return { sinOf (x.lo), sinOf (x.hi) }; }
#endif
} // namespace simd

/** The five waveshapers of the distortion stage, all in single precision. */
namespace colours
{
// The curves are also instantiated for eight lanes, only ever inlined into AVX2 functions, so the
// note that passing eight lanes by value differs between compiler versions does not concern them.
// It is reported at the end of the including file, so it stays off from here on.
#pragma GCC diagnostic ignored "-Wpsabi"

/** The curves written once for one value (float), four (simd::Vec4) or eight (simd::Vec8). */
namespace generic
{
    using namespace simd;

    template <typename T>
    T warm (T x) noexcept
    {
        const auto magnitude = absOf (x);
        return tanhOf (x) * (0.5f + 0.5f * magnitude / (1.0f + magnitude));
    }

    template <typename T>
    T tube (T x) noexcept
    {
        const auto rise = 1.0f - expOf (-absOf (x));
        return tanhOf (0.2f * x * x + choose (x >= 0.0f, rise, -rise));
    }

    template <typename T>
    T tape (T x) noexcept
    {
        const auto a = tanhOf (x + 0.1f * (x - tanhOf (0.3f * x)));
        const auto v = 0.5f * (0.05f * sinOf (juce::MathConstants<float>::twoPi * x) + a + x);
        return v - 0.05f * (v - tanhOf (0.2f * v));
    }

    template <typename T>
    T amp (T x) noexcept
    {
        const auto t = tanhOf (0.7f * x);
        // exp(-t) for t >= 0 and exp(t) otherwise are both exp(-|t|).
        const auto rise = 1.0f - expOf (-absOf (t));
        const auto u = choose (t >= 0.0f, rise, -rise);
        const auto w = tanhOf (1.5f * (u - 0.1f * tanhOf (0.5f * u)));
        return w * (1.0f - 0.3f * w * w);
    }

    template <typename T>
    T destroy (T x) noexcept
    {
        return tanhOf (0.2f * sinOf (x) + 0.8f * sinOf (2.0f * x));
    }

} // namespace generic

    inline float warm (float x) noexcept    { return generic::warm (x); }
    inline float tube (float x) noexcept    { return generic::tube (x); }
    inline float tape (float x) noexcept    { return generic::tape (x); }
    inline float amp (float x) noexcept     { return generic::amp (x); }
    inline float destroy (float x) noexcept { return generic::destroy (x); }

    inline float shape (int colour, float x) noexcept
    {
        switch (colour)
        {
            case 1:  return tube (x);
            case 2:  return tape (x);
            case 3:  return amp (x);
            case 4:  return destroy (x);
            default: return warm (x);
        }
    }

#if ORLENZA_WIDE_LANES
    template <int colour, typename T>
    ORLENZA_WIDE inline T shapeWith (T x) noexcept
    {
        if constexpr (colour == 1) return generic::tube (x);
        else if constexpr (colour == 2) return generic::tape (x);
        else if constexpr (colour == 3) return generic::amp (x);
        else if constexpr (colour == 4) return generic::destroy (x);
        else return generic::warm (x);
    }

    /** Thirty-two, sixteen, eight and four samples at a time, compiled as the eight-lane helpers are. */
    template <int colour>
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), flatten, noinline))
    inline void shapeBlockWide (float* x, int n) noexcept
    {
        int k = 0;

        const auto shapeRun = [x, n, &k] (auto lanes) __attribute__ ((always_inline))
        {
            using Lanes = decltype (lanes);
            constexpr int width = (int) (sizeof (Lanes) / sizeof (float));

            for (; k + width <= n; k += width)
                simd::storeLanes (x + k, shapeWith<colour> (simd::loadLanes<Lanes> (x + k)));
        };

        shapeRun (simd::Vec32 {});
        shapeRun (simd::Vec16 {});
        shapeRun (simd::Vec8 {});

        for (; k < n; k += 4)
            simd::store (x + k, shapeWith<colour> (simd::load (x + k)));
    }
#endif

    /** Shapes n samples with one colour, eight or four at a time; x must have room for n rounded up to 4. */
    inline void shapeBlock (int colour, float* x, int n) noexcept
    {
        using simd::Vec4;

#if ORLENZA_WIDE_LANES
        if (vmath::detail::wideLanes)
        {
            switch (colour)
            {
                case 1:  shapeBlockWide<1> (x, n); break;
                case 2:  shapeBlockWide<2> (x, n); break;
                case 3:  shapeBlockWide<3> (x, n); break;
                case 4:  shapeBlockWide<4> (x, n); break;
                default: shapeBlockWide<0> (x, n); break;
            }
            return;
        }
#endif

        const auto run = [x, n] (auto curve)
        {
            for (int k = 0; k < n; k += 4)
                simd::store (x + k, curve (simd::load (x + k)));
        };

        switch (colour)
        {
            case 1:  run ([] (Vec4 v) { return generic::tube (v); }); break;
            case 2:  run ([] (Vec4 v) { return generic::tape (v); }); break;
            case 3:  run ([] (Vec4 v) { return generic::amp (v); }); break;
            case 4:  run ([] (Vec4 v) { return generic::destroy (v); }); break;
            default: run ([] (Vec4 v) { return generic::warm (v); }); break;
        }
    }
} // namespace colours
} // namespace orlenza

#if ORLENZA_WIDE_LANES
#undef ORLENZA_WIDE
#endif

namespace orlenza
{
/** One field of the settings record: an atomic float whose stores also advance a change count.
    The audio path reads every field at every sample; with the count it does so by one read per
    sample, going back to the fields only when some store happened since its last reading. The
    count is shared by every record, so a change in one instance costs the others one re-read. */
class SettingField
{
public:
    constexpr SettingField (float initialValue) noexcept : value (initialValue) {}
    SettingField (const SettingField&) = delete;
    SettingField& operator= (const SettingField&) = delete;

    float load (std::memory_order order = std::memory_order_seq_cst) const noexcept { return value.load (order); }
    operator float() const noexcept { return load(); }

    void store (float newValue, std::memory_order order = std::memory_order_seq_cst) noexcept
    {
        storeUncounted (newValue, order);
        countChange();
    }

    SettingField& operator= (float newValue) noexcept { store (newValue); return *this; }

    /** For stores in bulk: the caller calls countChange() once after the last of them. */
    void storeUncounted (float newValue, std::memory_order order = std::memory_order_relaxed) noexcept
    {
        value.store (newValue, order);
    }

    /** Release order: whoever reads the new count also reads every value stored before it. */
    static void countChange() noexcept { changes.fetch_add (1, std::memory_order_release); }

    /** Read this before the fields; while it reads the same, so would every field. */
    static uint32_t changeCount() noexcept { return changes.load (std::memory_order_acquire); }

    /** How many samples, from the current one and at most `limit`, see no change since `count`. */
    static int unchangedRun (uint32_t count, int limit) noexcept
    {
        int n = 1;

        while (n < limit && changeCount() == count)
            ++n;

        return n;
    }

private:
    std::atomic<float> value;
    static inline std::atomic<uint32_t> changes { 0 };
};
} // namespace orlenza

/** The DSP engine: mid/side split, three strips, per-bus filters, colours, compressors and width. */
template <typename SampleType>
class Orlenza
{
public:
    static_assert (std::is_same_v<SampleType, float>, "The engine's constants are single precision");

    /** The parameter snapshot the audio path reads: one field per parameter, in catalogue order,
        holding the raw value in the parameter's own units. Fields are written from any thread
        and read per sample, so each is an atomic on its own; relaxed order is enough because no
        field's meaning depends on another's being current. */
    struct Settings
    {
#define ORLENZA_SETTINGS_FIELD(id, name, kind, defaultValue, initialValue) orlenza::SettingField id { initialValue };
        ORLENZA_PARAMETERS(ORLENZA_SETTINGS_FIELD)
#undef ORLENZA_SETTINGS_FIELD

        /** Puts every field back to the value it had after construction. */
        void resetToInitialValues() noexcept
        {
#define ORLENZA_SETTINGS_RESET(id, name, kind, defaultValue, initialValue) id.storeUncounted (initialValue);
            ORLENZA_PARAMETERS(ORLENZA_SETTINGS_RESET)
#undef ORLENZA_SETTINGS_RESET
            orlenza::SettingField::countChange();
        }

        /** Stores valueAt (index) into every field, in catalogue order, as one change. */
        template <typename ValueAt>
        void storeAll (ValueAt&& valueAt) noexcept
        {
            const auto& fields = fieldsInCatalogueOrder();

            for (size_t i = 0; i < fields.size(); ++i)
                (this->*fields[i]).storeUncounted (valueAt (i));

            orlenza::SettingField::countChange();
        }

        using Field = orlenza::SettingField Settings::*;

        /** The fields in catalogue order, so that copies can walk them by index. */
        static const std::array<Field, 76>& fieldsInCatalogueOrder() noexcept
        {
#define ORLENZA_SETTINGS_POINTER(id, name, kind, defaultValue, initialValue) &Settings::id,
            static constexpr std::array<Field, 76> fields { { ORLENZA_PARAMETERS(ORLENZA_SETTINGS_POINTER) } };
#undef ORLENZA_SETTINGS_POINTER
            return fields;
        }
    };

    Orlenza() { resetSignalPath (expFactorBeforePrepare); }

    /** Allocates everything the audio thread will use and clears all signal memory. */
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        for (auto* buffer : workBuffers())
        {
            // Reserve at least one sample so that later size changes never need memory.
            buffer->setSize (1, juce::jmax (1, blockSize));
            buffer->setSize (1, blockSize, false, false, true);
            buffer->clear();
        }

        // The width delay: 8 ms, linearly interpolated, over a history long enough for one second.
        const auto maxDelay = juce::jmax (0, (int) sampleRate);
        const auto delay = juce::jlimit (0.0f, (float) maxDelay, widthDelaySeconds * sampleRate);
        delayWhole = (int) std::floor (delay);
        delayFraction = delay - (float) delayWhole;
        historyMask = (int) juce::nextPowerOfTwo (maxDelay + 2) - 1;
        history.assign ((size_t) historyMask + 1, 0.0f);
        historyWrite = 0;

        resetSignalPath (-2.0 * juce::MathConstants<double>::pi * 1000.0 / newSampleRate);

        if (newSampleRate > 0.0)
            settings.resetToInitialValues();
    }

    /** Sums even and odd channels into left and right and forms the mid and side signals. */
    void splitInput (juce::AudioBuffer<SampleType>& buffer)
    {
        const auto numSamples = buffer.getNumSamples();

        for (auto* work : workBuffers())
        {
            work->setSize (1, numSamples, false, false, true);
            work->clear();
        }

        const auto channelCount = buffer.getNumChannels();
        const auto divisor = (float) channelCount;

        if (numSamples <= 0 || channelCount <= 0)
            return;

        auto* left = leftBuffer.getWritePointer (0);
        auto* right = rightBuffer.getWritePointer (0);
        auto* mid = midBuffer.getWritePointer (0);
        auto* side = sideBuffer.getWritePointer (0);

        // Sums start from zero and add channels in order, as many times as there are pairs.
        for (int c = 0; c < channelCount; ++c)
        {
            auto* sum = c % 2 == 0 ? left : right;
            const auto* in = buffer.getReadPointer (c);

            for (int s = 0; s < numSamples; ++s)
                sum[s] += in[s];
        }

        for (int s = 0; s < numSamples; ++s)
        {
            left[s] = left[s] / divisor;
            right[s] = right[s] / divisor;
            mid[s] = (left[s] + right[s]) * 0.5f;
            side[s] = (left[s] - right[s]) * 0.5f;
        }
    }

    /** Runs the strips, buses and width stage over the block and overwrites every channel. */
    void _processMidSide (juce::AudioBuffer<SampleType>& buffer)
    {
        const auto numSamples = juce::jmin (buffer.getNumSamples(), midBuffer.getNumSamples());

        if (numSamples <= 0)
            return;

        // Both side strips start from the same side signal.
        leftSideBuffer.copyFrom (0, 0, sideBuffer, 0, 0, numSamples);
        rightSideBuffer.copyFrom (0, 0, sideBuffer, 0, 0, numSamples);

        const auto* mid = midBuffer.getReadPointer (0);
        const auto* side = sideBuffer.getReadPointer (0);

        for (int start = 0; start < numSamples;)
        {
            // A run is a stretch of samples over which no field changes; each field is read once per sample.
            const auto length = beginRun (numSamples - start);

            route (mid + start, side + start, length);

            // Without a band in use the filters change nothing, and routed signals stay far below
            // the runaway level.
            if (anyBandInUse)
                filter (length);

            for (int bus = 0; bus < numBuses; ++bus)
                distort (bus, length);

            compress (length);
            writeOutput (buffer, start, length);

            start += length;
        }
    }

    //==============================================================================
    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    juce::AudioBuffer<SampleType> leftBuffer, rightBuffer, midBuffer, sideBuffer, leftSideBuffer, rightSideBuffer;

    float minFrequency = 20.0f;
    float maxFrequency = 12000.0f;
    float widthDelaySeconds = 0.008f;

    Settings settings;

private:
    //==============================================================================
    using Vec4 = orlenza::simd::Vec4;

    static constexpr int numBuses = 3;       // mid, left, right: the lanes of a Vec4, the fourth spare
    static constexpr int maxRunLength = 256;  // samples per pass of each stage; fixed scratch below
    static constexpr int numBands = 4;
    static constexpr int off = -1;           // a band's slot while it is switched off

    enum Bus { mBus, lBus, rBus };
    enum FilterSlot { highPass, lowShelf, peak2, peak3, lowPass, highShelf, numFilterSlots };

    /** A plain copy of every field, in the settings record's order. */
    struct Values
    {
#define ORLENZA_VALUES_FIELD(id, name, kind, defaultValue, initialValue) float id;
        ORLENZA_PARAMETERS(ORLENZA_VALUES_FIELD)
#undef ORLENZA_VALUES_FIELD
    };

    using Field = float Values::*;

    /** The fields of one strip, by member. */
    struct Strip
    {
        Field phase, mute, vol, pan;
        Field freq[numBands], q[numBands], gain[numBands];
        Field shelf1, shelf4;
        Field distColor, distGain, compressType, compressGain;
    };

#define ORLENZA_STRIP(s)                                                                                      \
    Strip {                                                                                                   \
        &Values::s##Phase, &Values::s##Mute, &Values::s##Vol, &Values::s##Pan,                                \
        { &Values::s##FilterFreq1, &Values::s##FilterFreq2, &Values::s##FilterFreq3, &Values::s##FilterFreq4 }, \
        { &Values::s##FilterQ1, &Values::s##FilterQ2, &Values::s##FilterQ3, &Values::s##FilterQ4 },          \
        { &Values::s##FilterGain1, &Values::s##FilterGain2, &Values::s##FilterGain3, &Values::s##FilterGain4 }, \
        &Values::s##FilterShelf1, &Values::s##FilterShelf4,                                                   \
        &Values::s##DistColor, &Values::s##DistGain, &Values::s##CompressType, &Values::s##CompressGain       \
    }

    // Indexed by bus: mid, left, right.
    static inline const Strip strips[numBuses] { ORLENZA_STRIP (mid), ORLENZA_STRIP (left), ORLENZA_STRIP (right) };
#undef ORLENZA_STRIP

    static bool isOn (float switchValue) noexcept { return switchValue > 0.5f; }

    std::array<juce::AudioBuffer<SampleType>*, 6> workBuffers() noexcept
    {
        return { &leftBuffer, &rightBuffer, &midBuffer, &sideBuffer, &leftSideBuffer, &rightSideBuffer };
    }

    //==============================================================================
    // Reading the settings. Every field is read at every sample, through the change count: a run
    // ends at the first sample where some field may read differently from the run's first, so
    // each stage can treat its inputs as constants.

    void readAll (Values& v) const noexcept
    {
#define ORLENZA_READ_FIELD(id, name, kind, defaultValue, initialValue) v.id = settings.id.load (std::memory_order_relaxed);
        ORLENZA_PARAMETERS(ORLENZA_READ_FIELD)
#undef ORLENZA_READ_FIELD
    }

    /** Reads the fields for the next samples and returns how many of them share one reading. */
    int beginRun (int remaining) noexcept
    {
        const auto count = orlenza::SettingField::changeCount();

        if (! valuesValid || count != readingCount)
        {
            readingCount = count;
            readAll (fresh);

            if (! valuesValid || std::memcmp (&fresh, &current, sizeof (Values)) != 0)
            {
                current = fresh;
                valuesValid = true;
                applyValues();
            }
        }

        return orlenza::SettingField::unchangedRun (count, juce::jmin (remaining, maxRunLength));
    }

    //==============================================================================
    // Everything derived from the fields, recomputed when a reading differs from the last one.

    void applyValues() noexcept
    {
        const auto& v = current;

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto& strip = strips[bus];

            // Phase, mute and volume as one factor: -x * g is x * -g, and a muted strip gives zero.
            const auto volume = gainCaches[(size_t) (volGain + bus)] (v.*strip.vol);
            stripGain[bus] = isOn (v.*strip.mute) ? 0.0f : (isOn (v.*strip.phase) ? -volume : volume);

            for (int band = 0; band < numBands; ++band)
                selectBand (bus, band, v);
        }

        anyBandInUse = false;

        for (int band = 0; band < numBands; ++band)
        {
            bandInUse[band] = activeSlot[mBus][band] != off || activeSlot[lBus][band] != off || activeSlot[rBus][band] != off;
            anyBandInUse = anyBandInUse || bandInUse[band];
        }

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto& strip = strips[bus];

            colour[bus] = selectorOf (v.*strip.distColor);
            drive[bus] = gainCaches[(size_t) (distGain + bus)] (v.*strip.distGain);
            compressorDrive[bus] = gainCaches[(size_t) (compressGain + bus)] (v.*strip.compressGain);
            selectCompressorType (bus, selectorOf (v.*strip.compressType));
        }

        // Pan routing: a share |pan| / 100 goes to A (pan < 0) or B, the rest to the mid bus.
        const float pans[numBuses] { v.midPan, v.leftPan, v.rightPan };

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto share = std::abs (pans[bus]) / 100.0f;
            const bool toA = pans[bus] < 0.0f;
            routing.toA[bus] = toA ? share : 0.0f;
            // The mid strip is taken from B, the side strips added to it.
            routing.toB[bus] = toA ? 0.0f : (bus == mBus ? -share : share);
            // The side strips enter the mid bus inverted unless panned left.
            const auto sign = bus == mBus || toA ? 1.0f : -1.0f;
            routing.toMid[bus] = sign * (1.0f - share);
        }

        // Flips: left takes A, B or A + B, right takes B or A + B, as factors of one or zero.
        const bool leftFlip = isOn (v.leftFlip), rightFlip = isOn (v.rightFlip);
        routing.leftFromA = leftFlip && rightFlip ? 0.0f : 1.0f;
        routing.leftFromB = rightFlip ? 1.0f : 0.0f;
        routing.rightFromA = leftFlip && ! rightFlip ? 1.0f : 0.0f;
        routing.rightFromB = 1.0f;

        widthShare = v.width / 100.0f;
    }

    //==============================================================================
    /** Strip controls, pan routing and flips over a run; leaves the buses in busSignal. Every share
        and switch is a constant factor here, so the loop runs four samples at a time. */
    /** Shares of each strip's signal per destination, and the flips as factors of one or zero. */
    struct Routing
    {
        float toA[numBuses] {}, toB[numBuses] {}, toMid[numBuses] {};
        float leftFromA = 1.0f, leftFromB = 0.0f, rightFromA = 0.0f, rightFromB = 1.0f;
    };

    /** Strip gains, pan routing and flips for one sample, or four side by side. */
    template <typename T>
    static void routeOne (const Routing& r, const float (&gain)[numBuses], T mid, T side, T& toMid, T& toLeft, T& toRight) noexcept
    {
        const T sM = mid * gain[mBus];
        const T sL = side * gain[lBus];
        const T sR = side * gain[rBus];

        // In the order left, mid, right; a share routed elsewhere adds a zero, which changes nothing.
        const T a = (r.toA[lBus] * sL + r.toA[mBus] * sM) + r.toA[rBus] * sR;
        const T b = (r.toB[lBus] * sL + r.toB[mBus] * sM) + r.toB[rBus] * sR;

        toMid = (r.toMid[lBus] * sL + r.toMid[mBus] * sM) + r.toMid[rBus] * sR;
        toLeft = r.leftFromA * a + r.leftFromB * b;
        toRight = r.rightFromA * a + r.rightFromB * b;
    }

    void route (const float* mid, const float* side, int length) noexcept
    {
        using namespace orlenza::simd;

        // Copies, so that the stores into the buses cannot alias them.
        const auto r = routing;
        const float gain[numBuses] { stripGain[mBus], stripGain[lBus], stripGain[rBus] };
        float* const toMid = busSignal[mBus];
        float* const toLeft = busSignal[lBus];
        float* const toRight = busSignal[rBus];
        int k = 0;

        for (; k + 4 <= length; k += 4)
        {
            Vec4 m, l, rr;
            routeOne (r, gain, load (mid + k), load (side + k), m, l, rr);
            store (toMid + k, m);
            store (toLeft + k, l);
            store (toRight + k, rr);
        }

        for (; k < length; ++k)
            routeOne (r, gain, mid[k], side[k], toMid[k], toLeft[k], toRight[k]);
    }

    //==============================================================================
    // Filter bands: one biquad per band, the three buses side by side in the lanes of a vector.
    // The arithmetic is the framework's second-order transposed direct form II, step for step.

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

    /** One band of all three buses: coefficients and state per lane. Identity in a lane whose band is off. */
    struct BandLanes
    {
        Vec4 b0 = orlenza::simd::splat (1.0f), b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

        inline Vec4 process (Vec4 x) noexcept
        {
            const auto y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
            return y;
        }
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

    /** Puts the filter the fields ask for into lane `bus` of a band, keeping the state of the one it replaces. */
    void selectBand (int bus, int band, const Values& v) noexcept
    {
        const auto& strip = strips[bus];
        auto& lanes = bands[band];

        // A band is off at the frequency minimum (19 Hz).
        const auto frequencyField = v.*strip.freq[band];
        const bool shelf = band == 0 ? isOn (v.*strip.shelf1) : (band == 3 && isOn (v.*strip.shelf4));
        const auto slot = frequencyField > 19.5f ? slotFor (band, shelf) : off;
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
        const auto& c = slot != off ? design (bus, slot, band, v) : identity;
        lanes.b0[bus] = c.c[0];
        lanes.b1[bus] = c.c[1];
        lanes.b2[bus] = c.c[2];
        lanes.a1[bus] = c.c[3];
        lanes.a2[bus] = c.c[4];
    }

    /** The framework's design for the current fields, redone only when its inputs changed. */
    const Biquad& design (int bus, int slot, int band, const Values& v) noexcept
    {
        const auto& strip = strips[bus];
        auto& filter = filters[bus][slot];
        auto& done = designs[bus][slot];

        const auto frequencyField = v.*strip.freq[band];
        const auto q = v.*strip.q[band];
        const bool usesGain = slot != highPass && slot != lowPass;
        const Design wanted { true, frequencyField, q, usesGain ? v.*strip.gain[band] : 0.0f, sampleRate };

        if (! done.matches (wanted))
        {
            done = wanted;

            // At or above half the sample rate a design is unstable (hosts do run at 8 or 22.05 kHz).
            const auto highest = juce::jmax (minFrequency, juce::jmin (maxFrequency, 0.499f * sampleRate));
            const auto frequency = juce::jlimit (minFrequency, highest, frequencyField);
            const auto gain = juce::Decibels::decibelsToGain (wanted.gainDecibels);
            const double rate = sampleRate;
            using Array = juce::dsp::IIR::ArrayCoefficients<float>;

            switch (slot)
            {
                case highPass:  normalise (filter, Array::makeHighPass (rate, frequency, q)); break;
                case lowShelf:  normalise (filter, Array::makeLowShelf (rate, frequency, q, gain)); break;
                case lowPass:   normalise (filter, Array::makeLowPass (rate, frequency, q)); break;
                case highShelf: normalise (filter, Array::makeHighShelf (rate, frequency, q, gain)); break;
                default:        normalise (filter, Array::makePeakFilter (rate, frequency, q, gain)); break;
            }
        }

        return filter;
    }

    /** Divides by a0 exactly as the framework's coefficient object does. */
    static void normalise (Biquad& filter, const std::array<float, 6>& raw) noexcept
    {
        const auto a0 = raw[3];
        const auto a0Inv = ! juce::approximatelyEqual (a0, 0.0f) ? 1.0f / a0 : 0.0f;
        filter.c[0] = raw[0] * a0Inv;
        filter.c[1] = raw[1] * a0Inv;
        filter.c[2] = raw[2] * a0Inv;
        filter.c[3] = raw[4] * a0Inv;
        filter.c[4] = raw[5] * a0Inv;
    }

    static constexpr float runawayLevel = 1.0e8f;

    void filter (int length) noexcept
    {
        // A band off on every bus is the identity with zero state, which changes no sample.
        int used[numBands] {};
        int numUsed = 0;

        for (int band = 0; band < numBands; ++band)
            if (bandInUse[band])
                used[numUsed++] = band;

        switch (numUsed)
        {
            case 1:  filterWith<1> (used, length); break;
            case 2:  filterWith<2> (used, length); break;
            case 3:  filterWith<3> (used, length); break;
            case 4:  filterWith<4> (used, length); break;
            default: break;
        }
    }

    /** The bands in use, in order, with their state in registers for the run. */
    template <int numUsed>
    void filterWith (const int (&used)[numBands], int length) noexcept
    {
        using namespace orlenza::simd;
        BandLanes local[(size_t) numUsed];

        for (int i = 0; i < numUsed; ++i)
            local[i] = bands[used[i]];

        for (int k = 0; k < length; ++k)
        {
            auto x = Vec4 { busSignal[mBus][k], busSignal[lBus][k], busSignal[rBus][k], 0.0f };

            for (auto& band : local)
                x = band.process (x);

            // Coefficients that jump from sample to sample can drive even stable filters to
            // infinity; a bus whose bands ran away starts again from silence instead of
            // overflowing the stages behind it and turning every later sample into NaN.
            // No real signal comes near this level: the loudest settings stay below 1e7.
            const Mask4 ranAway = ~(absOf (x) <= splat (runawayLevel));

            if (orlenza::vmath::anyLanes (ranAway))
            {
                for (auto& band : local)
                {
                    band.s1 = choose (ranAway, Vec4 {}, band.s1);
                    band.s2 = choose (ranAway, Vec4 {}, band.s2);
                }

                x = choose (ranAway, Vec4 {}, x);
            }

            for (int bus = 0; bus < numBuses; ++bus)
                busSignal[bus][k] = x[bus];
        }

        for (int i = 0; i < numUsed; ++i)
        {
            bands[used[i]].s1 = local[i].s1;
            bands[used[i]].s2 = local[i].s2;
        }
    }

    //==============================================================================
    static int selectorOf (float selector) noexcept
    {
        return selector >= 1.0f && selector < 5.0f ? (int) selector : 0;
    }

    /** Drive and waveshaper of one bus over a run. */
    void distort (int bus, int length) noexcept
    {
        auto* x = busSignal[bus];

        for (int k = 0; k < length; ++k)
            x[k] *= drive[bus];

        orlenza::colours::shapeBlock (colour[bus], x, length);
    }

    //==============================================================================
    // The framework's compressor, inlined: a peak envelope with attack and release, and a gain
    // above the threshold, with its constants computed by the framework's formulas.

    struct Compressor
    {
        float threshold = 1.0f, thresholdInverse = 1.0f, exponent = -0.5f, attack = 0.0f, release = 0.0f;
        float envelope = 0.0f;
        int type = -1;
    };

    void selectCompressorType (int bus, int type) noexcept
    {
        auto& c = compressors[bus];

        if (c.type == type)
            return;

        const auto& row = orlenza::compressorTypes[(size_t) type];
        const auto smoothing = [this] (float timeMs)
        {
            return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
        };

        c.type = type;
        c.threshold = juce::Decibels::decibelsToGain (row.thresholdDecibels, -200.0f);
        c.thresholdInverse = 1.0f / c.threshold;
        c.exponent = 1.0f / row.ratio - 1.0f;
        c.attack = smoothing (row.attackMs);
        c.release = smoothing (row.releaseMs);
    }

    /** The envelopes of the three buses run side by side, one lane each, sample by sample; the
        gains, which depend only on them, follow four samples at a time. */
    void compress (int length) noexcept
    {
        using namespace orlenza::simd;
        const auto& m = compressors[mBus];
        const auto& l = compressors[lBus];
        const auto& r = compressors[rBus];

        const Vec4 drives { compressorDrive[mBus], compressorDrive[lBus], compressorDrive[rBus], 0.0f };
        const Vec4 attacks { m.attack, l.attack, r.attack, 0.0f };
        const Vec4 releases { m.release, l.release, r.release, 0.0f };
        const Vec4 thresholds { m.threshold, l.threshold, r.threshold, 1.0f };
        const Vec4 inverses { m.thresholdInverse, l.thresholdInverse, r.thresholdInverse, 1.0f };
        Vec4 envelope { m.envelope, l.envelope, r.envelope, 0.0f };
        alignas (16) float ratio[numBuses][maxRunLength];

        // One sample of the three buses: the driven input in, and the base of the gain's power.
        const auto step = [&] (Vec4& in, Vec4& base)
        {
            in *= drives;
            const auto level = absOf (in);
            // Both products, then the choice: the comparison is off the chain from one envelope
            // value to the next, and the result is the same product.
            const auto difference = envelope - level;
            envelope = level + choose (level > envelope, attacks * difference, releases * difference);
            // Below the threshold the gain is 1; the base 1 keeps the power on its usual path.
            base = choose (envelope < thresholds, splat (1.0f), envelope * inverses);
        };

        int at = 0;

        // Four samples at a time, turned from bus rows into sample vectors and back.
        for (; at + 4 <= length; at += 4)
        {
            Vec4 in[4] { load (busSignal[mBus] + at), load (busSignal[lBus] + at), load (busSignal[rBus] + at), Vec4 {} };
            Vec4 base[4];
            transpose (in[0], in[1], in[2], in[3]);

            for (int j = 0; j < 4; ++j)
                step (in[j], base[j]);

            transpose (in[0], in[1], in[2], in[3]);
            transpose (base[0], base[1], base[2], base[3]);

            for (int bus = 0; bus < numBuses; ++bus)
            {
                store (busSignal[bus] + at, in[bus]);
                store (ratio[bus] + at, base[bus]);
            }
        }

        for (; at < length; ++at)
        {
            auto in = Vec4 { busSignal[mBus][at], busSignal[lBus][at], busSignal[rBus][at], 0.0f };
            Vec4 base;
            step (in, base);

            for (int bus = 0; bus < numBuses; ++bus)
            {
                busSignal[bus][at] = in[bus];
                ratio[bus][at] = base[bus];
            }
        }

        for (int bus = 0; bus < numBuses; ++bus)
        {
            compressors[bus].envelope = envelope[bus];

            for (int k = length; k < ((length + 3) & ~3); ++k)
                ratio[bus][k] = 1.0f;

            // Below the threshold the base is 1, and so is its power.
            alignas (16) float gain[maxRunLength];
            orlenza::vmath::powRun (ratio[bus], compressors[bus].exponent, gain, (length + 3) & ~3);
            auto* x = busSignal[bus];

            for (int k = 0; k < length; ++k)
                x[k] = gain[k] * x[k];
        }
    }

    //==============================================================================
    /** The even and odd output channels of one sample, or four side by side. */
    template <typename T>
    void outputMatrix (T left, T mid, T right, T delayed, T& even, T& odd) const noexcept
    {
        even = outputScale * (left + mid + widthShare * delayed);
        odd = outputScale * (mid - right - widthShare * delayed);
    }

    void writeOutput (juce::AudioBuffer<SampleType>& buffer, int start, int length) noexcept
    {
        using namespace orlenza::simd;
        const auto channels = buffer.getNumChannels();
        auto* const* out = buffer.getArrayOfWritePointers();
        alignas (16) float even[maxRunLength], odd[maxRunLength];
        const auto* midOut = busSignal[mBus];
        const auto* leftOut = busSignal[lBus];
        const auto* rightOut = busSignal[rBus];

        // Four samples at a time where the delay reaches behind all four (500 Hz and above) and
        // the history, which runs backwards, does not wrap around under them.
        const bool inFours = delayWhole >= 4 && delayWhole + 8 <= historyMask;
        const auto reversed = [] (Vec4 v) { return Vec4 { v[3], v[2], v[1], v[0] }; };

        for (int k = 0; k < length;)
        {
            const auto newest = (historyWrite - 3) & historyMask;
            const auto older = (historyWrite - 3 + delayWhole) & historyMask;

            if (inFours && k + 4 <= length && newest + 3 <= historyMask && older + 4 <= historyMask)
            {
                const auto mid = load (midOut + k);
                store (history.data() + newest, reversed (mid));
                const auto olderValues = reversed (load (history.data() + older));
                const auto oldestValues = reversed (load (history.data() + older + 1));
                historyWrite = (historyWrite - 4) & historyMask;

                const auto delayed = olderValues + delayFraction * (oldestValues - olderValues);
                Vec4 evenValues, oddValues;
                outputMatrix (load (leftOut + k), mid, load (rightOut + k), delayed, evenValues, oddValues);
                store (even + k, evenValues);
                store (odd + k, oddValues);
                k += 4;
            }
            else
            {
                // Fed every sample, whatever the width.
                const auto delayed = delayMid (midOut[k]);
                outputMatrix (leftOut[k], midOut[k], rightOut[k], delayed, even[k], odd[k]);
                ++k;
            }
        }

        for (int j = 0; j < channels; ++j)
            std::memcpy (out[j] + start, j % 2 == 0 ? even : odd, (size_t) length * sizeof (float));
    }

    /** Writes the newest mid output and reads the one 8 ms back, interpolating between neighbours. */
    float delayMid (float newest) noexcept
    {
        history[(size_t) historyWrite] = newest;
        const auto older = history[(size_t) ((historyWrite + delayWhole) & historyMask)];
        const auto oldest = history[(size_t) ((historyWrite + delayWhole + 1) & historyMask)];
        historyWrite = (historyWrite - 1) & historyMask;
        return older + delayFraction * (oldest - older);
    }

    //==============================================================================
    void resetSignalPath (double newExpFactor) noexcept
    {
        expFactor = newExpFactor;
        valuesValid = false;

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

        for (auto& c : compressors)
            c = {};

        for (auto& cache : gainCaches)
            cache = {};

        std::fill (history.begin(), history.end(), 0.0f);
        historyWrite = 0;
    }

    //==============================================================================
    // Decibel conversions are the same pure function of the field, so each keeps its last result.
    enum GainCache { volGain, distGain = volGain + numBuses, compressGain = distGain + numBuses,
                     numGainCaches = compressGain + numBuses };

    // +6 dB on the way out, as a single-precision power of ten.
    const float outputScale = std::pow (10.0f, 0.3f);

    // The framework's envelope constant before a sample rate is known.
    static constexpr double expFactorBeforePrepare = -0.142;

    Values current {}, fresh {};
    bool valuesValid = false;
    uint32_t readingCount = 0;  // the change count when the fields were last read

    std::array<orlenza::CachedGain, numGainCaches> gainCaches {};
    float stripGain[numBuses] {};
    Routing routing;

    BandLanes bands[numBands];
    bool bandInUse[numBands] {};
    bool anyBandInUse = false;
    int activeSlot[numBuses][numBands] {};
    Biquad filters[numBuses][numFilterSlots];
    Design designs[numBuses][numFilterSlots];

    int colour[numBuses] {};
    float drive[numBuses] {};

    double expFactor = expFactorBeforePrepare;
    Compressor compressors[numBuses];
    float compressorDrive[numBuses] {};

    std::vector<float> history;
    int historyWrite = 0, historyMask = 0, delayWhole = 0;
    float delayFraction = 0.0f;
    float widthShare = 0.0f;

    // One run of each bus; the colour stage works in fours, so the length is a multiple of four.
    alignas (16) float busSignal[numBuses][maxRunLength] {};

    JUCE_DECLARE_NON_COPYABLE (Orlenza)
};
