#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "Compiler.h"

/** Lane types and the few operations C++ has no word for, on either backend (Compiler.h), and
    the processor's features. */
ORLENZA_BEGIN_TARGET_NAMESPACE
namespace lanes
{
    template <typename To, typename From>
    inline To bitCast (const From& from) noexcept
    {
        static_assert (sizeof (To) == sizeof (From), "a bit cast keeps the size");
        To to;
        std::memcpy (&to, &from, sizeof (to));
        return to;
    }


    /** The signed integer of the same width: a comparison's lanes are all ones or all zeros of it. */
    template <typename T> struct MaskOf { using type = std::conditional_t<sizeof (T) == 8, int64_t, int32_t>; };

#if ORLENZA_NATIVE_LANES
    template <typename T, int n> struct NativeLanes;
 #define ORLENZA_NATIVE(T, n) template <> struct NativeLanes<T, n> { using type = T __attribute__ ((vector_size (n * sizeof (T)))); };
    ORLENZA_NATIVE (float, 4) ORLENZA_NATIVE (float, 8) ORLENZA_NATIVE (float, 16) ORLENZA_NATIVE (int32_t, 4) ORLENZA_NATIVE (int32_t, 8) ORLENZA_NATIVE (int32_t, 16)
    ORLENZA_NATIVE (uint32_t, 4) ORLENZA_NATIVE (uint32_t, 8) ORLENZA_NATIVE (double, 4) ORLENZA_NATIVE (double, 8) ORLENZA_NATIVE (int64_t, 4) ORLENZA_NATIVE (int64_t, 8)
    ORLENZA_NATIVE (float, 2) ORLENZA_NATIVE (int32_t, 2) ORLENZA_NATIVE (double, 2) ORLENZA_NATIVE (int64_t, 2)
 #undef ORLENZA_NATIVE

    /** n lanes of T: a compiler vector, whose casts between lane types of one size are bit casts. */
    template <typename T, int n> using Lanes = typename NativeLanes<T, n>::type;

    template <typename V> struct LaneInfo;
 #define ORLENZA_INFO(T, n) template <> struct LaneInfo<Lanes<T, n>> { using Scalar = T; static constexpr int count = n; };
    ORLENZA_INFO (float, 4) ORLENZA_INFO (float, 8) ORLENZA_INFO (float, 16) ORLENZA_INFO (int32_t, 4) ORLENZA_INFO (int32_t, 8) ORLENZA_INFO (int32_t, 16)
    ORLENZA_INFO (uint32_t, 4) ORLENZA_INFO (uint32_t, 8) ORLENZA_INFO (double, 4) ORLENZA_INFO (double, 8) ORLENZA_INFO (int64_t, 4) ORLENZA_INFO (int64_t, 8)
    ORLENZA_INFO (float, 2) ORLENZA_INFO (int32_t, 2) ORLENZA_INFO (double, 2) ORLENZA_INFO (int64_t, 2)
 #undef ORLENZA_INFO

    template <typename Mask, typename V>
    ORLENZA_INLINE V selectLanes (const Mask& condition, const V& a, const V& b) noexcept { return condition ? a : b; }

    template <typename To, typename From>
    ORLENZA_INLINE To convertLanesOf (const From& v) noexcept { return __builtin_convertvector (v, To); }

    /** A 4 x 4 transpose of four-lane vectors. */
    template <typename V>
    ORLENZA_INLINE void transpose4 (V& a, V& b, V& c, V& d) noexcept
    {
        const V t0 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
        const V t1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const V t2 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
        const V t3 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
        b = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
        c = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
        d = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
    }

    template <typename V>
    ORLENZA_INLINE V reversed4 (const V& v) noexcept { return __builtin_shufflevector (v, v, 3, 2, 1, 0); }

    template <typename V>
    ORLENZA_INLINE V reversed8 (const V& v) noexcept { return __builtin_shufflevector (v, v, 7, 6, 5, 4, 3, 2, 1, 0); }
#else
    /** n lanes of T as a plain struct: every operator works lane by lane, as the compiler
        vectors do, and an explicit conversion between lane types of one size is a bit cast. */
    template <typename T, int n>
    struct Lanes
    {
        T v[(size_t) n];

        // Trivial, as a compiler vector is: `Lanes x;` holds anything, `Lanes {}` zeros.
        Lanes() = default;

        template <typename... Values, typename = std::enable_if_t<sizeof... (Values) == (size_t) n && (n > 1)>>
        Lanes (Values... values) noexcept : v { static_cast<T> (values)... } {}

        template <typename U, typename = std::enable_if_t<sizeof (U) == sizeof (T) && ! std::is_same_v<U, T>>>
        explicit Lanes (const Lanes<U, n>& other) noexcept { std::memcpy (v, other.v, sizeof (v)); }

        template <typename I> T& operator[] (I i) noexcept { return v[i]; }
        template <typename I> const T& operator[] (I i) const noexcept { return v[i]; }
    };

    template <typename V> struct LaneInfo;
    template <typename T, int n> struct LaneInfo<Lanes<T, n>> { using Scalar = T; static constexpr int count = n; };

    template <typename V> struct IsPlainLanes { static constexpr bool value = false; };
    template <typename T, int n> struct IsPlainLanes<Lanes<T, n>> { static constexpr bool value = true; };

    template <typename T, int n, typename F>
    ORLENZA_INLINE auto eachLane (F&& f) noexcept
    {
        using R = decltype (f (0));
        Lanes<R, n> out;
        for (int i = 0; i < n; ++i)
            out.v[i] = f (i);
        return out;
    }

    template <typename T, typename S>
    using IfScalar = std::enable_if_t<std::is_arithmetic_v<S>, int>;

    // Integer lanes wrap around, as the compiler vectors' do.
    template <typename T, bool = std::is_integral_v<T>> struct WrappingOf { using type = T; };
    template <typename T> struct WrappingOf<T, true> { using type = std::make_unsigned_t<T>; };
    template <typename T> using Wrapping = typename WrappingOf<T>::type;
    template <typename T, typename S> ORLENZA_INLINE Wrapping<T> wrapping (S value) noexcept { return static_cast<Wrapping<T>> (static_cast<T> (value)); }

 #define ORLENZA_PLAIN_BINARY(op)                                                                              \
    template <typename T, int n>                                                                               \
    ORLENZA_INLINE Lanes<T, n> operator op (const Lanes<T, n>& a, const Lanes<T, n>& b) noexcept              \
    { return eachLane<T, n> ([&] (int i) { return static_cast<T> (wrapping<T> (a.v[i]) op wrapping<T> (b.v[i])); }); } \
    template <typename T, int n, typename S, IfScalar<T, S> = 0>                                              \
    ORLENZA_INLINE Lanes<T, n> operator op (const Lanes<T, n>& a, S b) noexcept                               \
    { return eachLane<T, n> ([&] (int i) { return static_cast<T> (wrapping<T> (a.v[i]) op wrapping<T> (b)); }); } \
    template <typename T, int n, typename S, IfScalar<T, S> = 0>                                              \
    ORLENZA_INLINE Lanes<T, n> operator op (S a, const Lanes<T, n>& b) noexcept                               \
    { return eachLane<T, n> ([&] (int i) { return static_cast<T> (wrapping<T> (a) op wrapping<T> (b.v[i])); }); } \
    template <typename T, int n, typename B>                                                                   \
    ORLENZA_INLINE Lanes<T, n>& operator op##= (Lanes<T, n>& a, const B& b) noexcept { return a = a op b; }

    ORLENZA_PLAIN_BINARY (+) ORLENZA_PLAIN_BINARY (-) ORLENZA_PLAIN_BINARY (*) ORLENZA_PLAIN_BINARY (/)
    ORLENZA_PLAIN_BINARY (&) ORLENZA_PLAIN_BINARY (|) ORLENZA_PLAIN_BINARY (^)
 #undef ORLENZA_PLAIN_BINARY

    // Shifts take a scalar count, as they do in the engine.
    template <typename T, int n>
    ORLENZA_INLINE Lanes<T, n> operator<< (const Lanes<T, n>& a, int count) noexcept
    {
        using U = std::make_unsigned_t<T>;
        return eachLane<T, n> ([&] (int i) { return static_cast<T> (static_cast<U> (a.v[i]) << count); });
    }
    template <typename T, int n>
    ORLENZA_INLINE Lanes<T, n> operator>> (const Lanes<T, n>& a, int count) noexcept
    {
        return eachLane<T, n> ([&] (int i) { return static_cast<T> (a.v[i] >> count); });
    }

 #define ORLENZA_PLAIN_COMPARE(op, compare)                                                                    \
    template <typename T, int n>                                                                               \
    ORLENZA_INLINE auto operator op (const Lanes<T, n>& a, const Lanes<T, n>& b) noexcept                     \
    { using M = typename MaskOf<T>::type; return eachLane<T, n> ([&] (int i) { return compare (a.v[i], b.v[i]) ? M (-1) : M (0); }); } \
    template <typename T, int n, typename S, IfScalar<T, S> = 0>                                              \
    ORLENZA_INLINE auto operator op (const Lanes<T, n>& a, S b) noexcept                                      \
    { using M = typename MaskOf<T>::type; return eachLane<T, n> ([&] (int i) { return compare (a.v[i], static_cast<T> (b)) ? M (-1) : M (0); }); } \
    template <typename T, int n, typename S, IfScalar<T, S> = 0>                                              \
    ORLENZA_INLINE auto operator op (S a, const Lanes<T, n>& b) noexcept                                      \
    { using M = typename MaskOf<T>::type; return eachLane<T, n> ([&] (int i) { return compare (static_cast<T> (a), b.v[i]) ? M (-1) : M (0); }); }

    // The standard function objects: the same comparisons, exact equality of floats included.
    ORLENZA_PLAIN_COMPARE (<, std::less<> {}) ORLENZA_PLAIN_COMPARE (>, std::greater<> {})
    ORLENZA_PLAIN_COMPARE (<=, std::less_equal<> {}) ORLENZA_PLAIN_COMPARE (>=, std::greater_equal<> {})
    ORLENZA_PLAIN_COMPARE (==, std::equal_to<> {}) ORLENZA_PLAIN_COMPARE (!=, std::not_equal_to<> {})
 #undef ORLENZA_PLAIN_COMPARE

    template <typename T, int n>
    ORLENZA_INLINE Lanes<T, n> operator- (const Lanes<T, n>& a) noexcept { return eachLane<T, n> ([&] (int i) { return static_cast<T> (-wrapping<T> (a.v[i])); }); }
    template <typename T, int n>
    ORLENZA_INLINE Lanes<T, n> operator~ (const Lanes<T, n>& a) noexcept { return eachLane<T, n> ([&] (int i) { return static_cast<T> (~a.v[i]); }); }

    template <typename Mask, typename T, int n>
    ORLENZA_INLINE Lanes<T, n> selectLanes (const Mask& condition, const Lanes<T, n>& a, const Lanes<T, n>& b) noexcept
    {
        return eachLane<T, n> ([&] (int i) { return condition.v[i] != 0 ? a.v[i] : b.v[i]; });
    }

    template <typename To, typename From>
    ORLENZA_INLINE To convertLanesOf (const From& v) noexcept
    {
        using S = typename LaneInfo<To>::Scalar;
        To out;
        for (int i = 0; i < LaneInfo<To>::count; ++i)
            out.v[i] = static_cast<S> (v.v[i]);
        return out;
    }

    template <typename V>
    ORLENZA_INLINE void transpose4 (V& a, V& b, V& c, V& d) noexcept
    {
        const V r0 { a[0], b[0], c[0], d[0] }, r1 { a[1], b[1], c[1], d[1] }, r2 { a[2], b[2], c[2], d[2] }, r3 { a[3], b[3], c[3], d[3] };
        a = r0; b = r1; c = r2; d = r3;
    }

    template <typename V>
    ORLENZA_INLINE V reversed4 (const V& v) noexcept { return V { v[3], v[2], v[1], v[0] }; }

    template <typename V>
    ORLENZA_INLINE V reversed8 (const V& v) noexcept { return V { v[7], v[6], v[5], v[4], v[3], v[2], v[1], v[0] }; }
#endif

    using Vec4 = Lanes<float, 4>;
    using Int4 = Lanes<int32_t, 4>;
    using UInt4 = Lanes<uint32_t, 4>;
    using Vec8 = Lanes<float, 8>;
    using Int8 = Lanes<int32_t, 8>;
    using Double4 = Lanes<double, 4>;
    using Int64x4 = Lanes<int64_t, 4>;

    /** Lanes first to first + 3 of eight. */
    template <int first, typename V>
    ORLENZA_INLINE Vec4 fourLanesAt (const V& v) noexcept
    {
        static_assert (first >= 0 && first + 4 <= LaneInfo<V>::count, "four lanes inside the vector");
#if ORLENZA_NATIVE_LANES
        return __builtin_shufflevector (v, v, first, first + 1, first + 2, first + 3);
#else
        return Vec4 { v[first], v[first + 1], v[first + 2], v[first + 3] };
#endif
    }

    /** Two vectors of four lanes side by side, a in the low lanes. */
    template <typename V>
    ORLENZA_INLINE auto joinLanes (const V& a, const V& b) noexcept
    {
        static_assert (LaneInfo<V>::count == 4, "four lanes");
#if ORLENZA_NATIVE_LANES
        return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7);
#else
        Lanes<typename LaneInfo<V>::Scalar, 8> out;
        for (int i = 0; i < 4; ++i)
        {
            out.v[i] = a.v[i];
            out.v[4 + i] = b.v[i];
        }
        return out;
#endif
    }

    /** y's lanes moved up by four, its top four dropped, with `in` in lanes 0 to 3: one step of a
        pipeline whose stages sit four lanes apart. */
    template <typename V>
    ORLENZA_INLINE V shiftUpFour (const V& y, const Vec4& in) noexcept
    {
        static_assert (LaneInfo<V>::count == 8, "eight lanes");
        return joinLanes (in, fourLanesAt<0> (y));
    }

    /** y's lanes moved up by four, with the top four lanes of `below` in lanes 0 to 3: the same
        step where the pipeline spans several vectors. */
    template <typename V>
    ORLENZA_INLINE V shiftUpFourFrom (const V& below, const V& y) noexcept
    {
        static_assert (LaneInfo<V>::count == 8, "eight lanes");
#if ORLENZA_NATIVE_LANES
        return __builtin_shufflevector (below, y, 4, 5, 6, 7, 8, 9, 10, 11);
#else
        return joinLanes (fourLanesAt<4> (below), fourLanesAt<0> (y));
#endif
    }

    /** One bit per lane of a mask whose lanes are all ones or all zeros, lane 0 lowest. */
    template <typename Mask>
    ORLENZA_INLINE unsigned laneBits (const Mask& mask) noexcept
    {
        unsigned bits = 0;
#if ORLENZA_NATIVE_LANES && ORLENZA_X86
        // Sign bits four lanes at a time: an instruction the baseline processor has.
        if constexpr (sizeof (typename LaneInfo<Mask>::Scalar) == 4)
        {
            for (size_t offset = 0; offset < sizeof (Mask); offset += sizeof (__m128))
            {
                __m128 part;
                std::memcpy (&part, reinterpret_cast<const char*> (&mask) + offset, sizeof (part));
                bits |= (unsigned) _mm_movemask_ps (part) << (offset / sizeof (float));
            }
            return bits;
        }
        else
        {
            for (size_t offset = 0; offset < sizeof (Mask); offset += sizeof (__m128d))
            {
                __m128d part;
                std::memcpy (&part, reinterpret_cast<const char*> (&mask) + offset, sizeof (part));
                bits |= (unsigned) _mm_movemask_pd (part) << (offset / sizeof (double));
            }
            return bits;
        }
#endif
        for (int i = 0; i < LaneInfo<Mask>::count; ++i)
            bits |= (mask[i] != 0 ? 1u : 0u) << i;

        return bits;
    }

    template <typename V> ORLENZA_INLINE V loadLanesFrom (const void* p) noexcept { V v; std::memcpy (&v, p, sizeof (v)); return v; }
    template <typename V> ORLENZA_INLINE void storeLanesTo (void* p, const V& v) noexcept { std::memcpy (p, &v, sizeof (v)); }

#if ORLENZA_X86_KERNELS
    /** Eight lanes limited as `x < lower ? lower : (upper < x ? upper : x)`, in two instructions:
        the minimum and maximum give their second operand where the comparison fails, so a NaN
        passes through, and where x < lower the inner choice has left x itself. Not forced
        inline: AVX2 roots that flatten their callees take it in. */
    ORLENZA_TARGET_AVX2 inline void limitEightLanes (Lanes<float, 8>& x, float lower, float upper) noexcept
    {
        const auto inner = _mm256_min_ps (_mm256_set1_ps (upper), (__m256) x);
        x = (Lanes<float, 8>) _mm256_max_ps (_mm256_set1_ps (lower), inner);
    }

    /** Eight floats to eight doubles and back in one instruction each, for AVX-512 loops: the
        compiler's own conversion goes half by half. Exact one way, rounded to nearest the other,
        as the conversions they stand for. */
    ORLENZA_TARGET_AVX512 inline void widenEightLanes (const Lanes<float, 8>& x, Lanes<double, 8>& wide) noexcept
    {
        wide = (Lanes<double, 8>) _mm512_cvtps_pd ((__m256) x);
    }

    ORLENZA_TARGET_AVX512 inline void narrowEightLanes (const Lanes<double, 8>& wide, Lanes<float, 8>& x) noexcept
    {
        x = (Lanes<float, 8>) _mm512_cvtpd_ps ((__m512d) wide);
    }

 #if ORLENZA_WIDE_LANES
    /** Sixteen lanes, one AVX-512 register: for loops built for processors that keep their clock
        with 512-bit arithmetic. */
    using Vec16 = Lanes<float, 16>;
    using Int16 = Lanes<int32_t, 16>;

    /** laneBits of sixteen lanes in one instruction. Not forced inline: the lane templates that
        ask are built for the baseline, and the AVX-512 roots that flatten them take it in. */
    ORLENZA_TARGET_AVX512 inline unsigned laneBits (const Int16& mask) noexcept
    {
        return (unsigned) _mm512_movepi32_mask ((__m512i) mask);
    }

 #endif
#endif

    /** Keeps the compiler from folding the value into the instruction that uses it: a choice
        between two products can otherwise become a product merged into the other under a mask,
        which waits for the other product first. The value and its bits are unchanged. */
    template <typename V>
    ORLENZA_INLINE void keepInRegister (V& value) noexcept
    {
#if ORLENZA_NATIVE_LANES && ORLENZA_X86
        __asm__ ("" : "+x" (value));
#elif ORLENZA_NATIVE_LANES && defined(__aarch64__)
        __asm__ ("" : "+w" (value));
#else
        (void) value;
#endif
    }

    /** What the processor offers beyond the baseline, asked once. */
    struct ProcessorFeatures
    {
        bool avx2 = false, fma = false;
        bool avx512 = false; // F, VL, DQ and BW, with the system saving their registers
        // 512-bit arithmetic without a deep drop of the clock: AMD's processors with AVX-512, and
        // Intel's from Ice Lake on (VBMI2 marks them); Skylake and Cascade Lake slow everything
        // after a stretch of 512-bit multiplies.
        bool fullClock512 = false;
    };

#if ORLENZA_X86_KERNELS && defined(_MSC_VER)
    /** Which register sets the system saves on a switch (XCR0); clang-cl declares the intrinsic for XSAVE code only. */
    __attribute__ ((target ("xsave"))) inline unsigned long long savedRegisterSets() noexcept { return _xgetbv (0); }
#endif

    inline ProcessorFeatures readProcessorFeatures() noexcept
    {
        ProcessorFeatures features;
#if ORLENZA_X86_KERNELS && defined(_MSC_VER)
        // clang-cl: the cpuid bits themselves (the compiler runtime behind __builtin_cpu_supports
        // is not linked there). Leaf 1: FMA, OSXSAVE, AVX, with the system saving the AVX registers; leaf 7: AVX2.
        int info[4];
        __cpuid (info, 0);
        const int highestLeaf = info[0];
        const bool amd = info[1] == 0x68747541 && info[3] == 0x69746e65 && info[2] == 0x444d4163;  // "AuthenticAMD"
        __cpuid (info, 1);
        const bool avx = (info[2] & (1 << 28)) != 0 && (info[2] & (1 << 27)) != 0 && (savedRegisterSets() & 0x6) == 0x6;
        features.fma = avx && (info[2] & (1 << 12)) != 0;

        if (highestLeaf >= 7)
        {
            __cpuidex (info, 7, 0);
            features.avx2 = avx && (info[1] & (1 << 5)) != 0;

            // F (16), DQ (17), BW (30), VL (31); the system saves mask and upper registers (XCR0 bits 5-7).
            constexpr unsigned avx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
            features.avx512 = avx && ((unsigned) info[1] & avx512Bits) == avx512Bits && (savedRegisterSets() & 0xe6) == 0xe6;
            const bool vbmi2 = (info[2] & (1 << 6)) != 0;
            features.fullClock512 = features.avx512 && (amd || vbmi2);
        }
#elif ORLENZA_X86_KERNELS
        __builtin_cpu_init();
        features.avx2 = __builtin_cpu_supports ("avx2");
        features.fma = __builtin_cpu_supports ("fma");
        features.avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                          && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
        features.fullClock512 = features.avx512 && (__builtin_cpu_is ("amd") || __builtin_cpu_supports ("avx512vbmi2"));
#endif
        // ORLENZA_MAX_TARGET=avx2 or =baseline runs this processor as one without AVX-512, or
        // without AVX2 and FMA too: for measuring and testing those builds here.
        if (const char* cap = std::getenv ("ORLENZA_MAX_TARGET"))
        {
            const std::string_view target (cap);
            if (target == "avx2" || target == "baseline")
                features.avx512 = features.fullClock512 = false;
            if (target == "baseline")
                features.avx2 = features.fma = false;
        }
        return features;
    }

    /** The processor's features, read once per process on first use (the kernel choices made
        during static initialisation ask first), whatever order those initialisers run in. */
    inline const ProcessorFeatures& processorFeatures() noexcept
    {
        static const ProcessorFeatures features = readProcessorFeatures();
        return features;
    }
} // namespace lanes
ORLENZA_END_TARGET_NAMESPACE
