// The AVX-512 target: every kernel of the engine and the lane code under them compiled once more,
// every function with AVX-512 (F, VL, DQ, BW), AVX2 and FMA, in the namespace orlenza::avx512. The
// dispatch (Kernels.cpp) calls in here only on processors that have them.
#define ORLENZA_TARGET_NAMESPACE avx512
#define ORLENZA_NATIVE_DOUBLE_LANES 8
#include "TargetUnit.h"

#if ORLENZA_X86_KERNELS
ORLENZA_BEGIN_TARGET_REGION (ORLENZA_FEATURES_AVX512)
#include "UnitKernels.h"

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace unit
{
    void fillTable (kernels::Table& table, bool fullClock) noexcept
    {
        using namespace colours::lanewise;

        fill (table, [&table, fullClock]
        {
            // The AVX2 blocks' lanes with twice the registers, so far fewer values spill to
            // memory, and no 512-bit arithmetic, which slows some processors for what follows.
            if (! fullClock)
                return putColourBlocks<PairOfPairs8, Pair8, Vec8> (table);

            // Sixteen lanes to a register where 512-bit arithmetic keeps the clock. Amp and
            // Destroy, whose chains of tanh, exp and sin are longest from start to end, gain from
            // four independent registers at a time; the others lose to the spills.
            putColourBlocks<Pair16, Vec16, Vec8> (table);
            table.colours[3] = colourBlock<3, Quad16, Pair16, Vec16, Vec8>;
            table.colours[4] = colourBlock<4, Quad16, Pair16, Vec16, Vec8>;
        });

        // The clip's cubes eight lanes to one instruction and the pow loop sixteen lanes at a time,
        // only where 512-bit arithmetic keeps the clock; elsewhere the AVX2 unit's clip stays
        // (Kernels.cpp puts it in first).
        if (fullClock)
        {
            putClips<clip::detail::Build::avx512> (table);
            table.pow = powRun<lanes::Vec16>;
        }
    }
} // namespace unit
ORLENZA_END_TARGET_NAMESPACE
ORLENZA_END_TARGET_REGION

void orlenza::kernels::targets::fillFromAvx512 (Table& table, bool fullClock) noexcept
{
    avx512::unit::fillTable (table, fullClock);
}
#endif
