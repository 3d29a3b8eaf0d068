// The AVX2 and FMA target: the colour curves and the lane code under them compiled once more,
// every function with AVX2 and FMA, in the namespace orlenza::avx2. The dispatch (Kernels.cpp)
// calls in here only on processors that have both.
#define ORLENZA_TARGET_NAMESPACE avx2
#include "TargetUnit.h"

#if ORLENZA_X86_KERNELS
ORLENZA_BEGIN_TARGET_REGION (ORLENZA_FEATURES_AVX2)
#include "../Colours.h"

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace colours
{
    /** 32, 16 and 8 lanes as pairs of eight-lane registers, then fours. */
    template <int colour>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void wideBlock (float* x, int n, float drive) noexcept
    {
        using namespace lanewise;
        shapeRuns<colour, PairOfPairs8, Pair8, Vec8> (x, n, drive);
    }
} // namespace colours
ORLENZA_END_TARGET_NAMESPACE
ORLENZA_END_TARGET_REGION

void orlenza::kernels::targets::coloursAvx2 (const MathsBuilds& builds, ColourBlock (&blocks)[5]) noexcept
{
    avx2::vmath::detail::adoptBuilds (builds.tanh, builds.expm1, builds.exp, builds.sin, builds.pow);
    using namespace avx2::colours;
    const ColourBlock wide[] { wideBlock<0>, wideBlock<1>, wideBlock<2>, wideBlock<3>, wideBlock<4> };
    std::copy (std::begin (wide), std::end (wide), blocks);
}
#endif
