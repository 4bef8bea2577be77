#pragma once

// Vector operations of one width for the engines' kernels, and the activation functions written
// once over them. A kernel is a template over one of the operation sets below (Sse2, Avx2,
// Avx512), instantiated in a file compiled for that instruction set:
//   - names ending in Avx2.cpp are compiled with AVX2 and FMA, names ending in Avx512.cpp with
//     AVX-512F as well (CMakeLists.txt adds the flags), and only the dispatchers call into them,
//     after asking dsp/SimdLevel.h;
//   - everything here lives in an inline namespace named after the instruction set the including
//     file is compiled for, so the copies made for different sets never meet at link time.
// Sse2 is the x86-64 baseline and serves the portable path.

#if defined(__x86_64__) || defined(_M_X64)
 #define KORVID_SIMD_X86 1
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #include <immintrin.h>
 #pragma GCC diagnostic pop
#else
 #define KORVID_SIMD_X86 0
#endif

#if defined(__AVX512F__)
 #define KORVID_SIMD_ISA isa_avx512
#elif defined(__AVX2__) && defined(__FMA__)
 #define KORVID_SIMD_ISA isa_avx2
#else
 #define KORVID_SIMD_ISA isa_baseline
#endif

#define KORVID_SIMD_INLINE inline __attribute__ ((always_inline))

namespace korvid::simd
{
inline namespace KORVID_SIMD_ISA
{

#if KORVID_SIMD_X86

// 4 floats, no fused multiply-add: fmadd rounds the product and the sum separately.
struct Sse2
{
    using V = __m128;
    using Mask = __m128; // all-ones lanes where true
    static constexpr int width = 4;
    static constexpr bool fastReciprocal = false;

    static KORVID_SIMD_INLINE V set1 (float v) { return _mm_set1_ps (v); }
    static KORVID_SIMD_INLINE V zero() { return _mm_setzero_ps(); }
    static KORVID_SIMD_INLINE V load (const float* p) { return _mm_loadu_ps (p); }
    static KORVID_SIMD_INLINE void store (float* p, V v) { _mm_storeu_ps (p, v); }
    static KORVID_SIMD_INLINE V add (V a, V b) { return _mm_add_ps (a, b); }
    static KORVID_SIMD_INLINE V sub (V a, V b) { return _mm_sub_ps (a, b); }
    static KORVID_SIMD_INLINE V mul (V a, V b) { return _mm_mul_ps (a, b); }
    static KORVID_SIMD_INLINE V div (V a, V b) { return _mm_div_ps (a, b); }
    static KORVID_SIMD_INLINE V fmadd (V a, V b, V c) { return _mm_add_ps (_mm_mul_ps (a, b), c); }
    static KORVID_SIMD_INLINE Mask greater (V a, V b) { return _mm_cmpgt_ps (a, b); }
    static KORVID_SIMD_INLINE Mask less (V a, V b) { return _mm_cmplt_ps (a, b); }
    static KORVID_SIMD_INLINE V select (Mask m, V ifTrue, V ifFalse)
    {
        return _mm_or_ps (_mm_andnot_ps (m, ifFalse), _mm_and_ps (m, ifTrue));
    }
};

#endif

#if KORVID_SIMD_X86 && defined(__AVX2__) && defined(__FMA__)

// 8 floats with fused multiply-add; lane masks for partial rows are integer vectors.
struct Avx2
{
    using V = __m256;
    using Mask = __m256;      // compare result: all-ones lanes where true
    using LaneMask = __m256i; // the first lanes of a partial load or store
    static constexpr int width = 8;
    static constexpr bool fastReciprocal = false;

    static KORVID_SIMD_INLINE V set1 (float v) { return _mm256_set1_ps (v); }
    static KORVID_SIMD_INLINE V zero() { return _mm256_setzero_ps(); }
    // A plain load and splat: the broadcast intrinsic reads through a pointer the optimiser cannot
    // see through, which keeps accumulators in memory across loops.
    static KORVID_SIMD_INLINE V broadcast (const float* p) { return _mm256_set1_ps (*p); }
    static KORVID_SIMD_INLINE V load (const float* p) { return _mm256_loadu_ps (p); }
    static KORVID_SIMD_INLINE V loadAligned (const float* p) { return _mm256_load_ps (p); }
    static KORVID_SIMD_INLINE void store (float* p, V v) { _mm256_storeu_ps (p, v); }
    static KORVID_SIMD_INLINE void storeAligned (float* p, V v) { _mm256_store_ps (p, v); }

    static KORVID_SIMD_INLINE LaneMask firstLanes (int n)
    {
        const __m256i lane = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n), lane);
    }
    static KORVID_SIMD_INLINE LaneMask allLanes() { return _mm256_set1_epi32 (-1); }
    // Lanes outside the mask read as 0 and are left unwritten.
    static KORVID_SIMD_INLINE V loadFirst (LaneMask m, const float* p) { return _mm256_maskload_ps (p, m); }
    static KORVID_SIMD_INLINE void storeFirst (LaneMask m, float* p, V v) { _mm256_maskstore_ps (p, m, v); }

    static KORVID_SIMD_INLINE V add (V a, V b) { return _mm256_add_ps (a, b); }
    static KORVID_SIMD_INLINE V sub (V a, V b) { return _mm256_sub_ps (a, b); }
    static KORVID_SIMD_INLINE V mul (V a, V b) { return _mm256_mul_ps (a, b); }
    static KORVID_SIMD_INLINE V div (V a, V b) { return _mm256_div_ps (a, b); }
    static KORVID_SIMD_INLINE V fmadd (V a, V b, V c) { return _mm256_fmadd_ps (a, b, c); }
    static KORVID_SIMD_INLINE V fnmadd (V a, V b, V c) { return _mm256_fnmadd_ps (a, b, c); }
    static KORVID_SIMD_INLINE V min (V a, V b) { return _mm256_min_ps (a, b); }
    static KORVID_SIMD_INLINE V max (V a, V b) { return _mm256_max_ps (a, b); }
    static KORVID_SIMD_INLINE V sqrt (V a) { return _mm256_sqrt_ps (a); }
    static KORVID_SIMD_INLINE V floor (V a) { return _mm256_floor_ps (a); }
    static KORVID_SIMD_INLINE V abs (V a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static KORVID_SIMD_INLINE V signBit (V a) { return _mm256_and_ps (_mm256_set1_ps (-0.0f), a); }
    static KORVID_SIMD_INLINE V orBits (V a, V b) { return _mm256_or_ps (a, b); }

    // a * 2^n for whole-numbered n in the normal exponent range.
    static KORVID_SIMD_INLINE V scaleByPow2 (V a, V n)
    {
        const __m256i e = _mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127));
        return _mm256_mul_ps (a, _mm256_castsi256_ps (_mm256_slli_epi32 (e, 23)));
    }

    static KORVID_SIMD_INLINE Mask greater (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static KORVID_SIMD_INLINE Mask less (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static KORVID_SIMD_INLINE V select (Mask m, V ifTrue, V ifFalse) { return _mm256_blendv_ps (ifFalse, ifTrue, m); }

    static KORVID_SIMD_INLINE float sum (V v)
    {
        __m128 s = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        s = _mm_add_ps (s, _mm_movehl_ps (s, s));
        s = _mm_add_ss (s, _mm_movehdup_ps (s));
        return _mm_cvtss_f32 (s);
    }
    static KORVID_SIMD_INLINE float first (V v) { return _mm256_cvtss_f32 (v); }
};

#endif

#if KORVID_SIMD_X86 && defined(__AVX512F__)

// 16 floats with fused multiply-add, mask registers and a 14-bit reciprocal estimate.
struct Avx512
{
    using V = __m512;
    using Mask = __mmask16;
    using LaneMask = __mmask16;
    static constexpr int width = 16;
    static constexpr bool fastReciprocal = true;

    static KORVID_SIMD_INLINE V set1 (float v) { return _mm512_set1_ps (v); }
    static KORVID_SIMD_INLINE V zero() { return _mm512_setzero_ps(); }
    static KORVID_SIMD_INLINE V broadcast (const float* p) { return _mm512_set1_ps (*p); }
    static KORVID_SIMD_INLINE V load (const float* p) { return _mm512_loadu_ps (p); }
    static KORVID_SIMD_INLINE V loadAligned (const float* p) { return _mm512_load_ps (p); }
    static KORVID_SIMD_INLINE void store (float* p, V v) { _mm512_storeu_ps (p, v); }
    static KORVID_SIMD_INLINE void storeAligned (float* p, V v) { _mm512_store_ps (p, v); }

    static KORVID_SIMD_INLINE LaneMask firstLanes (int n)
    {
        return n >= 16 ? (__mmask16) 0xFFFF : (__mmask16) ((1u << (unsigned) n) - 1u);
    }
    static KORVID_SIMD_INLINE LaneMask allLanes() { return (__mmask16) 0xFFFF; }
    static KORVID_SIMD_INLINE V loadFirst (LaneMask m, const float* p) { return _mm512_maskz_loadu_ps (m, p); }
    static KORVID_SIMD_INLINE void storeFirst (LaneMask m, float* p, V v) { _mm512_mask_storeu_ps (p, m, v); }

    static KORVID_SIMD_INLINE V add (V a, V b) { return _mm512_add_ps (a, b); }
    static KORVID_SIMD_INLINE V sub (V a, V b) { return _mm512_sub_ps (a, b); }
    static KORVID_SIMD_INLINE V mul (V a, V b) { return _mm512_mul_ps (a, b); }
    static KORVID_SIMD_INLINE V div (V a, V b) { return _mm512_div_ps (a, b); }
    static KORVID_SIMD_INLINE V fmadd (V a, V b, V c) { return _mm512_fmadd_ps (a, b, c); }
    static KORVID_SIMD_INLINE V fnmadd (V a, V b, V c) { return _mm512_fnmadd_ps (a, b, c); }
    static KORVID_SIMD_INLINE V min (V a, V b) { return _mm512_min_ps (a, b); }
    static KORVID_SIMD_INLINE V max (V a, V b) { return _mm512_max_ps (a, b); }
    static KORVID_SIMD_INLINE V sqrt (V a) { return _mm512_sqrt_ps (a); }
    static KORVID_SIMD_INLINE V floor (V a)
    {
        return _mm512_roundscale_ps (a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static KORVID_SIMD_INLINE V abs (V a) { return _mm512_abs_ps (a); }
    static KORVID_SIMD_INLINE V signBit (V a)
    {
        return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_castps_si512 (a), _mm512_set1_epi32 ((int) 0x80000000u)));
    }
    static KORVID_SIMD_INLINE V orBits (V a, V b)
    {
        return _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (a), _mm512_castps_si512 (b)));
    }

    // One instruction, and the same correctly rounded product as multiplying by 2^n.
    static KORVID_SIMD_INLINE V scaleByPow2 (V a, V n) { return _mm512_scalef_ps (a, n); }

    // About 14 bits; refined by one Newton step where used.
    static KORVID_SIMD_INLINE V reciprocalEstimate (V a) { return _mm512_rcp14_ps (a); }

    static KORVID_SIMD_INLINE Mask greater (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_GT_OQ); }
    static KORVID_SIMD_INLINE Mask less (V a, V b) { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    static KORVID_SIMD_INLINE V select (Mask m, V ifTrue, V ifFalse)
    {
        return _mm512_mask_blend_ps (m, ifFalse, ifTrue);
    }

    static KORVID_SIMD_INLINE float sum (V v) { return _mm512_reduce_add_ps (v); }
    static KORVID_SIMD_INLINE float first (V v) { return _mm512_cvtss_f32 (v); }
};

#endif

//==============================================================================
// Activations. Where the width has a reciprocal estimate, 1/d comes from it and one Newton step
// (within about an ulp, at a fraction of a division's cost); otherwise from an exact division.

template <class S>
KORVID_SIMD_INLINE typename S::V reciprocal (typename S::V d)
{
    if constexpr (S::fastReciprocal)
    {
        const typename S::V r = S::reciprocalEstimate (d);
        return S::mul (r, S::fnmadd (d, r, S::set1 (2.0f)));
    }
    else
    {
        return S::div (S::set1 (1.0f), d);
    }
}

// The WaveNet's Padé tanh: x (x^2 + 27) / (9 x^2 + 27) for |x| <= 4, +-1 beyond (so the curve
// steps from 172/171 down to 1 just past 4).
template <class S>
KORVID_SIMD_INLINE typename S::V padeTanh (typename S::V x)
{
    using V = typename S::V;
    const V x2 = S::mul (x, x);
    const V num = S::mul (x, S::add (x2, S::set1 (27.0f)));
    const V den = S::fmadd (S::set1 (9.0f), x2, S::set1 (27.0f));
    V y;
    if constexpr (S::fastReciprocal)
        y = S::mul (num, reciprocal<S> (den));
    else
        y = S::div (num, den);

    y = S::select (S::greater (x, S::set1 (4.0f)), S::set1 (1.0f), y);
    y = S::select (S::less (x, S::set1 (-4.0f)), S::set1 (-1.0f), y);
    return y;
}

// exp with range reduction by ln 2 and a degree-7 polynomial; about 1 ulp. Results below the
// smallest normal come out as 0.
template <class S>
KORVID_SIMD_INLINE typename S::V expAccurate (typename S::V x)
{
    using V = typename S::V;
    x = S::min (x, S::set1 (88.0f));
    x = S::max (x, S::set1 (-87.3365447505531f));

    const V fx = S::floor (S::fmadd (x, S::set1 (1.44269504088896341f), S::set1 (0.5f)));
    x = S::fnmadd (fx, S::set1 (0.693359375f), x);
    x = S::fnmadd (fx, S::set1 (-2.12194440e-4f), x);

    const V z = S::mul (x, x);
    V y = S::set1 (1.9875691500E-4f);
    y = S::fmadd (y, x, S::set1 (1.3981999507E-3f));
    y = S::fmadd (y, x, S::set1 (8.3334519073E-3f));
    y = S::fmadd (y, x, S::set1 (4.1665795894E-2f));
    y = S::fmadd (y, x, S::set1 (1.6666665459E-1f));
    y = S::fmadd (y, x, S::set1 (5.0000001201E-1f));
    y = S::fmadd (y, z, x);
    y = S::add (y, S::set1 (1.0f));

    return S::scaleByPow2 (y, fx);
}

template <class S>
KORVID_SIMD_INLINE typename S::V sigmoidAccurate (typename S::V x)
{
    const typename S::V one = S::set1 (1.0f);
    return reciprocal<S> (S::add (one, expAccurate<S> (S::sub (S::zero(), x))));
}

// tanh within a couple of ulp: an odd polynomial below 0.625, 1 - 2 / (exp(2|x|) + 1) above,
// sign restored.
template <class S>
KORVID_SIMD_INLINE typename S::V tanhAccurate (typename S::V x)
{
    using V = typename S::V;
    const V one = S::set1 (1.0f);
    const V ax = S::abs (x);
    const V sign = S::signBit (x);

    const V z = S::mul (x, x);
    V p = S::set1 (-5.70498872745E-3f);
    p = S::fmadd (p, z, S::set1 (2.06390887954E-2f));
    p = S::fmadd (p, z, S::set1 (-5.37397155531E-2f));
    p = S::fmadd (p, z, S::set1 (1.33314422036E-1f));
    p = S::fmadd (p, z, S::set1 (-3.33332819422E-1f));
    const V small = S::fmadd (S::mul (p, z), x, x);

    const V clipped = S::min (ax, S::set1 (9.0f));
    const V e1 = S::add (expAccurate<S> (S::add (clipped, clipped)), one);
    V large;
    if constexpr (S::fastReciprocal)
        large = S::fnmadd (S::set1 (2.0f), reciprocal<S> (e1), one);
    else
        large = S::sub (one, S::div (S::set1 (2.0f), e1));
    large = S::select (S::greater (ax, S::set1 (9.0f)), one, large);
    large = S::orBits (large, sign);

    return S::select (S::less (ax, S::set1 (0.625f)), small, large);
}

} // namespace KORVID_SIMD_ISA
} // namespace korvid::simd
