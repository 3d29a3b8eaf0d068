// The kernels every target unit builds, included once inside each unit's region, so that every
// function here and in the headers below is built for that unit's processor.

#include "../BandKernels.h"
#include "../Clip.h"
#include "../Colours.h"
#include "../StageKernels.h"

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace unit
{
    /** A colour block: runs of each lane width in turn, widest first, then fours. */
    template <int colour, typename... Widths>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void colourBlock (float* x, int n, float drive) noexcept
    {
        colours::shapeRuns<colour, Widths...> (x, n, drive);
    }

    /** Every colour's block with the same lane widths. */
    template <typename... Widths>
    void putColourBlocks (kernels::Table& table) noexcept
    {
        table.colours[0] = colourBlock<0, Widths...>;
        table.colours[1] = colourBlock<1, Widths...>;
        table.colours[2] = colourBlock<2, Widths...>;
        table.colours[3] = colourBlock<3, Widths...>;
        table.colours[4] = colourBlock<4, Widths...>;
    }

    /** Two bands to an eight-lane register, three or four bands in two. */
    template <int count>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void staggeredBands (engine::BandLanes* const* used, engine::BusSignals& buses, int length) noexcept
    {
        if constexpr (count == 2)
            bands::staggered<2, lanes::Vec8> (used, buses, length);
        else
            bands::staggered<count, vec::Twin<lanes::Vec8>> (used, buses, length);
    }

    /** A run through the strips, eight samples at a time where they go in lanes, and the
        compressors alone. */
    ORLENZA_FLATTEN ORLENZA_NOINLINE void stagesRun (engine::RunStages& s, const float* mid, const float* side,
                                                     float* even, float* odd, int length) noexcept
    {
        stages::run<lanes::Vec8> (s, mid, side, even, odd, length);
    }

    ORLENZA_FLATTEN ORLENZA_NOINLINE void compressRun (engine::CompressorBank& bank, engine::BusSignals& buses, int length) noexcept
    {
        compression::process (bank, buses, length);
    }

    /** The clip stages with a build's instructions for the cubes and the limits. */
    template <clip::detail::Build build>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void clipInputRun (float* x, int n, float gain) noexcept
    {
        clip::detail::inputRun<build> (x, n, gain);
    }

    template <clip::detail::Build build>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void clipOutputRun (float* x, const float* wet, int n, float m, float gain) noexcept
    {
        clip::detail::outputRun<build> (x, wet, n, m, gain);
    }

    template <clip::detail::Build build>
    void putClips (kernels::Table& table) noexcept
    {
        table.clipInput = clipInputRun<build>;
        table.clipOutput = clipOutputRun<build>;
    }

    /** pow (base[k], exponent) for k below n, a multiple of four, the lanes of V at a time. */
    template <typename V>
    ORLENZA_FLATTEN ORLENZA_NOINLINE void powRun (const float* base, float exponent, float* out, int n) noexcept
    {
        compression::powRun<V> (base, exponent, out, n);
    }

    /** The stages over a run, the bands and the colour blocks. One band has nothing to stagger
        and keeps the baseline loop, which measured as fast or faster. */
    template <typename PutColours>
    void fill (kernels::Table& table, PutColours&& putColours) noexcept
    {
        table.stages = stagesRun;
        table.compress = compressRun;

        table.bands[1] = staggeredBands<2>;
        table.bands[2] = staggeredBands<3>;
        table.bands[3] = staggeredBands<4>;

        putColours();
    }
} // namespace unit
ORLENZA_END_TARGET_NAMESPACE
