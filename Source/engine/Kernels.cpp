#include "Kernels.h"

#include <array>

#include "BandKernels.h"
#include "Clip.h"
#include "Colours.h"
#include "StageKernels.h"

// The baseline's kernels are built here; each wider target's in its own unit (targets/), where
// the same generic code is compiled once more with that processor's instructions. No multiply-add
// is fused where the code does not ask for one, so every build gives the same bits.
namespace orlenza::kernels
{
namespace
{
    using engine::BandLanes;
    using engine::BusSignals;

    ORLENZA_FLATTEN void stagesBaseline (engine::RunStages& s, const float* mid, const float* side, float* even, float* odd, int length) noexcept
    {
        stages::run<lanes::Vec4> (s, mid, side, even, odd, length);
    }

    void compressBaseline (engine::CompressorBank& bank, BusSignals& buses, int length) noexcept
    {
        compression::process (bank, buses, length);
    }

    void clipInputBaseline (float* x, int n, float gain) noexcept
    {
        clip::detail::inputRun<clip::detail::Build::baseline> (x, n, gain);
    }

    void clipOutputBaseline (float* x, const float* wet, int n, float m, float gain) noexcept
    {
        clip::detail::outputRun<clip::detail::Build::baseline> (x, wet, n, m, gain);
    }

    template <int colour>
    void colourBaseline (float* x, int n, float drive) noexcept
    {
        // Two fours at a time: two independent chains, which the processor overlaps.
        colours::shapeRuns<colour, vec::Twin<lanes::Vec4>> (x, n, drive);
    }

    template <int count>
    void bandsBaseline (BandLanes* const* used, BusSignals& buses, int length) noexcept
    {
        bands::perSample<count> (used, buses, length);
    }

    Table makeTable (Target target) noexcept
    {
        Table t {
            target,
            stagesBaseline,
            { bandsBaseline<1>, bandsBaseline<2>, bandsBaseline<3>, bandsBaseline<4> },
            { colourBaseline<0>, colourBaseline<1>, colourBaseline<2>, colourBaseline<3>, colourBaseline<4> },
            compressBaseline,
            compression::powRun<lanes::Vec4>,
            clipInputBaseline,
            clipOutputBaseline,
        };

#if ORLENZA_X86_KERNELS
        // A wider target's code may only run, even to set it up, where the processor has it.
        if (target == Target::baseline || ! canRun (target))
            return t;

        // The AVX-512 targets start from the AVX2 table: its clip stages stay where 512-bit
        // arithmetic would slow the processor.
        targets::fillFromAvx2 (t);

        if (target != Target::avx2)
            targets::fillFromAvx512 (t, target == Target::avx512FullClock);
#endif
        return t;
    }
} // namespace

const char* nameOf (Target target) noexcept
{
    switch (target)
    {
        case Target::avx2:            return "AVX2";
        case Target::avx512:          return "AVX-512";
        case Target::avx512FullClock: return "AVX-512, 512-bit";
        case Target::baseline:        break;
    }
    return "baseline";
}

bool canRun (Target target) noexcept
{
#if ORLENZA_X86_KERNELS
    const auto& features = lanes::processorFeatures();
    const bool avx2 = features.avx2 && features.fma;

    switch (target)
    {
        case Target::baseline:        return true;
        case Target::avx2:            return avx2;
        case Target::avx512:          return avx2 && features.avx512;
        case Target::avx512FullClock: return avx2 && features.avx512 && features.fullClock512;
    }
#endif
    return target == Target::baseline;
}

Target bestTarget() noexcept
{
    for (const auto target : { Target::avx512FullClock, Target::avx512, Target::avx2 })
        if (canRun (target))
            return target;

    return Target::baseline;
}

const Table& tableFor (Target target) noexcept
{
    static const std::array<Table, std::size (allTargets)> tables {
        makeTable (Target::baseline), makeTable (Target::avx2), makeTable (Target::avx512), makeTable (Target::avx512FullClock)
    };
    return tables[(size_t) target];
}

const Table& detail::chooseOnFirstUse() noexcept
{
    const Table* none = nullptr;
    activeTable.compare_exchange_strong (none, &tableFor (bestTarget()), std::memory_order_acq_rel);
    return *activeTable.load (std::memory_order_acquire);
}

void useTarget (Target target) noexcept
{
    if (canRun (target))
        detail::activeTable.store (&tableFor (target), std::memory_order_release);
}
} // namespace orlenza::kernels
