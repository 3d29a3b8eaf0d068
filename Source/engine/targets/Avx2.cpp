// The AVX2 and FMA target: every kernel of the engine and the lane code under them compiled once
// more, every function with AVX2 and FMA, in the namespace orlenza::avx2. The
// dispatch (Kernels.cpp) calls in here only on processors that have both.
#define ORLENZA_TARGET_NAMESPACE avx2
#define ORLENZA_NATIVE_DOUBLE_LANES 4
#include "TargetUnit.h"

#if ORLENZA_X86_KERNELS
ORLENZA_BEGIN_TARGET_REGION (ORLENZA_FEATURES_AVX2)
#include "UnitKernels.h"

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace unit
{
    void fillTable (kernels::Table& table) noexcept
    {
        using namespace colours::lanewise;

        // 32, 16 and 8 lanes as pairs of eight-lane registers.
        fill (table, [&table] { putColourBlocks<PairOfPairs8, Pair8, Vec8> (table); });

        // The double-precision cubes one instruction per four lanes instead of two.
        putClips<clip::detail::Build::avx2> (table);
        table.pow = powRun<lanes::Vec8>;
    }
} // namespace unit
ORLENZA_END_TARGET_NAMESPACE
ORLENZA_END_TARGET_REGION

void orlenza::kernels::targets::fillFromAvx2 (Table& table) noexcept
{
    avx2::unit::fillTable (table);
}
#endif
