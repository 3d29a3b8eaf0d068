#pragma once

/** The one place for compiler- and processor-specific code: lane types, the few operations C++
    has no word for (bit casts between lane types, conversions, selects, shuffles, lane masks),
    function attributes and the processor's features. Everything else in the engine is written
    once against these names.

    Two backends:
    - native: the vector extensions of GCC and Clang (Apple Clang and clang-cl included);
    - plain: a C++ struct of lanes with the same operators, for compilers without them (MSVC),
      forced with ORLENZA_PLAIN_LANES=1 to test it anywhere.
    Both do the same operations lane by lane in the same order and precision, so results are
    the same bits. Multiply-adds are never contracted: the build switches contraction off. */

#if defined(ORLENZA_PLAIN_LANES) && ORLENZA_PLAIN_LANES
 #define ORLENZA_NATIVE_LANES 0
#elif defined(__GNUC__) || defined(__clang__)
 #define ORLENZA_NATIVE_LANES 1
#else
 #define ORLENZA_NATIVE_LANES 0
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
 #define ORLENZA_X86 1
#else
 #define ORLENZA_X86 0
#endif

/** Builds for AVX2 and FMA, and for AVX-512 (32 vector registers, mask registers; the same
    operations), beside the baseline, chosen at start-up: x86 with the native lanes. */
#if ORLENZA_NATIVE_LANES && ORLENZA_X86
 #define ORLENZA_X86_KERNELS 1
 #include <immintrin.h>
 #if defined(_MSC_VER)
  #include <intrin.h>
 #endif
 #define ORLENZA_TARGET_AVX2 __attribute__ ((target ("avx2")))
 #define ORLENZA_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")))
 // A region of a target unit whose every function is built for a processor (engine/targets/).
 #define ORLENZA_FEATURES_AVX2 "avx2,fma"
 #define ORLENZA_FEATURES_AVX512 "avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"
 #define ORLENZA_PRAGMA(...) _Pragma (#__VA_ARGS__)
 #if defined(__clang__)
  #define ORLENZA_BEGIN_TARGET_REGION(features) ORLENZA_PRAGMA (clang attribute push (__attribute__ ((target (features))), apply_to = function))
  #define ORLENZA_END_TARGET_REGION ORLENZA_PRAGMA (clang attribute pop)
 #else
  #define ORLENZA_BEGIN_TARGET_REGION(features) ORLENZA_PRAGMA (GCC push_options) ORLENZA_PRAGMA (GCC target (features))
  #define ORLENZA_END_TARGET_REGION ORLENZA_PRAGMA (GCC pop_options)
 #endif
#else
 #define ORLENZA_X86_KERNELS 0
#endif

#if ORLENZA_NATIVE_LANES
 #define ORLENZA_INLINE __attribute__ ((always_inline)) inline
 #define ORLENZA_NOINLINE __attribute__ ((noinline))
 #define ORLENZA_FLATTEN __attribute__ ((flatten))
 #define ORLENZA_INLINE_LAMBDA __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define ORLENZA_INLINE __forceinline
 #define ORLENZA_NOINLINE __declspec (noinline)
 #define ORLENZA_FLATTEN
 #define ORLENZA_INLINE_LAMBDA
#else
 #define ORLENZA_INLINE inline
 #define ORLENZA_NOINLINE
 #define ORLENZA_FLATTEN
 #define ORLENZA_INLINE_LAMBDA
#endif

/** The processor target this translation unit builds the lane code for. Every engine header
    whose code runs on lanes puts it in an inline namespace named after the target: the baseline
    everywhere, and in the units of engine/targets/ a wider processor's, compiled there once
    with that processor's instructions. So each target's kernels are distinct functions, and
    none of them can stand in for another's at link time. */
#ifndef ORLENZA_TARGET_NAMESPACE
 #define ORLENZA_TARGET_NAMESPACE baseline
 #define ORLENZA_TARGET_UNIT 0
#else
 #define ORLENZA_TARGET_UNIT 1
#endif
#define ORLENZA_BEGIN_TARGET_NAMESPACE namespace orlenza { inline namespace ORLENZA_TARGET_NAMESPACE {
#define ORLENZA_END_TARGET_NAMESPACE } }

/** Eight and sixteen lanes through whole colour curves. Clang refuses an eight-lane value passed
    between functions built for different processors, so there only the target units, where the
    lane templates are built for the same processor as their callers, have them; GCC has them
    everywhere. */
#if ORLENZA_X86_KERNELS && (! defined(__clang__) || ORLENZA_TARGET_UNIT)
 #define ORLENZA_WIDE_LANES 1
#else
 #define ORLENZA_WIDE_LANES 0
#endif
