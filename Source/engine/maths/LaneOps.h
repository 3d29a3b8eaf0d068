#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../platform/Lanes.h"

/** Doubles to a register on the processor the code is built for: a unit built for a wider one
    says so before it includes this (engine/targets/). Double work goes in vectors no wider, as
    a compiler splits comparisons of wider vectors into one scalar comparison per lane. */
#ifndef ORLENZA_NATIVE_DOUBLE_LANES
 #define ORLENZA_NATIVE_DOUBLE_LANES 2
#endif

/** The few lane operations the engine's own maths needs, for a plain float or double and for the
    lane types of platform/Lanes.h alike, so that every function is written once. Only IEEE
    arithmetic, comparisons, bit views and conversions: the same bits on every backend. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace maths
{
    template <typename V, bool = std::is_arithmetic_v<V>>
    struct LaneTypes
    {
        using Scalar = V;
        static constexpr int count = 1;
        using Int = typename lanes::MaskOf<V>::type;
    };

    template <typename V>
    struct LaneTypes<V, false>
    {
        using Scalar = typename lanes::LaneInfo<V>::Scalar;
        static constexpr int count = lanes::LaneInfo<V>::count;
        using Int = lanes::Lanes<typename lanes::MaskOf<Scalar>::type, count>;
    };

    /** Integer lanes of the same width: bit views and comparison masks. */
    template <typename V> using IntOf = typename LaneTypes<V>::Int;
    template <typename V> using ScalarOf = typename LaneTypes<V>::Scalar;
    template <typename V> inline constexpr bool isScalar = std::is_arithmetic_v<V>;

    /** c in every lane; c - 0 would lose the sign of -0. */
    template <typename V>
    ORLENZA_INLINE V splat (ScalarOf<V> c) noexcept
    {
        if constexpr (isScalar<V>)
            return c;
        else
        {
            V v {};
            for (int i = 0; i < LaneTypes<V>::count; ++i)
                v[i] = c;
            return v;
        }
    }

    template <typename V>
    ORLENZA_INLINE IntOf<V> bitsOf (const V& v) noexcept
    {
        if constexpr (isScalar<V>)
            return lanes::bitCast<IntOf<V>> (v);
        else
            return (IntOf<V>) v;
    }

    template <typename V>
    ORLENZA_INLINE V fromBits (const IntOf<V>& i) noexcept
    {
        if constexpr (isScalar<V>)
            return lanes::bitCast<V> (i);
        else
            return (V) i;
    }

    /** condition ? a : b, lane by lane; a mask lane is all ones or all zeros. */
    template <typename Mask, typename V>
    ORLENZA_INLINE V select (const Mask& condition, const V& a, const V& b) noexcept
    {
        if constexpr (isScalar<V>)
            return condition ? a : b;
        else
            return lanes::selectLanes (condition, a, b);
    }

    /** Each lane converted as a cast converts it: floats to integers truncate, so only for
        values in the integer's range. */
    template <typename To, typename From>
    ORLENZA_INLINE To convert (const From& v) noexcept
    {
        if constexpr (isScalar<From>)
            return static_cast<To> (v);
        else
            return lanes::convertLanesOf<To> (v);
    }

    /** A left shift that wraps, negative values included, as the lanes' own does. */
    template <typename Int>
    ORLENZA_INLINE Int shiftLeft (const Int& i, int count) noexcept
    {
        if constexpr (isScalar<Int>)
            return static_cast<Int> (static_cast<std::make_unsigned_t<Int>> (i) << count);
        else
            return i << count;
    }

    template <typename V>
    ORLENZA_INLINE V absOf (const V& v) noexcept
    {
        using S = ScalarOf<V>;
        constexpr auto magnitude = (typename lanes::MaskOf<S>::type) (~(std::make_unsigned_t<typename lanes::MaskOf<S>::type>) 0 >> 1);
        return fromBits<V> (bitsOf (v) & magnitude);
    }

    /** The sign bit of every lane, the rest cleared. */
    template <typename V>
    ORLENZA_INLINE IntOf<V> signBitsOf (const V& v) noexcept
    {
        using I = typename lanes::MaskOf<ScalarOf<V>>::type;
        return bitsOf (v) & (I) ((std::make_unsigned_t<I>) 1 << (sizeof (I) * 8 - 1));
    }

    /** y, with any NaN made the one quiet NaN every processor agrees on: an operation's own NaN
        differs between processors (its sign) and with the order of the operands. */
    template <typename V, typename = std::enable_if_t<std::is_same_v<ScalarOf<V>, float>>>
    ORLENZA_INLINE V withOneNaN (const V& y) noexcept
    {
        return select ((bitsOf (y) & 0x7fffffff) > 0x7f800000, fromBits<V> (splat<IntOf<V>> (0x7fc00000)), y);
    }

    /** f in double precision: each float lane widened (exactly), f's result rounded back once,
        in halves down to the doubles of one register. */
    template <typename V, typename F>
    ORLENZA_INLINE V viaDoubles (const V& a, const V& b, F&& f) noexcept
    {
        if constexpr (isScalar<V>)
            return static_cast<float> (f (static_cast<double> (a), static_cast<double> (b)));
        else
        {
            constexpr int n = LaneTypes<V>::count;

            if constexpr (n <= ORLENZA_NATIVE_DOUBLE_LANES)
            {
                using D = lanes::Lanes<double, n>;
                return convert<V> (f (convert<D> (a), convert<D> (b)));
            }
            else
            {
                using Half = lanes::Lanes<float, n / 2>;
                Half a0, a1, b0, b1;
                std::memcpy (&a0, &a, sizeof (Half));
                std::memcpy (&a1, reinterpret_cast<const char*> (&a) + sizeof (Half), sizeof (Half));
                std::memcpy (&b0, &b, sizeof (Half));
                std::memcpy (&b1, reinterpret_cast<const char*> (&b) + sizeof (Half), sizeof (Half));
                const Half y0 = viaDoubles (a0, b0, f), y1 = viaDoubles (a1, b1, f);
                V y;
                std::memcpy (&y, &y0, sizeof (Half));
                std::memcpy (reinterpret_cast<char*> (&y) + sizeof (Half), &y1, sizeof (Half));
                return y;
            }
        }
    }

    template <typename V, typename F>
    ORLENZA_INLINE V viaDoubles (const V& a, F&& f) noexcept
    {
        return viaDoubles (a, a, [&f] (const auto& x, const auto&) { return f (x); });
    }
} // namespace maths
ORLENZA_END_TARGET_NAMESPACE
