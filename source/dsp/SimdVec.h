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

    // Exponential tables of 2^tableBits entries (see expTable below): the entry picked by the low
    // bits of v's bit pattern, and y times 2 to the power of v's bits above them.
    static constexpr int tableBits = 3;
    static KORVID_SIMD_INLINE V lookupLowBits (const float* table, V v)
    {
        return _mm256_permutevar8x32_ps (_mm256_loadu_ps (table), _mm256_castps_si256 (v));
    }
    static KORVID_SIMD_INLINE V scaleByHighBits (V y, V v)
    {
        const __m256i e = _mm256_and_si256 (_mm256_slli_epi32 (_mm256_castps_si256 (v), 23 - tableBits),
                                            _mm256_set1_epi32 ((int) 0xFF800000u));
        return _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (y), e));
    }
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

    static constexpr int tableBits = 4;
    static KORVID_SIMD_INLINE V lookupLowBits (const float* table, V v)
    {
        return _mm512_permutexvar_ps (_mm512_castps_si512 (v), _mm512_loadu_ps (table));
    }
    static KORVID_SIMD_INLINE V scaleByHighBits (V y, V v)
    {
        const __m512i e = _mm512_and_si512 (_mm512_slli_epi32 (_mm512_castps_si512 (v), 23 - tableBits),
                                            _mm512_set1_epi32 ((int) 0xFF800000u));
        return _mm512_castsi512_ps (_mm512_add_epi32 (_mm512_castps_si512 (y), e));
    }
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

// n / d through the reciprocal where the width has the estimate, else by an exact division.
template <class S>
KORVID_SIMD_INLINE typename S::V divide (typename S::V n, typename S::V d)
{
    if constexpr (S::fastReciprocal)
        return S::mul (n, reciprocal<S> (d));
    else
        return S::div (n, d);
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

// 2^(j / 2^b) for j = 0 .. 2^b - 1 (b = 4 and b = 3), the tables of expTable.
alignas (64) inline constexpr float kExp2Table16[16] { 1.0f,
                                                       1.04427378242741384f,
                                                       1.09050773266525766f,
                                                       1.13878863475669165f,
                                                       1.18920711500272107f,
                                                       1.24185781207348405f,
                                                       1.29683955465100967f,
                                                       1.35425554693689273f,
                                                       1.41421356237309505f,
                                                       1.47682614593949931f,
                                                       1.54221082540794082f,
                                                       1.61049033194925431f,
                                                       1.68179283050742909f,
                                                       1.75625216037329948f,
                                                       1.83400808640934246f,
                                                       1.91520656139714729f };
alignas (32) inline constexpr float kExp2Table8[8] { 1.0f,
                                                     1.09050773266525766f,
                                                     1.18920711500272107f,
                                                     1.29683955465100967f,
                                                     1.41421356237309505f,
                                                     1.54221082540794082f,
                                                     1.68179283050742909f,
                                                     1.83400808640934246f };

// e^x for x in [-87, 88] (callers clamp), within about an ulp. With B = 2^tableBits,
// x = (B n + j) ln2 / B + r, |r| <= ln2 / 2B, and e^x = T[j] (1 + q(r)) 2^n: the table entry is
// one permute, q a minimax polynomial of degree 3 (B = 16) or 4 (B = 8), and 2^n is added to the
// exponent in integer arithmetic. k = B n + j is rounded by adding 1.5 * 2^23, which leaves it in
// the low bits of the sum.
template <class S>
KORVID_SIMD_INLINE typename S::V expTable (typename S::V x)
{
    using V = typename S::V;
    constexpr bool sixteen = S::tableBits == 4;
    constexpr double step = (sixteen ? 1.0 / 16.0 : 1.0 / 8.0) * 0.69314718055994530942;
    constexpr float stepHi = (float) step;
    constexpr float stepLo = (float) (step - (double) stepHi);

    const V magic = S::set1 (12582912.0f);
    const V t = S::fmadd (x, S::set1 ((float) (1.0 / step)), magic);
    const V k = S::sub (t, magic);
    V r = S::fnmadd (k, S::set1 (stepHi), x);
    r = S::fnmadd (k, S::set1 (stepLo), r);

    V q;
    if constexpr (sixteen)
    {
        q = S::fmadd (S::set1 (1.666671838e-01f), r, S::set1 (5.000161574e-01f));
    }
    else
    {
        q = S::fmadd (S::set1 (4.166043155e-02f), r, S::set1 (1.666802587e-01f));
        q = S::fmadd (q, r, S::set1 (5.000000128e-01f));
    }
    q = S::mul (S::fmadd (q, r, S::set1 (1.0f)), r);

    const V T = S::lookupLowBits (sixteen ? kExp2Table16 : kExp2Table8, t);
    return S::scaleByHighBits (S::fmadd (T, q, T), t);
}

// tanh(x) as num / den within about an ulp, for callers that fold the division into another one:
// below |x| = 0.625 an odd polynomial over 1 (exact for tiny x, denormals included), above it
// (1 - e) / (1 + e) with e = e^-2|x| from expTable and the sign restored. |x| is clamped at 9,
// where tanh is 1 within half an ulp; den stays in [1, 2].
template <class S>
KORVID_SIMD_INLINE void tanhFraction (typename S::V x, typename S::V& num, typename S::V& den)
{
    using V = typename S::V;
    const V one = S::set1 (1.0f);
    const V ax = S::min (S::abs (x), S::set1 (9.0f));

    const V z = S::mul (x, x);
    V p = S::fmadd (S::set1 (-5.70498872745E-3f), z, S::set1 (2.06390887954E-2f));
    p = S::fmadd (p, z, S::set1 (-5.37397155531E-2f));
    p = S::fmadd (p, z, S::set1 (1.33314422036E-1f));
    p = S::fmadd (p, z, S::set1 (-3.33332819422E-1f));
    const V small = S::fmadd (S::mul (p, z), x, x);

    const V e = expTable<S> (S::mul (ax, S::set1 (-2.0f)));
    const V large = S::orBits (S::sub (one, e), S::signBit (x));

    const auto isSmall = S::less (ax, S::set1 (0.625f));
    num = S::select (isSmall, small, large);
    den = S::select (isSmall, one, S::add (one, e));
}

template <class S>
KORVID_SIMD_INLINE typename S::V tanhAccurate (typename S::V x)
{
    typename S::V num, den;
    tanhFraction<S> (x, num, den);
    return divide<S> (num, den);
}

// e^-x for a sigmoid gate, x clamped so that the result stays a normal number and (1 + e^-x)
// times a tanh denominator (at most 2) stays finite.
template <class S>
KORVID_SIMD_INLINE typename S::V expNegGate (typename S::V x)
{
    const typename S::V e = S::min (S::max (S::sub (S::zero(), x), S::set1 (-87.0f)), S::set1 (80.0f));
    return expTable<S> (e);
}

} // namespace KORVID_SIMD_ISA
} // namespace korvid::simd
