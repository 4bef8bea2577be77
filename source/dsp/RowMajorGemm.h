#pragma once

// Row-major single-precision matrix product C = alpha * A * B + beta * C, no transposes
// (M rows of A and C, N columns of B and C, K columns of A and rows of B).
//
// Two implementations: AVX2/FMA (RowMajorGemmAvx2.cpp) and portable scalar. The dispatcher takes
// AVX2/FMA when the processor and the OS support it and the level is not capped lower
// (dsp/SimdLevel.h). Each output element is always computed in the same order whatever its row,
// so identical rows give identical results.

namespace korvid::gemm
{

void rowMajorSgemm (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                    float* C, int ldc);

void rowMajorSgemmScalar (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
                          float beta, float* C, int ldc);

// Only when the processor has AVX2 and FMA.
void rowMajorSgemmAvx2 (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                        float* C, int ldc);

} // namespace korvid::gemm
