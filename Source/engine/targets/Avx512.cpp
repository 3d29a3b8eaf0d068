// The AVX-512 target: the colour curves and the lane code under them compiled once more, every
// function with AVX-512 (F, VL, DQ, BW), AVX2 and FMA, in the namespace orlenza::avx512. The
// dispatch (Kernels.cpp) calls in here only on processors that have them.
#define ORLENZA_TARGET_NAMESPACE avx512
#include "TargetUnit.h"

#if ORLENZA_X86_KERNELS
ORLENZA_BEGIN_TARGET_REGION (ORLENZA_FEATURES_AVX512)
#include "../Colours.h"

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace colours
{
    /** The AVX2 blocks' lanes with twice the registers, so far fewer values spill to memory, and
        no 512-bit arithmetic, which slows some processors for what follows. */
    template <int colour>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void wideBlock (float* x, int n, float drive) noexcept
    {
        using namespace lanewise;
        shapeRuns<colour, PairOfPairs8, Pair8, Vec8> (x, n, drive);
    }

    /** Sixteen lanes to a register, where 512-bit arithmetic keeps the clock. Amp and Destroy,
        whose chains of tanh, exp and sin are longest from start to end, gain from four
        independent registers at a time; the others lose to the spills. */
    template <int colour>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void sixteenBlock (float* x, int n, float drive) noexcept
    {
        using namespace lanewise;

        if constexpr (colour == 3 || colour == 4)
            shapeRuns<colour, Quad16, Pair16, Vec16, Vec8> (x, n, drive);
        else
            shapeRuns<colour, Pair16, Vec16, Vec8> (x, n, drive);
    }
} // namespace colours
ORLENZA_END_TARGET_NAMESPACE
ORLENZA_END_TARGET_REGION

void orlenza::kernels::targets::coloursAvx512 (const MathsBuilds& builds, bool sixteenLanes, ColourBlock (&blocks)[5]) noexcept
{
    avx512::vmath::detail::adoptBuilds (builds.tanh, builds.expm1, builds.exp, builds.sin, builds.pow);
    using namespace avx512::colours;
    const ColourBlock eight[] { wideBlock<0>, wideBlock<1>, wideBlock<2>, wideBlock<3>, wideBlock<4> };
    const ColourBlock sixteen[] { sixteenBlock<0>, sixteenBlock<1>, sixteenBlock<2>, sixteenBlock<3>, sixteenBlock<4> };
    const auto& chosen = sixteenLanes ? sixteen : eight;
    std::copy (std::begin (chosen), std::end (chosen), blocks);
}
#endif
