/*
 * Checks a row-major matrix product, C = alpha * A * B + beta * C, in two ways. The scalar and
 * AVX2 versions are called directly and compared, within a tolerance, with a double-precision
 * loop. The common entry point then runs under each supported SIMD level cap, and a row must come
 * out bit for bit as it does in a one-row call. The random inputs use fixed seeds, so a failure
 * repeats.
 */
#include "dsp/RowMajorGemm.h"
#include "dsp/SimdLevel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace korvid;

// Both implementations against a double-precision product, over shapes that hit every column
// and row tail, with padded leading dimensions.
TEST (RowMajorGemm, BothPathsMatchThePlainProduct)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    struct Scale
    {
        float alpha, beta;
    };

    for (const int M : { 1, 2, 5, 7, 13, 64 })
        for (const int N : { 1, 3, 8, 15, 16, 17, 24, 32, 33 })
            for (const int K : { 1, 5, 16, 32 })
                for (const Scale sc : { Scale { 1.0f, 1.0f }, Scale { 0.5f, 0.0f }, Scale { 2.0f, 0.25f } })
                {
                    // The strides exceed the widths and the gaps hold random values, so code that
                    // confuses a stride with a width reads wrong numbers.
                    const int lda = K + 3, ldb = N + 2, ldc = N + 1;
                    std::vector<float> A ((size_t) (M * lda)), B ((size_t) (K * ldb)), C0 ((size_t) (M * ldc));
                    for (auto& v : A)
                        v = d (rng);
                    for (auto& v : B)
                        v = d (rng);
                    for (auto& v : C0)
                        v = d (rng);

                    std::vector<double> ref ((size_t) (M * ldc));
                    for (int i = 0; i < M; ++i)
                        for (int j = 0; j < ldc; ++j)
                        {
                            double acc = 0;
                            for (int k = 0; k < K; ++k)
                                acc += (double) A[(size_t) (i * lda + k)] * B[(size_t) (k * ldb + j)];
                            const double c = C0[(size_t) (i * ldc + j)];
                            // Columns from N up are padding in C. The reference keeps their old
                            // values, so a write past the end of a row fails the check.
                            ref[(size_t) (i * ldc + j)] = j < N ? sc.alpha * acc + sc.beta * c : c;
                        }

                    auto check = [&] (auto fn, const char* name) {
                        // The product is written in place, so each version needs its own copy of
                        // the start values.
                        auto C = C0;
                        fn (M, N, K, sc.alpha, A.data(), lda, B.data(), ldb, sc.beta, C.data(), ldc);
                        for (size_t i = 0; i < C.size(); ++i)
                            ASSERT_NEAR (C[i], ref[i], 1e-5)
                                << name << " M " << M << " N " << N << " K " << K << " at " << i;
                    };

                    check (gemm::rowMajorSgemmScalar, "scalar");
                    // The AVX2 version can run only on a processor that has those instructions.
                    if (simd::supportedLevel() >= simd::avx2)
                        check (gemm::rowMajorSgemmAvx2, "avx2");
                }
}

// A row gives the same result whatever its position and the number of rows in the call.
TEST (RowMajorGemm, RowsAreComputedIdenticallyAtAnyPosition)
{
    const int N = 16, K = 32;
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> row ((size_t) K), B ((size_t) (K * N)), bias ((size_t) N);
    for (auto& v : row)
        v = d (rng);
    for (auto& v : B)
        v = d (rng);
    for (auto& v : bias)
        v = d (rng);

    for (int level = 0; level <= simd::supportedLevel(); ++level)
    {
        simd::setLevelCap (level);
        // The one-row result is the yardstick for this level alone; different levels may round
        // differently and aren't compared with each other.
        std::vector<float> one (bias);
        gemm::rowMajorSgemm (1, N, K, 1.0f, row.data(), K, B.data(), N, 1.0f, one.data(), N);

        for (const int M : { 2, 6, 7, 13 })
        {
            std::vector<float> A, C;
            for (int i = 0; i < M; ++i)
            {
                A.insert (A.end(), row.begin(), row.end());
                C.insert (C.end(), bias.begin(), bias.end());
            }
            gemm::rowMajorSgemm (M, N, K, 1.0f, A.data(), K, B.data(), N, 1.0f, C.data(), N);
            // A row handled by a leftover path with another order of operations would differ in
            // its last bits, which this exact comparison catches.
            for (int i = 0; i < M; ++i)
                for (int j = 0; j < N; ++j)
                    ASSERT_EQ (C[(size_t) (i * N + j)], one[(size_t) j]) << "level " << level << " M " << M;
        }
    }
    // The cap outlives the loop, so it is raised again for whatever runs next.
    simd::setLevelCap (simd::avx512);
}
