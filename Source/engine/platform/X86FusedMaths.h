#pragma once

#include <cstdint>
#include <cstring>

#include "../MathsCore.h"
#include "Lanes.h"

// The exp, sin and pow of Maths.h with the multiply-adds that the C library's own build fused on
// processors with AVX2 and FMA, and no others: x86 intrinsics, which no compiler contracts further.
// Built where the lanes are the compiler's vectors on x86; Maths.h chooses them at run time.

#if ORLENZA_X86_KERNELS

ORLENZA_BEGIN_TARGET_NAMESPACE
namespace vmath::detail
{
#if ORLENZA_TARGET_UNIT
 // A target unit's region builds these for its own processor, which has AVX2 and FMA.
 #define ORLENZA_FUSED_ATTRIBUTES
#else
 #define ORLENZA_FUSED_ATTRIBUTES ORLENZA_TARGET_AVX2_FMA
#endif
#define ORLENZA_FUSED_TARGET ORLENZA_FUSED_ATTRIBUTES ORLENZA_NOINLINE inline
#define ORLENZA_FUSED_INLINE ORLENZA_FUSED_ATTRIBUTES ORLENZA_INLINE


        /** All ones in the 64-bit lanes whose 32-bit value is zero. */
        ORLENZA_FUSED_INLINE
        __m256i wideWhereZero (__m128i bits) noexcept
        {
            return _mm256_cvtepi32_epi64 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128()));
        }


        /** The last step of exp and pow, as scaledByTable with the library's fused multiply-adds:
            2^(ki/32) from the table and the exponent bits, times a cubic in the rest r. */
        ORLENZA_FUSED_INLINE __m128 scaledByTableFused (__m256d r, __m256i ki, double c0, double c1, double c2) noexcept
        {
            const __m256i entry = _mm256_mask_i64gather_epi64 (_mm256_setzero_si256(), (const long long*) exp2Table,
                                                               _mm256_and_si256 (ki, _mm256_set1_epi64x (31)),
                                                               _mm256_set1_epi64x (-1), 8);
            const __m256d s = _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (ki, 47)));
            const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (c0), _mm256_set1_pd (c1));
            const __m256d r2 = _mm256_mul_pd (r, r);
            __m256d y = _mm256_fmadd_pd (r, _mm256_set1_pd (c2), _mm256_set1_pd (1.0));
            y = _mm256_fmadd_pd (p, r2, y);
            return _mm256_cvtpd_ps (_mm256_mul_pd (y, s));
        }

        ORLENZA_FUSED_INLINE __m128 expFusedLanes (__m128 x) noexcept
        {
            const __m256d xd = _mm256_cvtps_pd (x);
            const __m256d scale = _mm256_set1_pd (expScale), shift = _mm256_set1_pd (roundingShift);
            __m256d kd = _mm256_fmadd_pd (scale, xd, shift);
            const __m256i ki = _mm256_castpd_si256 (kd);
            kd = _mm256_sub_pd (kd, shift);
            const __m256d r = _mm256_fmsub_pd (scale, xd, kd);
            return scaledByTableFused (r, ki, expC0, expC1, expC2);
        }

        ORLENZA_FUSED_TARGET Vec4 expFused (Vec4 x) noexcept { return (Vec4) expFusedLanes ((__m128) x); }

        ORLENZA_FUSED_INLINE __m128 sinFusedLanes (__m128 x) noexcept
        {
            const __m256d xd = _mm256_cvtps_pd (x);
            const __m128i truncated = _mm256_cvttpd_epi32 (_mm256_mul_pd (xd, _mm256_set1_pd (quadrantScale)));
            const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (truncated, _mm_set1_epi32 (0x800000)), 24);
            const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (halfPi), xd);
            const __m256d r2 = _mm256_mul_pd (r, r);
            const __m256i signBit = _mm256_set1_epi64x ((int64_t) 0x8000000000000000);

            // Even quadrants: the sine polynomial, negated in quadrant 2.
            const __m256i keepSine = wideWhereZero (_mm_and_si128 (_mm_add_epi32 (n, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)));
            const __m256d rs = _mm256_xor_pd (r, _mm256_castsi256_pd (_mm256_andnot_si256 (keepSine, signBit)));
            const __m256d s1 = _mm256_fmadd_pd (r2, _mm256_set1_pd (sinC3), _mm256_set1_pd (sinC2));
            const __m256d r3 = _mm256_mul_pd (r2, rs);
            const __m256d r7 = _mm256_mul_pd (r2, r3);
            const __m256d sine = _mm256_fmadd_pd (s1, r7, _mm256_fmadd_pd (r3, _mm256_set1_pd (sinC1), rs));

            // Odd quadrants: the cosine polynomial, negated in quadrant 3.
            const __m256d r4 = _mm256_mul_pd (r2, r2);
            const __m256d c1 = _mm256_fmadd_pd (r2, _mm256_set1_pd (cosC1), _mm256_set1_pd (cosC0));
            const __m256d c2 = _mm256_fmadd_pd (r2, _mm256_set1_pd (cosC4), _mm256_set1_pd (cosC3));
            const __m256d r6 = _mm256_mul_pd (r2, r4);
            const __m256d c = _mm256_fmadd_pd (r4, _mm256_set1_pd (cosC2), c1);
            const __m256d cosine = _mm256_fmadd_pd (c2, r6, c);
            const __m256i keepCosine = wideWhereZero (_mm_and_si128 (n, _mm_set1_epi32 (2)));
            const __m256d signedCosine = _mm256_xor_pd (cosine, _mm256_castsi256_pd (_mm256_andnot_si256 (keepCosine, signBit)));

            const __m256i even = wideWhereZero (_mm_and_si128 (n, _mm_set1_epi32 (1)));
            return _mm256_cvtpd_ps (_mm256_blendv_pd (signedCosine, sine, _mm256_castsi256_pd (even)));
        }

        ORLENZA_FUSED_TARGET Vec4 sinFused (Vec4 x) noexcept { return (Vec4) sinFusedLanes ((__m128) x); }

        /** exp or sin of eight lanes in one call, both halves side by side; false, with nothing
            written, when a lane needs the library. */
        template <bool isSin>
        ORLENZA_FUSED_INLINE bool eightLanes (const float* in, float* out) noexcept
        {
            const __m256 x = _mm256_loadu_ps (in);
            const __m256i top = _mm256_and_si256 (_mm256_srli_epi32 (_mm256_castps_si256 (x), 20), _mm256_set1_epi32 (0x7ff));
            const int rare = isSin ? 0x42f : 0x42b;

            if (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (top, _mm256_set1_epi32 (rare - 1)))) != 0)
                return false;

            const __m128 lowIn = _mm256_castps256_ps128 (x), highIn = _mm256_extractf128_ps (x, 1);
            const __m128 low = isSin ? sinFusedLanes (lowIn) : expFusedLanes (lowIn);
            const __m128 high = isSin ? sinFusedLanes (highIn) : expFusedLanes (highIn);
            __m256 result = _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);

            // sin below 2^-12 is the argument itself.
            if (isSin)
                result = _mm256_blendv_ps (result, x, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x398), top)));

            _mm256_storeu_ps (out, result);
            return true;
        }

        ORLENZA_FUSED_TARGET bool expFused8 (const float* in, float* out) noexcept { return eightLanes<false> (in, out); }
        ORLENZA_FUSED_TARGET bool sinFused8 (const float* in, float* out) noexcept { return eightLanes<true> (in, out); }

        /** log2 x of positive normal lanes: the table's interval and a polynomial. */
        ORLENZA_FUSED_INLINE __m256d log2Fused (Vec4 x) noexcept
        {
            const Log2Split split (bitsOf (x));
            const __m256d z = _mm256_cvtps_pd ((__m128) fromBits (split.mantissaBits));
            const __m128i pairIndex = _mm_slli_epi32 ((__m128i) split.index, 1);
            const double* table = (const double*) log2Table;
            const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
            const __m256d invC = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table, pairIndex, all, 8);
            const __m256d logC = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table + 1, pairIndex, all, 8);

            const __m256d r = _mm256_fmadd_pd (z, invC, _mm256_set1_pd (-1.0));
            const __m256d y0 = _mm256_add_pd (_mm256_cvtepi32_pd ((__m128i) split.exponent), logC);
            const __m256d a = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A0), _mm256_set1_pd (log2A1));
            const __m256d p = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A2), _mm256_set1_pd (log2A3));
            const __m256d r2 = _mm256_mul_pd (r, r);
            __m256d q = _mm256_fmadd_pd (r, _mm256_set1_pd (log2A4), y0);
            const __m256d r4 = _mm256_mul_pd (r2, r2);
            q = _mm256_fmadd_pd (r2, p, q);
            return _mm256_fmadd_pd (a, r4, q);
        }

        /** 2^t for |t| < 126: whole steps of 1/32 from the table, a cubic for the rest. */
        ORLENZA_FUSED_INLINE __m128 exp2Fused (__m256d t) noexcept
        {
            const __m256d shift = _mm256_set1_pd (exp2Shift);
            __m256d kd = _mm256_add_pd (t, shift);
            const __m256i ki = _mm256_castpd_si256 (kd);
            kd = _mm256_sub_pd (kd, shift);
            return scaledByTableFused (_mm256_sub_pd (t, kd), ki, exp2C0, exp2C1, exp2C2);
        }

        ORLENZA_FUSED_INLINE bool powFusedLanes (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            const __m256d t = _mm256_mul_pd (_mm256_cvtps_pd ((__m128) y), log2Fused (x));

            if (anyBeyondRange ((Int64x4) t))
                return false;

            result = (Vec4) exp2Fused (t);
            return true;
        }

        ORLENZA_FUSED_TARGET bool powFused (Vec4 x, Vec4 y, Vec4& result) noexcept
        {
            return powFusedLanes (x, y, result);
        }

        /** powFusedLanes for `groups` fours of bases and one exponent, each step written for every
            four before the next step: independent chains side by side, which the processor
            overlaps. False, with nothing written, when a lane needs the library. */
        template <int groups>
        ORLENZA_FUSED_INLINE
        bool powGroupsFused (const float* base, float exponent, float* out) noexcept
        {
            const Vec4 y = splat (exponent);
            Vec4 x[(size_t) groups];
            Int4 usual = powArgumentsUsual (y, y) | ~powArgumentsUsual (y, y);  // all lanes

            for (int g = 0; g < groups; ++g)
            {
                std::memcpy (&x[g], base + 4 * g, sizeof (x[g]));
                usual &= powArgumentsUsual (x[g], y);
            }

            if (! allLanes (usual))
                return false;

            const __m256d yd = _mm256_cvtps_pd ((__m128) y);
            __m256d t[(size_t) groups];

            for (int g = 0; g < groups; ++g)
                t[g] = _mm256_mul_pd (yd, log2Fused (x[g]));

            for (int g = 0; g < groups; ++g)
                if (anyBeyondRange ((Int64x4) t[g]))
                    return false;

            for (int g = 0; g < groups; ++g)
            {
                const Vec4 result = (Vec4) exp2Fused (t[g]);
                std::memcpy (out + 4 * g, &result, sizeof (result));
            }

            return true;
        }

        //==============================================================================
        // pow on AVX-512: the same steps as above, eight lanes to a register, with the tables held
        // in registers and picked by permutes instead of gathers, which cost several times more.

#define ORLENZA_WIDE_FUSED_INLINE ORLENZA_TARGET_AVX512 ORLENZA_INLINE

        /** log2Table as two columns, 1/c and log2 c, each 16 read as two registers. */
        struct Log2Columns
        {
            alignas (64) uint64_t invC[16];
            alignas (64) uint64_t logC[16];
        };

        inline constexpr Log2Columns log2Columns = []
        {
            Log2Columns columns {};
            for (int i = 0; i < 16; ++i)
            {
                columns.invC[i] = log2Table[i][0];
                columns.logC[i] = log2Table[i][1];
            }
            return columns;
        }();

        /** The pow tables, eight doubles to a register: 1/c and log2 c of the 16 log2 intervals
            (two registers each), and the 32 entries of exp2Table (four registers). */
        struct PowTablesAvx512
        {
            __m512d invC[2], logC[2];
            __m512i exp2[4];
        };

        ORLENZA_WIDE_FUSED_INLINE PowTablesAvx512 powTablesAvx512() noexcept
        {
            PowTablesAvx512 tables;

            for (int h = 0; h < 2; ++h)
            {
                tables.invC[h] = _mm512_castsi512_pd (_mm512_loadu_si512 (log2Columns.invC + 8 * h));
                tables.logC[h] = _mm512_castsi512_pd (_mm512_loadu_si512 (log2Columns.logC + 8 * h));
            }

            for (int q = 0; q < 4; ++q)
                tables.exp2[q] = _mm512_loadu_si512 (exp2Table + 8 * q);

            return tables;
        }

        /** log2Fused of eight lanes given as bits: Log2Split, then the interval's 1/c and log2 c
            picked from registers (the permutes read the low four bits of each index). */
        ORLENZA_WIDE_FUSED_INLINE __m512d log2Avx512 (__m256i xBits, const PowTablesAvx512& tables) noexcept
        {
            const __m256i shifted = _mm256_sub_epi32 (xBits, _mm256_set1_epi32 ((int32_t) log2Offset));
            const __m512i index = _mm512_cvtepu32_epi64 (_mm256_srli_epi32 (shifted, 19));
            const __m256i top = _mm256_and_si256 (shifted, _mm256_set1_epi32 ((int32_t) 0xff800000));
            const __m512d z = _mm512_cvtps_pd (_mm256_castsi256_ps (_mm256_sub_epi32 (xBits, top)));
            const __m512d invC = _mm512_permutex2var_pd (tables.invC[0], index, tables.invC[1]);
            const __m512d logC = _mm512_permutex2var_pd (tables.logC[0], index, tables.logC[1]);

            const __m512d r = _mm512_fmadd_pd (z, invC, _mm512_set1_pd (-1.0));
            const __m512d y0 = _mm512_add_pd (_mm512_cvtepi32_pd (_mm256_srai_epi32 (top, 23)), logC);
            const __m512d a = _mm512_fmadd_pd (r, _mm512_set1_pd (log2A0), _mm512_set1_pd (log2A1));
            const __m512d p = _mm512_fmadd_pd (r, _mm512_set1_pd (log2A2), _mm512_set1_pd (log2A3));
            const __m512d r2 = _mm512_mul_pd (r, r);
            __m512d q = _mm512_fmadd_pd (r, _mm512_set1_pd (log2A4), y0);
            const __m512d r4 = _mm512_mul_pd (r2, r2);
            q = _mm512_fmadd_pd (r2, p, q);
            return _mm512_fmadd_pd (a, r4, q);
        }

        /** scaledByTableFused of eight lanes: 2^(ki/32) from the four table registers, bit 4 of
            the index choosing between the two permutes. */
        ORLENZA_WIDE_FUSED_INLINE __m256 scaledByTableAvx512 (__m512d r, __m512i ki, const __m512i (&exp2)[4],
                                                              double c0, double c1, double c2) noexcept
        {
            const __m512i low = _mm512_permutex2var_epi64 (exp2[0], ki, exp2[1]);
            const __m512i high = _mm512_permutex2var_epi64 (exp2[2], ki, exp2[3]);
            const __m512i entry = _mm512_mask_blend_epi64 (_mm512_test_epi64_mask (ki, _mm512_set1_epi64 (16)), low, high);
            const __m512d s = _mm512_castsi512_pd (_mm512_add_epi64 (entry, _mm512_slli_epi64 (ki, 47)));
            const __m512d p = _mm512_fmadd_pd (r, _mm512_set1_pd (c0), _mm512_set1_pd (c1));
            const __m512d r2 = _mm512_mul_pd (r, r);
            __m512d y = _mm512_fmadd_pd (r, _mm512_set1_pd (c2), _mm512_set1_pd (1.0));
            y = _mm512_fmadd_pd (p, r2, y);
            return _mm512_cvtpd_ps (_mm512_mul_pd (y, s));
        }

        ORLENZA_WIDE_FUSED_INLINE __m256 exp2Avx512 (__m512d t, const PowTablesAvx512& tables) noexcept
        {
            const __m512d shift = _mm512_set1_pd (exp2Shift);
            __m512d kd = _mm512_add_pd (t, shift);
            const __m512i ki = _mm512_castpd_si512 (kd);
            kd = _mm512_sub_pd (kd, shift);
            return scaledByTableAvx512 (_mm512_sub_pd (t, kd), ki, tables.exp2, exp2C0, exp2C1, exp2C2);
        }

        /** anyBeyondRange of eight lanes, one bit each. */
        ORLENZA_WIDE_FUSED_INLINE __mmask8 beyondRangeAvx512 (__m512d t) noexcept
        {
            const __m512i top = _mm512_and_si512 (_mm512_srli_epi64 (_mm512_castpd_si512 (t), 47), _mm512_set1_epi64 (0xffff));
            return _mm512_cmpgt_epi64_mask (top, _mm512_set1_epi64 (0x80be));
        }

        /** powGroupsFused<8> on AVX-512: the 32 bases as four eights, each step for every eight
            before the next. False, with nothing written, when a lane needs the library. */
        ORLENZA_WIDE_FUSED_INLINE bool powGroupsAvx512 (const float* base, float exponent, float* out) noexcept
        {
            constexpr int eights = 4;

            // The exponent's half of powArgumentsUsual (a base of 1 always passes), then the bases'.
            if (! allLanes (powArgumentsUsual (splat (1.0f), splat (exponent))))
                return false;

            __m256i x[eights];
            __mmask8 usual = 0xff;

            for (int g = 0; g < eights; ++g)
            {
                x[g] = _mm256_loadu_si256 ((const __m256i*) (base + 8 * g));
                usual &= _mm256_cmplt_epu32_mask (_mm256_sub_epi32 (x[g], _mm256_set1_epi32 (0x00800000)),
                                                  _mm256_set1_epi32 (0x7f000000));
            }

            if (usual != 0xff)
                return false;

            const PowTablesAvx512 tables = powTablesAvx512();
            const __m512d yd = _mm512_set1_pd ((double) exponent);
            __m512d t[eights];
            __mmask8 beyond = 0;

            for (int g = 0; g < eights; ++g)
            {
                t[g] = _mm512_mul_pd (yd, log2Avx512 (x[g], tables));
                beyond |= beyondRangeAvx512 (t[g]);
            }

            if (beyond != 0)
                return false;

            for (int g = 0; g < eights; ++g)
                _mm256_storeu_ps (out + 8 * g, exp2Avx512 (t[g], tables));

            return true;
        }

        /** exp2Table as four registers of eight entries. */
        struct Exp2TableAvx512
        {
            __m512i entries[4];
        };

        ORLENZA_WIDE_FUSED_INLINE Exp2TableAvx512 exp2TableAvx512() noexcept
        {
            Exp2TableAvx512 table;
            for (int q = 0; q < 4; ++q)
                table.entries[q] = _mm512_loadu_si512 (exp2Table + 8 * q);
            return table;
        }

        /** expFusedLanes of eight lanes, the table picked by permutes. */
        ORLENZA_WIDE_FUSED_INLINE __m256 expAvx512 (__m256 x, const Exp2TableAvx512& table) noexcept
        {
            const __m512d xd = _mm512_cvtps_pd (x);
            const __m512d scale = _mm512_set1_pd (expScale), shift = _mm512_set1_pd (roundingShift);
            __m512d kd = _mm512_fmadd_pd (scale, xd, shift);
            const __m512i ki = _mm512_castpd_si512 (kd);
            kd = _mm512_sub_pd (kd, shift);
            const __m512d r = _mm512_fmsub_pd (scale, xd, kd);
            return scaledByTableAvx512 (r, ki, table.entries, expC0, expC1, expC2);
        }

        /** sinFusedLanes of eight lanes, the signs and the choice of polynomial under masks. */
        ORLENZA_WIDE_FUSED_INLINE __m256 sinAvx512 (__m256 x) noexcept
        {
            const __m512d xd = _mm512_cvtps_pd (x);
            const __m256i truncated = _mm512_cvttpd_epi32 (_mm512_mul_pd (xd, _mm512_set1_pd (quadrantScale)));
            const __m256i n = _mm256_srai_epi32 (_mm256_add_epi32 (truncated, _mm256_set1_epi32 (0x800000)), 24);
            const __m512d r = _mm512_fnmadd_pd (_mm512_cvtepi32_pd (n), _mm512_set1_pd (halfPi), xd);
            const __m512d r2 = _mm512_mul_pd (r, r);
            const __m512d signBit = _mm512_castsi512_pd (_mm512_set1_epi64 ((int64_t) 0x8000000000000000));

            // Even quadrants: the sine polynomial, negated in quadrant 2.
            const __mmask8 negateSine = _mm256_test_epi32_mask (_mm256_add_epi32 (n, _mm256_set1_epi32 (1)), _mm256_set1_epi32 (2));
            const __m512d rs = _mm512_mask_xor_pd (r, negateSine, r, signBit);
            const __m512d s1 = _mm512_fmadd_pd (r2, _mm512_set1_pd (sinC3), _mm512_set1_pd (sinC2));
            const __m512d r3 = _mm512_mul_pd (r2, rs);
            const __m512d r7 = _mm512_mul_pd (r2, r3);
            const __m512d sine = _mm512_fmadd_pd (s1, r7, _mm512_fmadd_pd (r3, _mm512_set1_pd (sinC1), rs));

            // Odd quadrants: the cosine polynomial, negated in quadrant 3.
            const __m512d r4 = _mm512_mul_pd (r2, r2);
            const __m512d c1 = _mm512_fmadd_pd (r2, _mm512_set1_pd (cosC1), _mm512_set1_pd (cosC0));
            const __m512d c2 = _mm512_fmadd_pd (r2, _mm512_set1_pd (cosC4), _mm512_set1_pd (cosC3));
            const __m512d r6 = _mm512_mul_pd (r2, r4);
            const __m512d c = _mm512_fmadd_pd (r4, _mm512_set1_pd (cosC2), c1);
            const __m512d cosine = _mm512_fmadd_pd (c2, r6, c);
            const __mmask8 negateCosine = _mm256_test_epi32_mask (n, _mm256_set1_epi32 (2));
            const __m512d signedCosine = _mm512_mask_xor_pd (cosine, negateCosine, cosine, signBit);

            const __mmask8 odd = _mm256_test_epi32_mask (n, _mm256_set1_epi32 (1));
            return _mm512_cvtpd_ps (_mm512_mask_blend_pd (odd, sine, signedCosine));
        }

        /** eightLanes for sixteen: exp or sin, both halves side by side, on AVX-512; false, with
            nothing written, when a lane needs the library. */
        template <bool isSin>
        ORLENZA_WIDE_FUSED_INLINE bool sixteenLanes (__m512 x, __m512& out) noexcept
        {
            // The shift as a vector operation: GCC 12's intrinsic warns of its undefined pass-through.
            const __m512i shifted = (__m512i) ((__v16su) _mm512_castps_si512 (x) >> 20);
            const __m512i top = _mm512_and_si512 (shifted, _mm512_set1_epi32 (0x7ff));
            const int rare = isSin ? 0x42f : 0x42b;

            if (_mm512_cmpgt_epi32_mask (top, _mm512_set1_epi32 (rare - 1)) != 0)
                return false;

            const __m256 lowIn = _mm512_castps512_ps256 (x), highIn = _mm512_extractf32x8_ps (x, 1);
            __m256 low, high;

            if constexpr (isSin)
            {
                low = sinAvx512 (lowIn);
                high = sinAvx512 (highIn);
            }
            else
            {
                const auto table = exp2TableAvx512();
                low = expAvx512 (lowIn, table);
                high = expAvx512 (highIn, table);
            }

            out = _mm512_insertf32x8 (_mm512_zextps256_ps512 (low), high, 1);

            // sin below 2^-12 is the argument itself.
            if constexpr (isSin)
                out = _mm512_mask_blend_ps (_mm512_cmpgt_epi32_mask (_mm512_set1_epi32 (0x398), top), out, x);

            return true;
        }

        /** The steps of tanhOrdinary (Maths.h) for `count` registers of sixteen ordinary lanes,
            each step for every register before the next; with every lane below 1 (`belowOne`) the
            choices that only lanes from 1 on take fall away, as in tanhOrdinary. */
        template <bool belowOne, size_t count>
        ORLENZA_WIDE_FUSED_INLINE void tanhSixteenSteps (const __m512i (&bits)[count], const __m512i (&magnitude)[count],
                                                         const __mmask16 (&atLeastOne)[count], __m512 (&out)[count]) noexcept
        {
            const __m512 signBit = _mm512_castsi512_ps (_mm512_set1_epi32 ((int32_t) 0x80000000));
            const float ln2Hi = floatFromBits (0x3f317180), ln2Lo = floatFromBits (0x3717f7d1);
            const float invLn2 = floatFromBits (0x3fb8aa3b);
            const float q1 = floatFromBits (0xbd088889), q2 = floatFromBits (0x3ad00d01), q3 = floatFromBits (0xb8a670cd),
                        q4 = floatFromBits (0x36867e54), q5 = floatFromBits (0xb457edbb);

            for (size_t i = 0; i < count; ++i)
            {
                // expm1 (a) with a = 2|x| from 1 on and -2|x| below (Expm1Steps).
                const __m512 twice = _mm512_mul_ps (_mm512_set1_ps (2.0f), _mm512_castsi512_ps (magnitude[i]));
                const __mmask16 negative = (__mmask16) ~atLeastOne[i];
                const __m512i aMagnitude = _mm512_castps_si512 (twice);
                const __mmask16 reduced = _mm512_cmpgt_epi32_mask (aMagnitude, _mm512_set1_epi32 (0x3eb17218));
                const __mmask16 nearOne = _mm512_cmplt_epi32_mask (aMagnitude, _mm512_set1_epi32 (0x3f851592));

                __m512 a, half, hiNear, loNear;
                __m512i nearK;

                if constexpr (belowOne)
                {
                    a = _mm512_xor_ps (twice, signBit);
                    half = _mm512_set1_ps (-0.5f);
                    hiNear = _mm512_add_ps (a, _mm512_set1_ps (ln2Hi));
                    loNear = _mm512_set1_ps (-ln2Lo);
                    nearK = _mm512_set1_epi32 (-1);
                }
                else
                {
                    a = _mm512_mask_blend_ps (atLeastOne[i], _mm512_xor_ps (twice, signBit), twice);
                    half = _mm512_mask_blend_ps (negative, _mm512_set1_ps (0.5f), _mm512_set1_ps (-0.5f));
                    hiNear = _mm512_mask_blend_ps (negative, _mm512_sub_ps (a, _mm512_set1_ps (ln2Hi)), _mm512_add_ps (a, _mm512_set1_ps (ln2Hi)));
                    loNear = _mm512_mask_blend_ps (negative, _mm512_set1_ps (ln2Lo), _mm512_set1_ps (-ln2Lo));
                    nearK = _mm512_mask_blend_epi32 (negative, _mm512_set1_epi32 (1), _mm512_set1_epi32 (-1));
                }

                const __m512i kRounded = _mm512_cvttps_epi32 (_mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (invLn2), a), half));
                const __m512 tRounded = _mm512_cvtepi32_ps (kRounded);
                const __m512 hi = _mm512_mask_blend_ps (nearOne, _mm512_sub_ps (a, _mm512_mul_ps (tRounded, _mm512_set1_ps (ln2Hi))), hiNear);
                const __m512 lo = _mm512_mask_blend_ps (nearOne, _mm512_mul_ps (tRounded, _mm512_set1_ps (ln2Lo)), loNear);
                const __m512i kReduced = _mm512_mask_blend_epi32 (nearOne, kRounded, nearK);
                const __m512 xReduced = _mm512_sub_ps (hi, lo);
                const __m512 c = _mm512_sub_ps (_mm512_sub_ps (hi, xReduced), lo);

                const __m512i k = _mm512_maskz_mov_epi32 (reduced, kReduced);
                const __m512 r = _mm512_mask_blend_ps (reduced, a, xReduced);

                const __m512 hfx = _mm512_mul_ps (_mm512_set1_ps (0.5f), r);
                const __m512 hxs = _mm512_mul_ps (r, hfx);
                __m512 poly = _mm512_add_ps (_mm512_set1_ps (q4), _mm512_mul_ps (hxs, _mm512_set1_ps (q5)));
                poly = _mm512_add_ps (_mm512_set1_ps (q3), _mm512_mul_ps (hxs, poly));
                poly = _mm512_add_ps (_mm512_set1_ps (q2), _mm512_mul_ps (hxs, poly));
                poly = _mm512_add_ps (_mm512_set1_ps (q1), _mm512_mul_ps (hxs, poly));
                const __m512 r1 = _mm512_add_ps (_mm512_set1_ps (1.0f), _mm512_mul_ps (hxs, poly));
                const __m512 t3 = _mm512_sub_ps (_mm512_set1_ps (3.0f), _mm512_mul_ps (r1, hfx));
                const __m512 e0 = _mm512_mul_ps (hxs, _mm512_div_ps (_mm512_sub_ps (r1, t3), _mm512_sub_ps (_mm512_set1_ps (6.0f), _mm512_mul_ps (r, t3))));

                const __m512 whenZero = _mm512_sub_ps (r, _mm512_sub_ps (_mm512_mul_ps (r, e0), hxs));
                const __m512 e = _mm512_sub_ps (_mm512_sub_ps (_mm512_mul_ps (r, _mm512_sub_ps (e0, c)), c), hxs);
                const __m512 whenMinusOne = _mm512_sub_ps (_mm512_mul_ps (_mm512_set1_ps (0.5f), _mm512_sub_ps (r, e)), _mm512_set1_ps (0.5f));
                const __m512i exponentStep = _mm512_slli_epi32 (k, 23);
                const __m512 eMinusR = _mm512_sub_ps (e, r);
                const __m512 far = _mm512_sub_ps (_mm512_castsi512_ps (_mm512_add_epi32 (
                                       _mm512_castps_si512 (_mm512_sub_ps (_mm512_set1_ps (1.0f), eMinusR)), exponentStep)), _mm512_set1_ps (1.0f));

                const __mmask16 kZero = _mm512_cmpeq_epi32_mask (k, _mm512_setzero_si512());
                const __mmask16 kMinusOne = _mm512_cmpeq_epi32_mask (k, _mm512_set1_epi32 (-1));
                __m512 t = _mm512_mask_blend_ps (kZero, _mm512_mask_blend_ps (kMinusOne, far, whenMinusOne), whenZero);
                __m512 z;

                // tanh: 1 - 2 / (t + 2) from 1 on, -t / (t + 2) below.
                if constexpr (belowOne)
                {
                    z = _mm512_div_ps (_mm512_xor_ps (t, signBit), _mm512_add_ps (t, _mm512_set1_ps (2.0f)));
                }
                else
                {
                    const __m512 powerOfTwo = _mm512_castsi512_ps (_mm512_slli_epi32 (_mm512_sub_epi32 (_mm512_set1_epi32 (0x7f), k), 23));
                    const __m512 middle = _mm512_castsi512_ps (_mm512_add_epi32 (
                        _mm512_castps_si512 (_mm512_sub_ps (_mm512_sub_ps (_mm512_set1_ps (1.0f), powerOfTwo), eMinusR)), exponentStep));
                    const __m512 high = _mm512_castsi512_ps (_mm512_add_epi32 (
                        _mm512_castps_si512 (_mm512_add_ps (_mm512_sub_ps (r, _mm512_add_ps (e, powerOfTwo)), _mm512_set1_ps (1.0f))), exponentStep));
                    const __m512 positive = _mm512_mask_blend_ps (_mm512_cmplt_epi32_mask (k, _mm512_set1_epi32 (23)), high, middle);
                    const __mmask16 inRange = _mm512_cmpge_epi32_mask (k, _mm512_set1_epi32 (2)) & _mm512_cmple_epi32_mask (k, _mm512_set1_epi32 (56));
                    t = _mm512_mask_blend_ps (inRange, t, positive);

                    const __m512 quotient = _mm512_div_ps (_mm512_mask_blend_ps (atLeastOne[i], _mm512_xor_ps (t, signBit), _mm512_set1_ps (2.0f)),
                                                           _mm512_add_ps (t, _mm512_set1_ps (2.0f)));
                    z = _mm512_mask_blend_ps (atLeastOne[i], quotient, _mm512_sub_ps (_mm512_set1_ps (1.0f), quotient));
                }

                const __mmask16 negativeX = _mm512_cmplt_epi32_mask (bits[i], _mm512_setzero_si512());
                out[i] = _mm512_mask_xor_ps (z, negativeX, z, signBit);
            }
        }

        /** tanhOrdinary (Maths.h) of `count` registers of sixteen lanes: the same operations, with
            the lane masks in mask registers. False, with nothing written, when a lane is outside
            2^-26 <= |x| < 22. */
        template <size_t count>
        ORLENZA_WIDE_FUSED_INLINE bool tanhSixteens (const __m512 (&in)[count], __m512 (&out)[count]) noexcept
        {
            __m512i bits[count], magnitude[count];
            __mmask16 atLeastOne[count];
            __mmask16 ordinary = 0xffff, anyAtLeastOne = 0;

            for (size_t i = 0; i < count; ++i)
            {
                bits[i] = _mm512_castps_si512 (in[i]);
                magnitude[i] = _mm512_and_si512 (bits[i], _mm512_set1_epi32 (0x7fffffff));
                ordinary &= _mm512_cmpge_epi32_mask (magnitude[i], _mm512_set1_epi32 (0x32800000))
                          & _mm512_cmplt_epi32_mask (magnitude[i], _mm512_set1_epi32 (0x41b00000));
                atLeastOne[i] = _mm512_cmpge_epi32_mask (magnitude[i], _mm512_set1_epi32 (0x3f800000));
                anyAtLeastOne |= atLeastOne[i];
            }

            if (ordinary != 0xffff)
                return false;

            if (anyAtLeastOne != 0)
                tanhSixteenSteps<false> (bits, magnitude, atLeastOne, out);
            else
                tanhSixteenSteps<true> (bits, magnitude, atLeastOne, out);

            return true;
        }

        /** sixteenLanes through memory, for the tests. */
        template <bool isSin>
        ORLENZA_TARGET_AVX512 ORLENZA_NOINLINE inline bool expOrSinFused16 (const float* in, float* out) noexcept
        {
            __m512 y;
            if (! sixteenLanes<isSin> (_mm512_loadu_ps (in), y))
                return false;
            _mm512_storeu_ps (out, y);
            return true;
        }

        inline constexpr auto expFused16 = expOrSinFused16<false>;
        inline constexpr auto sinFused16 = expOrSinFused16<true>;

        ORLENZA_TARGET_AVX512 ORLENZA_NOINLINE inline bool tanhFused16 (const float* in, float* out) noexcept
        {
            const __m512 x[1] { _mm512_loadu_ps (in) };
            __m512 y[1];
            if (! tanhSixteens<1> (x, y))
                return false;
            _mm512_storeu_ps (out, y[0]);
            return true;
        }

#if ORLENZA_WIDE_LANES
        // The sixteen-lane kernels on the engine's lane type, so that the colour stages stay
        // generic code. Each returns false, with nothing written, when a lane needs the library.
        template <bool isSin>
        ORLENZA_WIDE_FUSED_INLINE bool expOrSinOf16 (const lanes::Vec16& x, lanes::Vec16& y) noexcept
        {
            __m512 out;
            if (! sixteenLanes<isSin> ((__m512) x, out))
                return false;
            y = (lanes::Vec16) out;
            return true;
        }

        template <size_t count>
        ORLENZA_WIDE_FUSED_INLINE bool tanhOf16 (const lanes::Vec16 (&x)[count], lanes::Vec16 (&y)[count]) noexcept
        {
            __m512 in[count], out[count];
            for (size_t i = 0; i < count; ++i)
                in[i] = (__m512) x[i];
            if (! tanhSixteens<count> (in, out))
                return false;
            for (size_t i = 0; i < count; ++i)
                y[i] = (lanes::Vec16) out[i];
            return true;
        }

        /** a in the lanes where x >= 0, b elsewhere (NaN included). */
        ORLENZA_WIDE_FUSED_INLINE lanes::Vec16 chooseAtLeastZero16 (const lanes::Vec16& x, const lanes::Vec16& a, const lanes::Vec16& b) noexcept
        {
            return (lanes::Vec16) _mm512_mask_blend_ps (_mm512_cmp_ps_mask ((__m512) x, _mm512_setzero_ps(), _CMP_GE_OQ), (__m512) b, (__m512) a);
        }
#endif

#undef ORLENZA_WIDE_FUSED_INLINE

        //==============================================================================
        /** True, with 1 written for each, when the 32 bases are all 1: their powers are 1. */
        ORLENZA_FUSED_INLINE bool onesOf32 (const float* base, float* out) noexcept
        {
            constexpr int groups = 8;
            Vec4 ones = splat (1.0f), x;
            Int4 allOne = ones == ones;
            for (int g = 0; g < groups; ++g)
            {
                std::memcpy (&x, base + 4 * g, sizeof (x));
                allOne &= x == 1.0f;
            }

            if (! allLanes (allOne))
                return false;

            for (int g = 0; g < groups; ++g)
                std::memcpy (out + 4 * g, &ones, sizeof (ones));

            return true;
        }

        /** The end of a run, from k on, by fours: the library for the fours that need it. */
        ORLENZA_FUSED_INLINE void powRunByFours (const float* base, float exponent, float* out, int k, int n) noexcept
        {
            const Vec4 y = splat (exponent);

            for (; k < n; k += 4)
            {
                Vec4 x, result;
                std::memcpy (&x, base + k, sizeof (x));

                if (allLanes (x == 1.0f))
                    result = splat (1.0f);
                else if (! (allLanes (powArgumentsUsual (x, y)) && powFusedLanes (x, y, result)))
                    result = Vec4 { std::pow (x[0], exponent), std::pow (x[1], exponent),
                                    std::pow (x[2], exponent), std::pow (x[3], exponent) };

                std::memcpy (out + k, &result, sizeof (result));
            }
        }

        /** pow of n bases (a multiple of four) to one exponent, in one call; see powRun. Thirty-two
            at a time while none needs the library (all 1 costs nothing), then by fours. */
        ORLENZA_FUSED_TARGET void powRunFused (const float* base, float exponent, float* out, int n) noexcept
        {
            int k = 0;
            for (; k + 32 <= n; k += 32)
                if (! (onesOf32 (base + k, out + k) || powGroupsFused<8> (base + k, exponent, out + k)))
                    break;

            powRunByFours (base, exponent, out, k, n);
        }

        /** The same loop on AVX-512 with the gathers of the AVX2 groups: twice the registers, and
            no 512-bit arithmetic, which lowers the clock of some processors for everything after it. */
        ORLENZA_TARGET_AVX512 ORLENZA_NOINLINE ORLENZA_FLATTEN inline void powRunFusedAvx512 (const float* base, float exponent, float* out, int n) noexcept
        {
            int k = 0;
            for (; k + 32 <= n; k += 32)
                if (! (onesOf32 (base + k, out + k) || powGroupsFused<8> (base + k, exponent, out + k)))
                    break;

            powRunByFours (base, exponent, out, k, n);
        }

        /** The loop on AVX-512 whose groups of 32 take no gathers: for processors that run 512-bit
            arithmetic at full clock, where gathers cost several times more. */
        ORLENZA_TARGET_AVX512 ORLENZA_NOINLINE ORLENZA_FLATTEN inline void powRunPermutedAvx512 (const float* base, float exponent, float* out, int n) noexcept
        {
            int k = 0;
            for (; k + 32 <= n; k += 32)
                if (! (onesOf32 (base + k, out + k) || powGroupsAvx512 (base + k, exponent, out + k)))
                    break;

            powRunByFours (base, exponent, out, k, n);
        }

#undef ORLENZA_FUSED_TARGET
#undef ORLENZA_FUSED_INLINE
#undef ORLENZA_FUSED_ATTRIBUTES
} // namespace vmath::detail
ORLENZA_END_TARGET_NAMESPACE

#endif
