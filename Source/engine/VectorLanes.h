/*
 * Lane helpers the kernels share, for one vector or for a Twin, a pair of vectors that every
 * operation applies to half by half. LanesOf names the integer mask type of a float lane type, and
 * for a pair it is a pair of masks; IsTwin lets select split a pair at compile time. One macro
 * forwards every arithmetic, bitwise, shift and comparison operator to both halves, so code
 * written for V also builds for Twin<V>. anyLanes and allLanes reduce a mask to one bool through
 * lanes::laneBits.
 */
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/Lanes.h"

/** Lane tools the kernels share, for the lane types of platform/Lanes.h and for pairs of them
    (Twin): a pair gives the processor two independent chains side by side. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace vec
{
    using lanes::Vec4;
    using lanes::Int4;
    using lanes::Vec8;
    using lanes::Int8;

    // Only declared: a lane type without a specialisation below fails to compile wherever its mask
    // type is asked for.
    template <typename V> struct LanesOf;
    template <> struct LanesOf<Vec4> { using Int = Int4; };
    template <> struct LanesOf<Vec8> { using Int = Int8; };
#if ORLENZA_WIDE_LANES
    template <> struct LanesOf<lanes::Vec16> { using Int = lanes::Int16; };
#endif
    // Declared ahead so that the specialisation on the next line can name it.
    template <typename V> struct Twin;
    template <typename V> struct LanesOf<Twin<V>> { using Int = Twin<typename LanesOf<V>::Int>; };

    /** Two vectors that every operation treats alike, one after the other. */
    template <typename V>
    struct Twin
    {
        V lo {}, hi {};

        Twin() = default;
        ORLENZA_INLINE Twin (const V& low, const V& high) noexcept : lo (low), hi (high) {}

        /** The same bits seen as another lane type, as a cast between vectors does. */
        template <typename U>
        explicit Twin (const Twin<U>& other) noexcept : lo ((V) other.lo), hi ((V) other.hi) {}
    };

    template <typename V> struct IsTwin { static constexpr bool value = false; };
    template <typename V> struct IsTwin<Twin<V>> { static constexpr bool value = true; };

// Each operator gets three overloads: pair with pair, pair with a scalar, and scalar with a pair;
// the enable_if keeps the scalar forms to arithmetic types. The result's lane type comes from
// decltype of the operation on one half, so comparing two Twin<Vec4> gives a pair of whatever the
// lane comparison returns.
#define ORLENZA_TWIN_BINARY(op)                                                                                \
    template <typename V>                                                                                     \
    ORLENZA_INLINE auto operator op (const Twin<V>& a, const Twin<V>& b) noexcept                             \
    {                                                                                                         \
        return Twin<decltype (a.lo op b.lo)> { a.lo op b.lo, a.hi op b.hi };                                  \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    ORLENZA_INLINE auto operator op (const Twin<V>& a, S b) noexcept                                          \
    {                                                                                                         \
        return Twin<decltype (a.lo op b)> { a.lo op b, a.hi op b };                                           \
    }                                                                                                         \
    template <typename V, typename S, typename = std::enable_if_t<std::is_arithmetic_v<S>>>                   \
    ORLENZA_INLINE auto operator op (S a, const Twin<V>& b) noexcept                                          \
    {                                                                                                         \
        return Twin<decltype (a op b.lo)> { a op b.lo, a op b.hi };                                           \
    }

    ORLENZA_TWIN_BINARY (+) ORLENZA_TWIN_BINARY (-) ORLENZA_TWIN_BINARY (*) ORLENZA_TWIN_BINARY (/)
    ORLENZA_TWIN_BINARY (&) ORLENZA_TWIN_BINARY (|) ORLENZA_TWIN_BINARY (^)
    ORLENZA_TWIN_BINARY (<<) ORLENZA_TWIN_BINARY (>>)
    ORLENZA_TWIN_BINARY (<) ORLENZA_TWIN_BINARY (>) ORLENZA_TWIN_BINARY (<=) ORLENZA_TWIN_BINARY (>=)
    ORLENZA_TWIN_BINARY (==) ORLENZA_TWIN_BINARY (!=)
#undef ORLENZA_TWIN_BINARY

    template <typename V>
    ORLENZA_INLINE Twin<V> operator- (const Twin<V>& a) noexcept { return { -a.lo, -a.hi }; }
    template <typename V>
    ORLENZA_INLINE Twin<V> operator~ (const Twin<V>& a) noexcept { return { ~a.lo, ~a.hi }; }

    inline Vec4 splat (float v) noexcept { return Vec4 { v, v, v, v }; }

    /** condition ? a : b lane by lane, for vectors and for pairs of them. */
    template <typename Mask, typename V>
    ORLENZA_INLINE V select (const Mask& condition, const V& a, const V& b) noexcept
    {
        // With a pair, the condition must be a pair too, and each half is chosen by its own half
        // of the mask.
        if constexpr (IsTwin<V>::value)
            return { select (condition.lo, a.lo, b.lo), select (condition.hi, a.hi, b.hi) };
        else
            return lanes::selectLanes (condition, a, b);
    }

    template <typename Int>
    ORLENZA_INLINE bool anyLanes (const Int& mask) noexcept { return lanes::laneBits (mask) != 0; }

    // laneBits gives one bit per lane, and the lane count is the size over four bytes. For Int4,
    // 16 / 4 = 4 lanes, so all lanes set means 0b1111 = 15; for Int8 it is 255.
    template <typename Int>
    ORLENZA_INLINE bool allLanes (const Int& mask) noexcept
    {
        return lanes::laneBits (mask) == (1u << (sizeof (Int) / sizeof (int32_t))) - 1u;
    }

    // Both halves tested without a branch between them.
    template <typename V>
    ORLENZA_INLINE bool anyLanes (const Twin<V>& mask) noexcept { return (anyLanes (mask.lo) ? 1 : 0) | (anyLanes (mask.hi) ? 1 : 0); }

    // For Twin<Int4> both halves must read 15; a mask true in only the low half gives 1 & 0 = 0.
    template <typename V>
    ORLENZA_INLINE bool allLanes (const Twin<V>& mask) noexcept { return (allLanes (mask.lo) ? 1 : 0) & (allLanes (mask.hi) ? 1 : 0); }
} // namespace vec
ORLENZA_END_TARGET_NAMESPACE
