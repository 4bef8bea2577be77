#include "dsp/LstmKernels.h"

#include "dsp/SimdLevel.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
 #define KORVID_LSTM_X86 1
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #include <immintrin.h>
 #pragma GCC diagnostic pop
#else
 #define KORVID_LSTM_X86 0
#endif

namespace korvid::lstmkernels
{

namespace
{

// Forget factor t corrected for the rate ratio, and the matching input scale s.
inline void rateCorrect (const CellParams& p, float f, float& t, float& s)
{
    switch (p.mode)
    {
        case 1:
            t = std::sqrt (f);
            break;
        case 2:
            t = std::sqrt (std::sqrt (f));
            break;
        case 3:
            t = std::sqrt (std::sqrt (std::sqrt (f)));
            break;
        default:
            if (! p.usePow)
            {
                t = f;
                s = 1.0f;
                return;
            }
            t = std::pow (f, p.invR);
            break;
    }

    const float oneMinusF = 1.0f - f;
    s = oneMinusF > 1e-6f ? (1.0f - t) / oneMinusF : p.invR;
}

inline float sanitize (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

} // namespace

float runScalar (const CellParams& p, float* h, float* c, float* a, const float* in, float* out, int n)
{
    const int H = p.H;
    const int S = p.stride;
    const int G = 4 * H;
    float y = 0.0f;

    for (int t = 0; t < n; ++t)
    {
        const float u = sanitize (in[t]);
        const float x = u * p.invNorm;

        for (int q = 0; q < G; ++q)
            a[q] = p.Wih[q] * x + p.bias[q];

        for (int j = 0; j < H; ++j)
        {
            const float hj = h[j];
            const float* row = p.Whh + (long) j * S;
            for (int q = 0; q < G; ++q)
                a[q] += row[q] * hj;
        }

        float head = 0.0f;
        for (int m = 0; m < H; ++m)
        {
            const float ig = 1.0f / (1.0f + std::exp (-a[m]));
            const float fg = 1.0f / (1.0f + std::exp (-a[H + m]));
            const float gg = std::tanh (a[2 * H + m]);
            const float og = 1.0f / (1.0f + std::exp (-a[3 * H + m]));

            float tf = fg, s = 1.0f;
            rateCorrect (p, fg, tf, s);

            c[m] = gg * ig * s + tf * c[m];
            h[m] = std::tanh (c[m]) * og;
            head += p.headW[m] * h[m];
        }

        head = p.headB + head;
        y = (p.norm * head + u) * p.gain - p.dcOffset;
        out[t] = y;
    }

    return y;
}

#if KORVID_LSTM_X86

 #define KORVID_AVX2 __attribute__ ((target ("avx2,fma")))

namespace
{

// exp with range reduction by ln 2 and a degree-7 polynomial; about 1 ulp. Results below the
// smallest normal come out as 0.
KORVID_AVX2 inline __m256 exp8 (__m256 x)
{
    x = _mm256_min_ps (x, _mm256_set1_ps (88.0f));
    x = _mm256_max_ps (x, _mm256_set1_ps (-87.3365447505531f));

    __m256 fx = _mm256_fmadd_ps (x, _mm256_set1_ps (1.44269504088896341f), _mm256_set1_ps (0.5f));
    fx = _mm256_floor_ps (fx);

    x = _mm256_fnmadd_ps (fx, _mm256_set1_ps (0.693359375f), x);
    x = _mm256_fnmadd_ps (fx, _mm256_set1_ps (-2.12194440e-4f), x);

    const __m256 z = _mm256_mul_ps (x, x);
    __m256 y = _mm256_set1_ps (1.9875691500E-4f);
    y = _mm256_fmadd_ps (y, x, _mm256_set1_ps (1.3981999507E-3f));
    y = _mm256_fmadd_ps (y, x, _mm256_set1_ps (8.3334519073E-3f));
    y = _mm256_fmadd_ps (y, x, _mm256_set1_ps (4.1665795894E-2f));
    y = _mm256_fmadd_ps (y, x, _mm256_set1_ps (1.6666665459E-1f));
    y = _mm256_fmadd_ps (y, x, _mm256_set1_ps (5.0000001201E-1f));
    y = _mm256_fmadd_ps (y, z, x);
    y = _mm256_add_ps (y, _mm256_set1_ps (1.0f));

    __m256i e = _mm256_cvttps_epi32 (fx);
    e = _mm256_add_epi32 (e, _mm256_set1_epi32 (127));
    e = _mm256_slli_epi32 (e, 23);
    return _mm256_mul_ps (y, _mm256_castsi256_ps (e));
}

KORVID_AVX2 inline __m256 sigmoid8 (__m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    return _mm256_div_ps (one, _mm256_add_ps (one, exp8 (_mm256_sub_ps (_mm256_setzero_ps(), x))));
}

// tanh: odd polynomial below 0.625, 1 - 2 / (exp(2|x|) + 1) above, sign restored.
KORVID_AVX2 inline __m256 tanh8 (__m256 x)
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    const __m256 ax = _mm256_andnot_ps (signMask, x);
    const __m256 sign = _mm256_and_ps (signMask, x);

    const __m256 z = _mm256_mul_ps (x, x);
    __m256 p = _mm256_set1_ps (-5.70498872745E-3f);
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (2.06390887954E-2f));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (-5.37397155531E-2f));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (1.33314422036E-1f));
    p = _mm256_fmadd_ps (p, z, _mm256_set1_ps (-3.33332819422E-1f));
    const __m256 small = _mm256_fmadd_ps (_mm256_mul_ps (p, z), x, x);

    const __m256 e = exp8 (
        _mm256_add_ps (_mm256_min_ps (ax, _mm256_set1_ps (9.0f)), _mm256_min_ps (ax, _mm256_set1_ps (9.0f))));
    __m256 large = _mm256_sub_ps (_mm256_set1_ps (1.0f),
                                  _mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (e, _mm256_set1_ps (1.0f))));
    large = _mm256_blendv_ps (large, _mm256_set1_ps (1.0f), _mm256_cmp_ps (ax, _mm256_set1_ps (9.0f), _CMP_GT_OQ));
    large = _mm256_or_ps (large, sign);

    return _mm256_blendv_ps (large, small, _mm256_cmp_ps (ax, _mm256_set1_ps (0.625f), _CMP_LT_OQ));
}

KORVID_AVX2 inline float hsum (__m256 v)
{
    __m128 s = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    s = _mm_add_ps (s, _mm_movehl_ps (s, s));
    s = _mm_add_ss (s, _mm_movehdup_ps (s));
    return _mm_cvtss_f32 (s);
}

// Gate pre-activations: a = Wih * x + bias + sum_j Whh[j] * h[j], in blocks of NV vectors.
template <int NV>
KORVID_AVX2 inline void gateBlock (const CellParams& p, const float* h, float* a, int off, __m256 xv)
{
    __m256 acc[(size_t) NV];
    for (int v = 0; v < NV; ++v)
        acc[v] = _mm256_fmadd_ps (_mm256_loadu_ps (p.Wih + off + 8 * v), xv, _mm256_loadu_ps (p.bias + off + 8 * v));

    const float* row = p.Whh + off;
    for (int j = 0; j < p.H; ++j, row += p.stride)
    {
        const __m256 hj = _mm256_broadcast_ss (h + j);
        for (int v = 0; v < NV; ++v)
            acc[v] = _mm256_fmadd_ps (_mm256_loadu_ps (row + 8 * v), hj, acc[v]);
    }

    for (int v = 0; v < NV; ++v)
        _mm256_store_ps (a + off + 8 * v, acc[v]);
}

} // namespace

KORVID_AVX2 float runAvx2 (const CellParams& p, float* h, float* c, float* a, const float* in, float* out, int n)
{
    const int H = p.H;
    const int S = p.stride;
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 threshold = _mm256_set1_ps (1e-6f);
    const __m256 invRv = _mm256_set1_ps (p.invR);
    float y = 0.0f;

    for (int t = 0; t < n; ++t)
    {
        const float u = sanitize (in[t]);
        const float x = u * p.invNorm;
        const __m256 xv = _mm256_set1_ps (x);

        int off = 0;
        for (; off + 64 <= S; off += 64)
            gateBlock<8> (p, h, a, off, xv);
        for (; off + 32 <= S; off += 32)
            gateBlock<4> (p, h, a, off, xv);
        for (; off < S; off += 8)
            gateBlock<1> (p, h, a, off, xv);

        __m256 headAcc = _mm256_setzero_ps();
        int m = 0;
        for (; m + 8 <= H; m += 8)
        {
            const __m256 ig = sigmoid8 (_mm256_loadu_ps (a + m));
            const __m256 fg = sigmoid8 (_mm256_loadu_ps (a + H + m));
            const __m256 gg = tanh8 (_mm256_loadu_ps (a + 2 * H + m));
            const __m256 og = sigmoid8 (_mm256_loadu_ps (a + 3 * H + m));

            __m256 tf = fg, s = one;
            if (p.mode != 0 || p.usePow)
            {
                if (p.mode == 0)
                {
                    alignas (32) float fv[8];
                    _mm256_store_ps (fv, fg);
                    for (float& v : fv)
                        v = std::pow (v, p.invR);
                    tf = _mm256_load_ps (fv);
                }
                else
                {
                    tf = _mm256_sqrt_ps (fg);
                    if (p.mode >= 2)
                        tf = _mm256_sqrt_ps (tf);
                    if (p.mode >= 3)
                        tf = _mm256_sqrt_ps (tf);
                }

                const __m256 oneMinusF = _mm256_sub_ps (one, fg);
                const __m256 ratio = _mm256_div_ps (_mm256_sub_ps (one, tf), oneMinusF);
                s = _mm256_blendv_ps (invRv, ratio, _mm256_cmp_ps (oneMinusF, threshold, _CMP_GT_OQ));
            }

            const __m256 cPrev = _mm256_loadu_ps (c + m);
            const __m256 cNew = _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (gg, ig), s), _mm256_mul_ps (tf, cPrev));
            _mm256_storeu_ps (c + m, cNew);

            const __m256 hNew = _mm256_mul_ps (tanh8 (cNew), og);
            _mm256_storeu_ps (h + m, hNew);
            headAcc = _mm256_fmadd_ps (_mm256_loadu_ps (p.headW + m), hNew, headAcc);
        }

        float head = hsum (headAcc);
        for (; m < H; ++m)
        {
            const float ig = 1.0f / (1.0f + std::exp (-a[m]));
            const float fg = 1.0f / (1.0f + std::exp (-a[H + m]));
            const float gg = std::tanh (a[2 * H + m]);
            const float og = 1.0f / (1.0f + std::exp (-a[3 * H + m]));

            float tf = fg, s = 1.0f;
            rateCorrect (p, fg, tf, s);

            c[m] = gg * ig * s + tf * c[m];
            h[m] = std::tanh (c[m]) * og;
            head += p.headW[m] * h[m];
        }

        head = p.headB + head;
        y = (p.norm * head + u) * p.gain - p.dcOffset;
        out[t] = y;
    }

    return y;
}

 #define KORVID_AVX512 __attribute__ ((target ("avx512f")))

namespace
{

KORVID_AVX512 inline __m512 exp16 (__m512 x)
{
    x = _mm512_min_ps (x, _mm512_set1_ps (88.0f));
    x = _mm512_max_ps (x, _mm512_set1_ps (-87.3365447505531f));

    __m512 fx = _mm512_fmadd_ps (x, _mm512_set1_ps (1.44269504088896341f), _mm512_set1_ps (0.5f));
    fx = _mm512_roundscale_ps (fx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);

    x = _mm512_fnmadd_ps (fx, _mm512_set1_ps (0.693359375f), x);
    x = _mm512_fnmadd_ps (fx, _mm512_set1_ps (-2.12194440e-4f), x);

    const __m512 z = _mm512_mul_ps (x, x);
    __m512 y = _mm512_set1_ps (1.9875691500E-4f);
    y = _mm512_fmadd_ps (y, x, _mm512_set1_ps (1.3981999507E-3f));
    y = _mm512_fmadd_ps (y, x, _mm512_set1_ps (8.3334519073E-3f));
    y = _mm512_fmadd_ps (y, x, _mm512_set1_ps (4.1665795894E-2f));
    y = _mm512_fmadd_ps (y, x, _mm512_set1_ps (1.6666665459E-1f));
    y = _mm512_fmadd_ps (y, x, _mm512_set1_ps (5.0000001201E-1f));
    y = _mm512_fmadd_ps (y, z, x);
    y = _mm512_add_ps (y, _mm512_set1_ps (1.0f));

    __m512i e = _mm512_cvttps_epi32 (fx);
    e = _mm512_add_epi32 (e, _mm512_set1_epi32 (127));
    e = _mm512_slli_epi32 (e, 23);
    return _mm512_mul_ps (y, _mm512_castsi512_ps (e));
}

// 1/d from the 14-bit estimate and one Newton step: within about an ulp, at a fraction of a
// division's cost.
KORVID_AVX512 inline __m512 recip16 (__m512 d)
{
    const __m512 r = _mm512_rcp14_ps (d);
    return _mm512_mul_ps (r, _mm512_fnmadd_ps (d, r, _mm512_set1_ps (2.0f)));
}

KORVID_AVX512 inline __m512 sigmoid16 (__m512 x)
{
    const __m512 one = _mm512_set1_ps (1.0f);
    return recip16 (_mm512_add_ps (one, exp16 (_mm512_sub_ps (_mm512_setzero_ps(), x))));
}

KORVID_AVX512 inline __m512 tanh16 (__m512 x)
{
    const __m512i signBit = _mm512_set1_epi32 ((int) 0x80000000u);
    const __m512 ax = _mm512_abs_ps (x);
    const __m512i sign = _mm512_and_si512 (_mm512_castps_si512 (x), signBit);

    const __m512 z = _mm512_mul_ps (x, x);
    __m512 p = _mm512_set1_ps (-5.70498872745E-3f);
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (2.06390887954E-2f));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (-5.37397155531E-2f));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (1.33314422036E-1f));
    p = _mm512_fmadd_ps (p, z, _mm512_set1_ps (-3.33332819422E-1f));
    const __m512 small = _mm512_fmadd_ps (_mm512_mul_ps (p, z), x, x);

    const __m512 clipped = _mm512_min_ps (ax, _mm512_set1_ps (9.0f));
    const __m512 e = exp16 (_mm512_add_ps (clipped, clipped));
    __m512 large = _mm512_fnmadd_ps (_mm512_set1_ps (2.0f), recip16 (_mm512_add_ps (e, _mm512_set1_ps (1.0f))),
                                     _mm512_set1_ps (1.0f));
    large = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (ax, _mm512_set1_ps (9.0f), _CMP_GT_OQ), large,
                                  _mm512_set1_ps (1.0f));
    large = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (large), sign));

    return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (ax, _mm512_set1_ps (0.625f), _CMP_LT_OQ), large, small);
}

// Two interleaved partial sums (even and odd hidden units) halve the FMA dependency chains.
template <int NV>
KORVID_AVX512 inline void gateBlock16 (const CellParams& p, const float* h, float* a, int off, __m512 xv)
{
    __m512 acc[(size_t) NV], odd[(size_t) NV];
    for (int v = 0; v < NV; ++v)
    {
        acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (p.Wih + off + 16 * v), xv, _mm512_loadu_ps (p.bias + off + 16 * v));
        odd[v] = _mm512_setzero_ps();
    }

    const float* row = p.Whh + off;
    const int H = p.H;
    const long S = p.stride;
    int j = 0;
    for (; j + 2 <= H; j += 2, row += 2 * S)
    {
        const __m512 h0 = _mm512_set1_ps (h[j]);
        const __m512 h1 = _mm512_set1_ps (h[j + 1]);
        for (int v = 0; v < NV; ++v)
        {
            acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (row + 16 * v), h0, acc[v]);
            odd[v] = _mm512_fmadd_ps (_mm512_loadu_ps (row + S + 16 * v), h1, odd[v]);
        }
    }
    if (j < H)
    {
        const __m512 h0 = _mm512_set1_ps (h[j]);
        for (int v = 0; v < NV; ++v)
            acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (row + 16 * v), h0, acc[v]);
    }

    for (int v = 0; v < NV; ++v)
        _mm512_storeu_ps (a + off + 16 * v, _mm512_add_ps (acc[v], odd[v]));
}

} // namespace

KORVID_AVX512 float runAvx512 (const CellParams& p, float* h, float* c, float* a, const float* in, float* out, int n)
{
    const int H = p.H;
    const int S = p.stride;
    const __m512 one = _mm512_set1_ps (1.0f);
    const __m512 threshold = _mm512_set1_ps (1e-6f);
    const __m512 invRv = _mm512_set1_ps (p.invR);
    const bool corrected = p.mode != 0 || p.usePow;
    float y = 0.0f;

    for (int t = 0; t < n; ++t)
    {
        const float u = sanitize (in[t]);
        const __m512 xv = _mm512_set1_ps (u * p.invNorm);

        int off = 0;
        for (; off + 192 <= S; off += 192)
            gateBlock16<12> (p, h, a, off, xv);
        for (; off + 64 <= S; off += 64)
            gateBlock16<4> (p, h, a, off, xv);
        for (; off < S; off += 16)
            gateBlock16<1> (p, h, a, off, xv);

        __m512 headAcc = _mm512_setzero_ps();
        for (int m = 0; m < H; m += 16)
        {
            const __mmask16 k = H - m >= 16 ? (__mmask16) 0xFFFF : (__mmask16) ((1u << (H - m)) - 1u);
            const __m512 ig = sigmoid16 (_mm512_maskz_loadu_ps (k, a + m));
            const __m512 fg = sigmoid16 (_mm512_maskz_loadu_ps (k, a + H + m));
            const __m512 gg = tanh16 (_mm512_maskz_loadu_ps (k, a + 2 * H + m));
            const __m512 og = sigmoid16 (_mm512_maskz_loadu_ps (k, a + 3 * H + m));

            __m512 tf = fg, s = one;
            if (corrected)
            {
                if (p.mode == 0)
                {
                    alignas (64) float fv[16];
                    _mm512_store_ps (fv, fg);
                    for (float& v : fv)
                        v = std::pow (v, p.invR);
                    tf = _mm512_load_ps (fv);
                }
                else
                {
                    tf = _mm512_sqrt_ps (fg);
                    if (p.mode >= 2)
                        tf = _mm512_sqrt_ps (tf);
                    if (p.mode >= 3)
                        tf = _mm512_sqrt_ps (tf);
                }

                const __m512 oneMinusF = _mm512_sub_ps (one, fg);
                const __m512 ratio = _mm512_mul_ps (_mm512_sub_ps (one, tf), recip16 (oneMinusF));
                s = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (oneMinusF, threshold, _CMP_GT_OQ), invRv, ratio);
            }

            const __m512 cPrev = _mm512_maskz_loadu_ps (k, c + m);
            const __m512 cNew = _mm512_add_ps (_mm512_mul_ps (_mm512_mul_ps (gg, ig), s), _mm512_mul_ps (tf, cPrev));
            _mm512_mask_storeu_ps (c + m, k, cNew);

            const __m512 hNew = _mm512_mul_ps (tanh16 (cNew), og);
            _mm512_mask_storeu_ps (h + m, k, hNew);
            headAcc = _mm512_fmadd_ps (_mm512_maskz_loadu_ps (k, p.headW + m), hNew, headAcc);
        }

        const float head = p.headB + _mm512_reduce_add_ps (headAcc);
        y = (p.norm * head + u) * p.gain - p.dcOffset;
        out[t] = y;
    }

    return y;
}

KORVID_AVX512 static float expOneAvx512 (float x)
{
    return _mm512_cvtss_f32 (exp16 (_mm512_set1_ps (x)));
}

KORVID_AVX512 static float tanhOneAvx512 (float x)
{
    return _mm512_cvtss_f32 (tanh16 (_mm512_set1_ps (x)));
}

KORVID_AVX2 static float expOneAvx2 (float x)
{
    return _mm256_cvtss_f32 (exp8 (_mm256_set1_ps (x)));
}

KORVID_AVX2 static float tanhOneAvx2 (float x)
{
    return _mm256_cvtss_f32 (tanh8 (_mm256_set1_ps (x)));
}

float expAccurate (float x)
{
    const int level = simd::activeLevel();
    if (level >= simd::avx512)
        return expOneAvx512 (x);
    return level >= simd::avx2 ? expOneAvx2 (x) : std::exp (x);
}

float tanhAccurate (float x)
{
    const int level = simd::activeLevel();
    if (level >= simd::avx512)
        return tanhOneAvx512 (x);
    return level >= simd::avx2 ? tanhOneAvx2 (x) : std::tanh (x);
}

float run (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    const int level = simd::activeLevel();
    if (level >= simd::avx512)
        return runAvx512 (p, h, c, gates, in, out, n);
    if (level >= simd::avx2)
        return runAvx2 (p, h, c, gates, in, out, n);
    return runScalar (p, h, c, gates, in, out, n);
}

#else

float runAvx512 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    return runScalar (p, h, c, gates, in, out, n);
}

float runAvx2 (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    return runScalar (p, h, c, gates, in, out, n);
}

float expAccurate (float x)
{
    return std::exp (x);
}
float tanhAccurate (float x)
{
    return std::tanh (x);
}

float run (const CellParams& p, float* h, float* c, float* gates, const float* in, float* out, int n)
{
    return runScalar (p, h, c, gates, in, out, n);
}

#endif

} // namespace korvid::lstmkernels
