#include "dsp/RowMajorGemm.h"

#include "dsp/SimdLevel.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
 #define KORVID_GEMM_X86 1
 #include <immintrin.h>
#else
 #define KORVID_GEMM_X86 0
#endif

namespace korvid::gemm
{

void rowMajorSgemmScalar (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                          float beta, float* C, int ldc)
{
    const bool plain = (alpha == 1.0f && beta == 1.0f);

    for (int i = 0; i < M; ++i)
    {
        float* c = C + (long) i * ldc;
        const float* a = A + (long) i * lda;

        if (plain)
        {
            for (int k = 0; k < K; ++k)
            {
                const float av = a[k];
                const float* b = B + (long) k * ldb;
                for (int j = 0; j < N; ++j)
                    c[j] += av * b[j];
            }
            continue;
        }

        for (int j = 0; j < N; ++j)
        {
            float acc = 0.0f;
            for (int k = 0; k < K; ++k)
                acc += a[k] * B[(long) k * ldb + j];
            c[j] = alpha * acc + (beta == 0.0f ? 0.0f : beta * c[j]);
        }
    }
}

#if KORVID_GEMM_X86

 #define KORVID_AVX2 __attribute__ ((target ("avx2,fma")))

namespace
{

// MR rows by NV vectors of 8 columns, accumulating into C in k order.
template <int MR, int NV>
KORVID_AVX2 inline void kernelAccumulate (int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc)
{
    __m256 acc[(size_t) MR][(size_t) NV];

    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
            acc[r][v] = _mm256_loadu_ps (C + (long) r * ldc + 8 * v);

    for (int k = 0; k < K; ++k)
    {
        __m256 b[(size_t) NV];
        for (int v = 0; v < NV; ++v)
            b[v] = _mm256_loadu_ps (B + (long) k * ldb + 8 * v);

        for (int r = 0; r < MR; ++r)
        {
            const __m256 a = _mm256_broadcast_ss (A + (long) r * lda + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = _mm256_fmadd_ps (a, b[v], acc[r][v]);
        }
    }

    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
            _mm256_storeu_ps (C + (long) r * ldc + 8 * v, acc[r][v]);
}

// Fewer than 8 columns left: masked loads and stores, same arithmetic.
template <int MR>
KORVID_AVX2 inline void kernelAccumulateMasked (int K, const float* A, int lda, const float* B, int ldb, float* C,
                                                int ldc, __m256i mask)
{
    __m256 acc[(size_t) MR];

    for (int r = 0; r < MR; ++r)
        acc[r] = _mm256_maskload_ps (C + (long) r * ldc, mask);

    for (int k = 0; k < K; ++k)
    {
        const __m256 b = _mm256_maskload_ps (B + (long) k * ldb, mask);
        for (int r = 0; r < MR; ++r)
            acc[r] = _mm256_fmadd_ps (_mm256_broadcast_ss (A + (long) r * lda + k), b, acc[r]);
    }

    for (int r = 0; r < MR; ++r)
        _mm256_maskstore_ps (C + (long) r * ldc, mask, acc[r]);
}

template <int MR, int NV>
KORVID_AVX2 void panelRows (int M, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc)
{
    int i = 0;
    for (; i + MR <= M; i += MR)
        kernelAccumulate<MR, NV> (K, A + (long) i * lda, lda, B, ldb, C + (long) i * ldc, ldc);
    for (; i < M; ++i)
        kernelAccumulate<1, NV> (K, A + (long) i * lda, lda, B, ldb, C + (long) i * ldc, ldc);
}

KORVID_AVX2 void accumulateAvx2 (int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C,
                                 int ldc)
{
    int j = 0;

    for (; j + 16 <= N; j += 16)
        panelRows<6, 2> (M, K, A, lda, B + j, ldb, C + j, ldc);

    for (; j + 8 <= N; j += 8)
        panelRows<8, 1> (M, K, A, lda, B + j, ldb, C + j, ldc);

    if (j < N)
    {
        alignas (32) int lanes[8];
        for (int l = 0; l < 8; ++l)
            lanes[l] = (j + l < N) ? -1 : 0;
        const __m256i mask = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes));

        int i = 0;
        for (; i + 4 <= M; i += 4)
            kernelAccumulateMasked<4> (K, A + (long) i * lda, lda, B + j, ldb, C + (long) i * ldc + j, ldc, mask);
        for (; i < M; ++i)
            kernelAccumulateMasked<1> (K, A + (long) i * lda, lda, B + j, ldb, C + (long) i * ldc + j, ldc, mask);
    }
}

} // namespace

KORVID_AVX2 void rowMajorSgemmAvx2 (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                                    float beta, float* C, int ldc)
{
    if (M <= 0 || N <= 0)
        return;

    if (alpha == 1.0f && beta == 1.0f)
    {
        accumulateAvx2 (M, N, K, A, lda, B, ldb, C, ldc);
        return;
    }

    // Not used by the engines: product into zeroed rows, then scaled and combined row by row.
    float row[256];
    for (int i = 0; i < M; ++i)
    {
        float* c = C + (long) i * ldc;
        for (int j0 = 0; j0 < N; j0 += 256)
        {
            const int w = (N - j0 < 256) ? (N - j0) : 256;
            for (int j = 0; j < w; ++j)
                row[j] = 0.0f;
            accumulateAvx2 (1, w, K, A + (long) i * lda, lda, B + j0, ldb, row, w);
            for (int j = 0; j < w; ++j)
                c[j0 + j] = alpha * row[j] + (beta == 0.0f ? 0.0f : beta * c[j0 + j]);
        }
    }
}

bool hasAvx2Fma()
{
    return simd::supportedLevel() >= simd::avx2;
}

#else

void rowMajorSgemmAvx2 (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                        float* C, int ldc)
{
    rowMajorSgemmScalar (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

bool hasAvx2Fma()
{
    return false;
}

#endif

void rowMajorSgemm (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                    float* C, int ldc)
{
    if (simd::activeLevel() >= simd::avx2)
        rowMajorSgemmAvx2 (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
    else
        rowMajorSgemmScalar (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

} // namespace korvid::gemm
