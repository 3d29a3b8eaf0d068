#include "Kernels.h"

#include <array>

#include "BandKernels.h"
#include "Clip.h"
#include "Colours.h"
#include "Compressor.h"
#include "FilterBands.h"
#include "Maths.h"
#include "Routing.h"
#include "Width.h"

// Each kernel is generic code over its lanes, in the stage headers; here each target's build of
// it is one root function with that target's attribute, which flattens the generic code into
// itself. No multiply-add is fused where the code does not ask for one, so every build gives
// the same bits.
namespace orlenza::kernels
{
namespace
{
    using engine::BandLanes;
    using engine::BusSignals;
    using engine::CompressorBank;
    using engine::Routing;
    using engine::WidthStage;

#define ORLENZA_STAGE_KERNELS(suffix, attribute, Lanes, clipBuild)                                                  \
    attribute ORLENZA_FLATTEN ORLENZA_NOINLINE void route##suffix (const Routing& routing, const float* mid,          \
                                                                   const float* side, BusSignals& buses, int length) noexcept \
    {                                                                                                                \
        routing.route<Lanes> (mid, side, buses, length);                                                             \
    }                                                                                                                \
    attribute ORLENZA_FLATTEN ORLENZA_NOINLINE void compress##suffix (CompressorBank& bank, BusSignals& buses, int length) noexcept \
    {                                                                                                                \
        bank.process (buses, length);                                                                                \
    }                                                                                                                \
    attribute ORLENZA_FLATTEN ORLENZA_NOINLINE void width##suffix (WidthStage& stage, const BusSignals& buses, float share, \
                                                                   float* even, float* odd, int length) noexcept     \
    {                                                                                                                \
        stage.writeOutput<Lanes> (buses, share, even, odd, length);                                                  \
    }                                                                                                                \
    attribute ORLENZA_FLATTEN ORLENZA_NOINLINE void clipInput##suffix (float* x, int n, float gain) noexcept         \
    {                                                                                                                \
        clip::detail::inputRun<clipBuild> (x, n, gain);                                                              \
    }                                                                                                                \
    attribute ORLENZA_FLATTEN ORLENZA_NOINLINE void clipOutput##suffix (float* x, const float* wet, int n, float m, float gain) noexcept \
    {                                                                                                                \
        clip::detail::outputRun<clipBuild> (x, wet, n, m, gain);                                                     \
    }

    //==============================================================================
    // The baseline: four lanes.
    ORLENZA_STAGE_KERNELS (Baseline, , lanes::Vec4, clip::detail::Build::baseline)

    template <int colour>
    void colourBaseline (float* x, int n, float drive) noexcept
    {
        colours::shapeRuns<colour> (x, n, drive);
    }

    template <int count>
    void bandsBaseline (BandLanes* const* used, BusSignals& buses, int length) noexcept
    {
        bands::perSample<count> (used, buses, length);
    }

#if ORLENZA_X86_KERNELS
    //==============================================================================
    // AVX2: three-operand forms and blends instead of SSE's copies and masks; the double-precision
    // cubes of the clip take one instruction per four lanes instead of two. AVX-512 at 256 bits:
    // the same with twice the registers. AVX-512 at 512 bits: the clip's cubes, eight lanes to one
    // instruction. The routing and width stages eight samples at a time where eight-lane values
    // may pass between the lane templates (GCC); four otherwise.
 #if ORLENZA_WIDE_LANES
    using WideLanes = lanes::Vec8;
 #else
    using WideLanes = lanes::Vec4;
 #endif

    ORLENZA_STAGE_KERNELS (Avx2, ORLENZA_TARGET_AVX2, WideLanes, clip::detail::Build::avx2)
    ORLENZA_STAGE_KERNELS (Avx512, ORLENZA_TARGET_AVX512, WideLanes, clip::detail::Build::avx512)

#endif

    Table makeTable (Target target) noexcept
    {
        Table t {
            target,
            routeBaseline,
            { bandsBaseline<1>, bandsBaseline<2>, bandsBaseline<3>, bandsBaseline<4> },
            { colourBaseline<0>, colourBaseline<1>, colourBaseline<2>, colourBaseline<3>, colourBaseline<4> },
            compressBaseline,
            vmath::powRun,
            widthBaseline,
            clipInputBaseline,
            clipOutputBaseline,
        };

#if ORLENZA_X86_KERNELS
        // A wider target's code may only run, even to set it up, where the processor has it.
        if (target == Target::baseline || ! canRun (target))
            return t;

        const bool avx512 = target != Target::avx2;
        const bool fullClock = target == Target::avx512FullClock;

        t.route = avx512 ? routeAvx512 : routeAvx2;
        t.compress = avx512 ? compressAvx512 : compressAvx2;
        t.width = avx512 ? widthAvx512 : widthAvx2;

        // The 512-bit cubes only where 512-bit arithmetic keeps the clock.
        t.clipInput = fullClock ? clipInputAvx512 : clipInputAvx2;
        t.clipOutput = fullClock ? clipOutputAvx512 : clipOutputAvx2;

        if (vmath::detail::powBuild == vmath::detail::Build::fused)
            t.pow = fullClock ? vmath::detail::powRunPermutedAvx512 : (avx512 ? vmath::detail::powRunFusedAvx512 : vmath::detail::powRunFused);

        // The colour blocks and the bands come from the target units.
        const targets::MathsBuilds builds { (int) vmath::detail::tanhBuild, (int) vmath::detail::expm1Build,
                                            (int) vmath::detail::expBuild, (int) vmath::detail::sinBuild,
                                            (int) vmath::detail::powBuild };
        if (avx512)
            targets::fillFromAvx512 (t, builds, fullClock);
        else
            targets::fillFromAvx2 (t, builds);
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
    // Made on first use, after every static initialiser of the maths builds has run.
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
