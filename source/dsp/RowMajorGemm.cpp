/*
 * Picks a kernel on each call from the level then in force. The scalar kernel here fills C row by
 * row, adding in place when both factors are 1.
 */
#include "dsp/RowMajorGemm.h"

#include "dsp/SimdLevel.h"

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
            // Taking B row by row keeps its reads contiguous and adds the products to C in k
            // order, as the AVX2 kernel does; K = 0 leaves C unchanged.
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
            // With beta 0 the old c[j] is not read, so NaN or uninitialised contents cannot reach
            // the result.
            c[j] = alpha * acc + (beta == 0.0f ? 0.0f : beta * c[j]);
        }
    }
}

void rowMajorSgemm (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                    float* C, int ldc)
{
    if (simd::activeLevel() >= simd::avx2)
        rowMajorSgemmAvx2 (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
    else
        rowMajorSgemmScalar (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

} // namespace korvid::gemm
