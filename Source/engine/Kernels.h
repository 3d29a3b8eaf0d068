#pragma once

#include <atomic>

#include "Buses.h"

namespace orlenza::engine
{
    struct BandLanes;
    struct Routing;
    class CompressorBank;
    class FilterBank;
    class WidthStage;

    /** The stages a run of the strips goes through, and what they read, as the engine holds them. */
    struct RunStages
    {
        const Routing& routing;
        FilterBank& bands;
        const int* colour;        // by bus
        const float* drive;       // by bus
        CompressorBank& compressors;
        WidthStage& width;
        const float& widthShare;
        BusSignals& buses;
    };
}

/** The engine's kernels, one table per processor target, and the one choice between them: made
    on first use from the processor's features (read once), for every engine in the process.
    Every target gives the same bits; the wider ones only run faster. */
namespace orlenza::kernels
{
    /** The targets, from the plainest: each runs on the processors the next one runs on. */
    enum class Target
    {
        baseline,        // SSE2 on x86; the only target elsewhere
        avx2,            // AVX2 and FMA: three-operand forms, eight lanes
        avx512,          // AVX-512 registers (32 of them) at 256 bits: no 512-bit arithmetic
        avx512FullClock  // 512-bit arithmetic too, on processors that keep their clock with it
    };

    inline constexpr Target allTargets[] { Target::baseline, Target::avx2, Target::avx512, Target::avx512FullClock };

    const char* nameOf (Target target) noexcept;

    /** Whether this build and processor run a target (ORLENZA_MAX_TARGET=avx2 or =baseline caps it). */
    bool canRun (Target target) noexcept;

    /** The widest target canRun accepts. */
    Target bestTarget() noexcept;

    /** One target's kernels. Each takes a run of at most engine::maxRunLength samples. */
    struct Table
    {
        Target target;

        /** One run through the strips: routing, the bands in use, the colours, the compressors
            and the width stage, into the even and odd output channels. */
        void (*stages) (engine::RunStages&, const float* mid, const float* side, float* even, float* odd, int length) noexcept;

        /** The filter bands in use, by their count less one. */
        void (*bands[4]) (engine::BandLanes* const* used, engine::BusSignals&, int length) noexcept;

        /** Drive and waveshaper, by colour; x has room for n rounded up to 4. */
        void (*colours[5]) (float* x, int n, float drive) noexcept;

        /** The three compressors alone (part of a run above), with pow below: for measuring. */
        void (*compress) (engine::CompressorBank&, engine::BusSignals&, int length) noexcept;

        /** pow (base[k], exponent) for k below n, a multiple of four. */
        void (*pow) (const float* base, float exponent, float* out, int n) noexcept;

        /** Input gain and the cubic clip; the dry/wet mix, output gain and the same clip. */
        void (*clipInput) (float* x, int n, float gain) noexcept;
        void (*clipOutput) (float* x, const float* wet, int n, float m, float gain) noexcept;
    };

    /** A target's table; only for a target canRun accepts. */
    const Table& tableFor (Target target) noexcept;

    /** The kernels built in the target units (engine/targets/), each unit compiled with its
        processor's instructions: only for a target canRun accepts. */
    namespace targets
    {
        /** Puts the AVX2 unit's kernels into a table. */
        void fillFromAvx2 (Table& table) noexcept;

        /** The same for the AVX-512 unit, with 512-bit arithmetic or without. */
        void fillFromAvx512 (Table& table, bool fullClock) noexcept;
    }

    namespace detail
    {
        inline std::atomic<const Table*> activeTable { nullptr };
        const Table& chooseOnFirstUse() noexcept;
    }

    /** The table every engine runs with: bestTarget()'s, unless useTarget chose another. */
    inline const Table& active() noexcept
    {
        if (const auto* table = detail::activeTable.load (std::memory_order_acquire))
            return *table;

        return detail::chooseOnFirstUse();
    }

    /** For tests and benchmarks: runs every engine with a target's kernels from now on (a target
        canRun accepts). Not for the audio thread. */
    void useTarget (Target target) noexcept;
} // namespace orlenza::kernels
