#pragma once

// The exp, sin and pow of Maths.h with the multiply-adds that the C library's own build fused on
// processors with AVX2 and FMA, and no others: x86 intrinsics, which no compiler contracts further.
// Included by Maths.h inside orlenza::vmath::detail, where the processor and compiler allow it.

#define ORLENZA_FUSED_TARGET ORLENZA_TARGET_AVX2_FMA ORLENZA_NOINLINE inline
#define ORLENZA_FUSED_INLINE ORLENZA_TARGET_AVX2_FMA ORLENZA_INLINE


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

        ORLENZA_FUSED_INLINE void powRunLoop (const float* base, float exponent, float* out, int n) noexcept
        {
            const Vec4 y = splat (exponent);
            constexpr int groups = 8;
            int k = 0;

            // Thirty-two at a time while none needs the library and not all are 1.
            for (; k + 4 * groups <= n; k += 4 * groups)
            {
                Vec4 ones = splat (1.0f), x;
                Int4 allOne = ones == ones;
                for (int g = 0; g < groups; ++g)
                {
                    std::memcpy (&x, base + k + 4 * g, sizeof (x));
                    allOne &= x == 1.0f;
                }

                if (allLanes (allOne))
                {
                    for (int g = 0; g < groups; ++g)
                        std::memcpy (out + k + 4 * g, &ones, sizeof (ones));
                }
                else if (! powGroupsFused<groups> (base + k, exponent, out + k))
                {
                    break;
                }
            }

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

        /** pow of n bases (a multiple of four) to one exponent, in one call; see powRun. The same
            loop compiled for AVX2 and for AVX-512, whose extra registers keep more of it out of memory. */
        ORLENZA_FUSED_TARGET void powRunFused (const float* base, float exponent, float* out, int n) noexcept
        {
            powRunLoop (base, exponent, out, n);
        }

        ORLENZA_TARGET_AVX512 ORLENZA_NOINLINE ORLENZA_FLATTEN inline void powRunFusedAvx512 (const float* base, float exponent, float* out, int n) noexcept
        {
            powRunLoop (base, exponent, out, n);
        }

#undef ORLENZA_FUSED_TARGET
#undef ORLENZA_FUSED_INLINE
