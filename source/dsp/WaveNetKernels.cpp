/*
 * Computes one FiLM layer with AVX-512F, or with AVX2 and FMA. Both paths run alike: the public
 * function turns C into template arguments, a driver loads the lane mask and the conditioning
 * vectors and cuts the block into tiles of rows, and a row kernel sums the weighted past and
 * current inputs, applies the tanh and stores the results. Nothing is kept between calls, so
 * history and skip sum belong to the caller. On other processors both queries answer false and the
 * kernels do nothing.
 */
#include "dsp/WaveNetKernels.h"

#include "dsp/SimdLevel.h"

#if defined(__x86_64__) || defined(_M_X64)
 #define KORVID_WNK_X86 1
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #include <immintrin.h>
 #pragma GCC diagnostic pop
#else
 #define KORVID_WNK_X86 0
#endif

namespace korvid::wnkernels
{

#if KORVID_WNK_X86

 // Enables AVX-512F for the marked functions alone, so the file itself needs no such compiler
 // flag. Running one on a processor without it is an illegal instruction, so hasAvx512() must be
 // true first.
 #define KORVID_AVX512 __attribute__ ((target ("avx512f")))

bool hasAvx512()
{
    return simd::activeLevel() >= simd::avx512;
}

bool hasAvx2()
{
    return simd::activeLevel() >= simd::avx2;
}

namespace
{

KORVID_AVX512 inline __m512 tanhP16 (__m512 x)
{
    const __m512 x2 = _mm512_mul_ps (x, x);
    const __m512 num = _mm512_mul_ps (x, _mm512_add_ps (x2, _mm512_set1_ps (27.0f)));
    const __m512 den = _mm512_fmadd_ps (_mm512_set1_ps (9.0f), x2, _mm512_set1_ps (27.0f));
    // The estimate is good to about 14 bits, and one Newton step, r * (2 - den * r), squares its
    // relative error to about 2^-28. den is at least 27, so there is no division by zero.
    __m512 r = _mm512_rcp14_ps (den);
    r = _mm512_mul_ps (r, _mm512_fnmadd_ps (den, r, _mm512_set1_ps (2.0f)));
    __m512 y = _mm512_mul_ps (num, r);

    // The rational form reaches 1 at x = 3 and overshoots beyond it (172 / 171 at x = 4), so
    // larger inputs are pinned to 1 as in the scalar tanhP. This also replaces the NaN that an
    // infinite x leaves in y.
    y = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (x, _mm512_set1_ps (4.0f), _CMP_GT_OQ), y, _mm512_set1_ps (1.0f));
    y = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (x, _mm512_set1_ps (-4.0f), _CMP_LT_OQ), y, _mm512_set1_ps (-1.0f));
    return y;
}

// CT: the channel count when known at compile time (0: use C).
template <int MR, int CT>
KORVID_AVX512 inline void filmRows (int Crt, __mmask16 mask, const float* past, long ps, const float* W, __m512 bias,
                                    __m512 g, __m512 b, const float* cur, float* next, float* skip)
{
    const int C = CT > 0 ? CT : Crt;
    __m512 acc[(unsigned) MR];
    for (int r = 0; r < MR; ++r)
        acc[r] = bias;

    // Row k of W holds the weights from input k to every output channel, so one broadcast input
    // updates a whole output row at once. Each weight row is loaded once and shared by the MR
    // rows.
    for (int k = 0; k < C; ++k)
    {
        const __m512 w = _mm512_maskz_loadu_ps (mask, W + k * C);
        for (int r = 0; r < MR; ++r)
            acc[r] = _mm512_fmadd_ps (_mm512_set1_ps (past[r * ps + k]), w, acc[r]);
    }

    for (int k = 0; k < C; ++k)
    {
        // Weight rows C to 2C - 1 belong to the current inputs; the first C belong to the past
        // ones.
        const __m512 w = _mm512_maskz_loadu_ps (mask, W + (C + k) * C);
        for (int r = 0; r < MR; ++r)
            acc[r] = _mm512_fmadd_ps (_mm512_set1_ps (cur[(long) r * C + k]), w, acc[r]);
    }

    for (int r = 0; r < MR; ++r)
    {
        const __m512 a = tanhP16 (_mm512_fmadd_ps (acc[r], g, b));
        const long o = (long) r * C;
        // Rows lie C floats apart, so an unmasked store with C = 8 would overwrite the following
        // row. The mask also keeps the load from reading past the last row.
        _mm512_mask_storeu_ps (next + o, mask, _mm512_add_ps (_mm512_maskz_loadu_ps (mask, cur + o), a));
        // Adds the activation without the residual to what skip already holds, so the caller must
        // initialise it before the first layer.
        if (skip != nullptr)
            _mm512_mask_storeu_ps (skip + o, mask, _mm512_add_ps (_mm512_maskz_loadu_ps (mask, skip + o), a));
    }
}

template <int CT>
KORVID_AVX512 void filmLayer (int n, int C, const float* past, long ps, const float* W, const float* bias,
                              const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
    // One bit per channel: C = 8 gives 0xFF and C = 16 gives 0xFFFF. The shift is done in 32 bits,
    // so 16 does not overflow.
    const __mmask16 mask = (__mmask16) ((1u << C) - 1u);
    const __m512 bv = _mm512_maskz_loadu_ps (mask, bias);
    const __m512 gv = _mm512_maskz_loadu_ps (mask, gamma);
    const __m512 bev = _mm512_maskz_loadu_ps (mask, beta);

    int t = 0;
    // With n = 20, two tiles cover rows 0 to 15 and the loop below takes the last four singly. A
    // stride of 0 leaves past on the same row throughout.
    for (; t + 8 <= n; t += 8)
    {
        const long o = (long) t * C;
        filmRows<8, CT> (C, mask, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                         skip != nullptr ? skip + o : nullptr);
    }
    for (; t < n; ++t)
    {
        const long o = (long) t * C;
        filmRows<1, CT> (C, mask, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                         skip != nullptr ? skip + o : nullptr);
    }
}

} // namespace

void filmLayerAvx512 (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                      const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
    if (C == 16)
        filmLayer<16> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else if (C == 8)
        filmLayer<8> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else
        filmLayer<0> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
}

 #define KORVID_AVX2 __attribute__ ((target ("avx2,fma")))

namespace
{

KORVID_AVX2 inline __m256 tanhP8 (__m256 x)
{
    const __m256 x2 = _mm256_mul_ps (x, x);
    const __m256 num = _mm256_mul_ps (x, _mm256_add_ps (x2, _mm256_set1_ps (27.0f)));
    const __m256 den = _mm256_fmadd_ps (_mm256_set1_ps (9.0f), x2, _mm256_set1_ps (27.0f));
    // A true division here, so results can differ in the last bit from the AVX-512 path.
    __m256 y = _mm256_div_ps (num, den);
    y = _mm256_blendv_ps (y, _mm256_set1_ps (1.0f), _mm256_cmp_ps (x, _mm256_set1_ps (4.0f), _CMP_GT_OQ));
    y = _mm256_blendv_ps (y, _mm256_set1_ps (-1.0f), _mm256_cmp_ps (x, _mm256_set1_ps (-4.0f), _CMP_LT_OQ));
    return y;
}

// Vector v of NV per row; the last one only over the channels in its mask.
template <int NV>
KORVID_AVX2 inline __m256 loadPart (const float* p, int v, __m256i lastMask)
{
    // Masked-off lanes read as zero and their memory is not touched, so a partial last vector may
    // end at the end of a buffer.
    return v == NV - 1 ? _mm256_maskload_ps (p + 8 * v, lastMask) : _mm256_loadu_ps (p + 8 * v);
}

template <int NV>
KORVID_AVX2 inline void storePart (float* p, int v, __m256i lastMask, __m256 x)
{
    if (v == NV - 1)
        _mm256_maskstore_ps (p + 8 * v, lastMask, x);
    else
        _mm256_storeu_ps (p + 8 * v, x);
}

// NV vectors of 8 channels per row; mask covers the channels of the last vector.
template <int MR, int NV, int CT>
KORVID_AVX2 inline void filmRows8 (int Crt, __m256i lastMask, const float* past, long ps, const float* W,
                                   const __m256* bias, const __m256* g, const __m256* b, const float* cur, float* next,
                                   float* skip)
{
    const int C = CT > 0 ? CT : Crt;

    // One accumulator per row and vector, all starting from the bias, so the rows of a tile do not
    // depend on each other.
    __m256 acc[(unsigned) MR][(unsigned) NV];
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
            acc[r][v] = bias[v];

    for (int k = 0; k < C; ++k)
    {
        __m256 w[(unsigned) NV];
        for (int v = 0; v < NV; ++v)
            w[v] = loadPart<NV> (W + k * C, v, lastMask);
        for (int r = 0; r < MR; ++r)
        {
            const __m256 x = _mm256_broadcast_ss (past + r * ps + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = _mm256_fmadd_ps (x, w[v], acc[r][v]);
        }
    }

    for (int k = 0; k < C; ++k)
    {
        __m256 w[(unsigned) NV];
        for (int v = 0; v < NV; ++v)
            w[v] = loadPart<NV> (W + (C + k) * C, v, lastMask);
        for (int r = 0; r < MR; ++r)
        {
            const __m256 x = _mm256_broadcast_ss (cur + (long) r * C + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = _mm256_fmadd_ps (x, w[v], acc[r][v]);
        }
    }

    for (int r = 0; r < MR; ++r)
    {
        const long o = (long) r * C;
        for (int v = 0; v < NV; ++v)
        {
            // gamma and beta act on the finished sum, bias included, before the tanh.
            const __m256 a = tanhP8 (_mm256_fmadd_ps (acc[r][v], g[v], b[v]));
            storePart<NV> (next + o, v, lastMask, _mm256_add_ps (loadPart<NV> (cur + o, v, lastMask), a));
            if (skip != nullptr)
                storePart<NV> (skip + o, v, lastMask, _mm256_add_ps (loadPart<NV> (skip + o, v, lastMask), a));
        }
    }
}

template <int NV, int CT>
KORVID_AVX2 void filmLayer8 (int n, int C, const float* past, long ps, const float* W, const float* bias,
                             const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
    alignas (32) int lanes[8];
    // Channels left for the last vector: C = 12 with NV = 2 gives 4, so lanes 0 to 3 are set to -1
    // and the rest to 0. Masked loads and stores look at each lane's sign bit.
    const int lastCount = C - 8 * (NV - 1);
    for (int l = 0; l < 8; ++l)
        lanes[l] = l < lastCount ? -1 : 0;
    const __m256i lastMask = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes));

    __m256 bv[(unsigned) NV], gv[(unsigned) NV], bev[(unsigned) NV];
    for (int v = 0; v < NV; ++v)
    {
        // bias, gamma and beta hold just C values, so the last vector needs the partial mask here
        // too.
        const __m256i m = v == NV - 1 ? lastMask : _mm256_set1_epi32 (-1);
        bv[v] = _mm256_maskload_ps (bias + 8 * v, m);
        gv[v] = _mm256_maskload_ps (gamma + 8 * v, m);
        bev[v] = _mm256_maskload_ps (beta + 8 * v, m);
    }

    // With two vectors per row, 6 rows take 12 accumulators, which with 2 weight vectors and 1
    // broadcast input makes 15 of the 16 AVX registers. One vector per row leaves room for 8 rows.
    constexpr int MR = NV == 1 ? 8 : 6;
    int t = 0;
    for (; t + MR <= n; t += MR)
    {
        const long o = (long) t * C;
        filmRows8<MR, NV, CT> (C, lastMask, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                               skip != nullptr ? skip + o : nullptr);
    }
    // Leftover rows go through the same kernel one at a time, so a row gets the same arithmetic
    // wherever the tiles fall.
    for (; t < n; ++t)
    {
        const long o = (long) t * C;
        filmRows8<1, NV, CT> (C, lastMask, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                              skip != nullptr ? skip + o : nullptr);
    }
}

} // namespace

void filmLayerAvx2 (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                    const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
    // The common widths get constant loop bounds. Other counts pass CT = 0 and read C at run time,
    // with two vectors above 8 channels and one otherwise.
    if (C == 16)
        filmLayer8<2, 16> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else if (C == 8)
        filmLayer8<1, 8> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else if (C > 8)
        filmLayer8<2, 0> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else
        filmLayer8<1, 0> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
}

#else

bool hasAvx512()
{
    return false;
}

bool hasAvx2()
{
    return false;
}

// Present so that callers link on every platform; it leaves next and skip untouched, so callers
// must heed hasAvx2().
void filmLayerAvx2 (int, int, const float*, int, const float*, const float*, const float*, const float*, const float*,
                    float*, float*)
{}

void filmLayerAvx512 (int, int, const float*, int, const float*, const float*, const float*, const float*, const float*,
                      float*, float*)
{}

#endif

} // namespace korvid::wnkernels
