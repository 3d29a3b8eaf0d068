#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Buses.h"
#include "VectorLanes.h"

/** The filtering loops of the band stage (FilterBank keeps the designs), generic over the lanes:
    built for the baseline in Kernels.cpp and for wider processors in the target units. The three
    buses run side by side in the lanes of a vector, and the arithmetic is the framework's
    transposed direct form II, step for step. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace bands
{
using engine::BandLanes;
using engine::BusSignals;
using engine::mBus;
using engine::lBus;
using engine::rBus;
using engine::numBuses;
using Vec4 = lanes::Vec4;
using Mask4 = lanes::Int4;

/** A band's coefficients and state in registers. */
struct BandRegisters
{
    Vec4 b0, b1, b2, a1, a2, s1, s2;

    static ORLENZA_INLINE BandRegisters of (const BandLanes& band) noexcept
    {
        using lanes::loadLanesFrom;
        return { loadLanesFrom<Vec4> (band.b0), loadLanesFrom<Vec4> (band.b1), loadLanesFrom<Vec4> (band.b2),
                 loadLanesFrom<Vec4> (band.a1), loadLanesFrom<Vec4> (band.a2), loadLanesFrom<Vec4> (band.s1),
                 loadLanesFrom<Vec4> (band.s2) };
    }

    ORLENZA_INLINE Vec4 process (Vec4 x) noexcept
    {
        const auto y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }
};

/** The band stage's lanes when the bands run staggered (bands::staggered below): band i of
    the run in lanes 4 i to 4 i + 3 (mid, left, right, unused) of a vector of eight lanes or of a
    pair of vectors, the low one first. Written once for every such lane type. */
namespace staggeredlanes
{
    using lanes::Vec4;
    using vec::Twin;

    template <typename V> struct Bands { static constexpr int count = lanes::LaneInfo<V>::count / 4; };
    template <typename V> struct Bands<Twin<V>> { static constexpr int count = 2 * Bands<V>::count; };

    /** The vector holding bands[0 .. Bands<V>::count - 1]. */
    template <typename V>
    ORLENZA_INLINE V fromBands (const Vec4* bands) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
        {
            using Half = decltype (V {}.lo);
            return { fromBands<Half> (bands), fromBands<Half> (bands + Bands<Half>::count) };
        }
        else if constexpr (Bands<V>::count == 1)
        {
            return bands[0];
        }
        else
        {
            return lanes::joinLanes (bands[0], bands[1]);
        }
    }

    /** The lanes of band `band`. */
    template <int band, typename V>
    ORLENZA_INLINE Vec4 bandOf (const V& v) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
        {
            constexpr int half = Bands<decltype (v.lo)>::count;
            if constexpr (band < half)
                return bandOf<band> (v.lo);
            else
                return bandOf<band - half> (v.hi);
        }
        else if constexpr (Bands<V>::count == 1)
        {
            return v;
        }
        else
        {
            return lanes::fourLanesAt<4 * band> (v);
        }
    }

    /** y's bands moved up by one, the top band of `below` (the vector before it) entering band 0. */
    template <typename V>
    ORLENZA_INLINE V shiftedFrom (const V& below, const V& y) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
            return { shiftedFrom (below.hi, y.lo), shiftedFrom (y.lo, y.hi) };
        else if constexpr (Bands<V>::count == 1)
            return below;
        else
            return lanes::shiftUpFourFrom (below, y);
    }

    /** One step along the bands: each band's lanes move to the next band's, `in` enters band 0. */
    template <typename V>
    ORLENZA_INLINE V shiftedIn (const V& y, const Vec4& in) noexcept
    {
        if constexpr (vec::IsTwin<V>::value)
            return { shiftedIn (y.lo, in), shiftedFrom (y.lo, y.hi) };
        else if constexpr (Bands<V>::count == 1)
            return in;
        else
            return lanes::shiftUpFour (y, in);
    }
} // namespace staggeredlanes

    inline constexpr float runawayLevel = 1.0e8f;

    /** Whether no lane of an output ran away: the test every sample takes. */
    ORLENZA_INLINE bool withinRunawayLevel (Vec4 x) noexcept
    {
        const auto magnitude = (Vec4) ((Mask4) x & 0x7fffffff);
        return vec::allLanes (magnitude <= vec::splat (runawayLevel));
    }

    /** The lanes of an output that ran away: not at most the runaway level (NaN included). */
    ORLENZA_INLINE Mask4 ranAwayLanes (Vec4 x) noexcept
    {
        const auto magnitude = (Vec4) ((Mask4) x & 0x7fffffff);
        return ~(magnitude <= vec::splat (runawayLevel));
    }

    /** The bands in use, in order, with their state in registers for the run: sample by
        sample through one band after the other. */
    template <int count>
    ORLENZA_INLINE void perSample (BandLanes* const* used, BusSignals& buses, int length) noexcept
    {
        BandRegisters local[(size_t) count];

        for (int i = 0; i < count; ++i)
            local[i] = BandRegisters::of (*used[i]);

        for (int k = 0; k < length; ++k)
        {
            auto x = Vec4 { buses[mBus][k], buses[lBus][k], buses[rBus][k], 0.0f };

            for (auto& band : local)
                x = band.process (x);

            // Coefficients that jump from sample to sample can drive even stable filters to
            // infinity; a bus whose bands ran away starts again from silence instead of
            // overflowing the stages behind it and turning every later sample into NaN.
            // No real signal comes near this level: the loudest settings stay below 1e7.
            const Mask4 ranAway = ranAwayLanes (x);

            if (vec::anyLanes (ranAway))
            {
                for (auto& band : local)
                {
                    band.s1 = vec::select (ranAway, Vec4 {}, band.s1);
                    band.s2 = vec::select (ranAway, Vec4 {}, band.s2);
                }

                x = vec::select (ranAway, Vec4 {}, x);
            }

            for (int bus = 0; bus < numBuses; ++bus)
                buses[bus][k] = x[bus];
        }

        for (int i = 0; i < count; ++i)
        {
            lanes::storeLanesTo (used[i]->s1, local[i].s1);
            lanes::storeLanesTo (used[i]->s2, local[i].s2);
        }
    }

    /** The same filtering with the bands staggered by a sample each: at step t band i filters
        sample t - i, the output band i - 1 gave one step before. So the bands are independent
        within a step and all run side by side in the lanes of one V (band i in lanes 4 i to
        4 i + 3), the only link between them a shift by four lanes. Every lane does the per-sample
        form's arithmetic in its order, so the results are the same bits; the run is count - 1
        steps longer, and in those first and last steps the lanes of bands without a sample keep
        their state. A step through four bands takes half the vector operations of a sample
        through them one after the other, and no band waits for another within it, so the
        recurrence of a band's state (add, multiply, subtract, add) comes close to setting the
        pace. */
    template <int count, typename V>
    ORLENZA_INLINE void staggered (BandLanes* const* used, BusSignals& buses, int length) noexcept
    {
        using namespace staggeredlanes;
        static constexpr size_t slots = (size_t) Bands<V>::count;
        static_assert (count >= 2 && (size_t) count <= slots, "a lane for every band in use");

        // Slots past the bands in use hold the identity with zero state, as a band off does.
        const auto pack = [used] (float (BandLanes::* field)[4], Vec4 spare) ORLENZA_INLINE_LAMBDA
        {
            Vec4 q[slots];
            for (size_t i = 0; i < slots; ++i)
                q[i] = i < (size_t) count ? lanes::loadLanesFrom<Vec4> (used[i]->*field) : spare;
            return fromBands<V> (q);
        };

        const V b0 = pack (&BandLanes::b0, vec::splat (1.0f)), b1 = pack (&BandLanes::b1, Vec4 {}),
                b2 = pack (&BandLanes::b2, Vec4 {}), a1 = pack (&BandLanes::a1, Vec4 {}), a2 = pack (&BandLanes::a2, Vec4 {});
        V s1 = pack (&BandLanes::s1, Vec4 {}), s2 = pack (&BandLanes::s2, Vec4 {});

        float* const mid = buses[mBus];
        float* const left = buses[lBus];
        float* const right = buses[rBus];

        // The buses' input at step t, zero past the run's end (where only lanes without a sample take it).
        const auto inputAt = [=] (int t) ORLENZA_INLINE_LAMBDA { return t < length ? Vec4 { mid[t], left[t], right[t], 0.0f } : Vec4 {}; };

        // Which lanes belong to a band from `first` to `last`, and which to a bus that ran away.
        using Mask = decltype (V {} == V {});
        static constexpr int32_t bandOfLane[] { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 };
        static constexpr int32_t busOfLane[] { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3 };
        static_assert (sizeof (Mask) <= sizeof (bandOfLane), "a band and bus for every lane");
        const auto bandIndex = lanes::loadLanesFrom<Mask> (bandOfLane);

        const auto bandLanes = [bandIndex] (int first, int last) ORLENZA_INLINE_LAMBDA
        {
            return (bandIndex >= first) & (bandIndex <= last);
        };

        const auto busLanes = [] (Mask4 which) ORLENZA_INLINE_LAMBDA
        {
            const auto busIndex = lanes::loadLanesFrom<Mask> (busOfLane);
            Mask any {};
            for (int bus = 0; bus < numBuses; ++bus)
                if (which[bus] != 0)
                    any = any | (busIndex == bus);
            return any;
        };

        // y holds each band's output of the last step; lanes without a sample there hold anything.
        V y {};

        const auto step = [&] (const Vec4& in) ORLENZA_INLINE_LAMBDA
        {
            const V x = shiftedIn (y, in);
            y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
        };

        const auto stepOnly = [&] (const Vec4& in, const Mask& active) ORLENZA_INLINE_LAMBDA
        {
            const V x = shiftedIn (y, in);
            y = (b0 * x) + s1;
            s1 = vec::select (active, (b1 * x) - (a1 * y) + s2, s1);
            s2 = vec::select (active, (b2 * x) - (a2 * y), s2);
        };

        // Band i has a sample at step t when 0 <= t - i < length.
        const auto edgeStep = [&] (int t) ORLENZA_INLINE_LAMBDA
        {
            stepOnly (inputAt (t), bandLanes (std::max (0, t - length + 1), std::min (t, count - 1)));
        };

        // Sample k of the last band ran away on some buses at step t. Per sample, those buses'
        // bands would all start again from zero after sample k; the earlier bands here have
        // already filtered up to count - 1 samples past k, so those are filtered again from zero
        // state, from the input still in place ahead of the outputs.
        const auto startAgainAfter = [&] (int t, int k, Mask4 ranAway) ORLENZA_INLINE_LAMBDA
        {
            const Mask again = busLanes (ranAway);
            s1 = vec::select (again, V {}, s1);
            s2 = vec::select (again, V {}, s2);

            const V ahead = y;

            for (int u = k + 1; u <= t; ++u)
                stepOnly (inputAt (u), again & bandLanes (std::max (0, u - length + 1), u - k - 1));

            y = vec::select (again, y, ahead);
        };

        const auto output = [&] (int t) ORLENZA_INLINE_LAMBDA
        {
            const int k = t - (count - 1);
            auto out = bandOf<count - 1> (y);

            if (! withinRunawayLevel (out))
            {
                const Mask4 ranAway = ranAwayLanes (out);
                startAgainAfter (t, k, ranAway);
                out = vec::select (ranAway, Vec4 {}, out);
            }

            mid[k] = out[0];
            left[k] = out[1];
            right[k] = out[2];
        };

        const int steps = length + count - 1;
        int t = 0;

        for (; t < count - 1; ++t)
            edgeStep (t);

        for (; t < length; ++t)
        {
            step (inputAt (t));
            output (t);
        }

        for (; t < steps; ++t)
        {
            edgeStep (t);
            output (t);
        }

        alignas (64) Vec4 state[2][slots];
        std::memcpy (state[0], &s1, sizeof (s1));
        std::memcpy (state[1], &s2, sizeof (s2));

        for (size_t i = 0; i < (size_t) count; ++i)
        {
            lanes::storeLanesTo (used[i]->s1, state[0][i]);
            lanes::storeLanesTo (used[i]->s2, state[1][i]);
        }
    }
} // namespace bands
ORLENZA_END_TARGET_NAMESPACE
