// The matrix product for AVX2 and FMA (compiled for it; called only when the processor has it).

#include "dsp/RowMajorGemm.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include "dsp/SimdVec.h"
#elif defined(__x86_64__) || defined(_M_X64)
 #error "CMakeLists.txt compiles the files named *Avx2.cpp / *Avx512.cpp for their instruction set"
#endif

namespace korvid::gemm
{

#if defined(__AVX2__) && defined(__FMA__)

namespace
{

using S = simd::Avx2;
using V = S::V;

// MR rows by NV vectors of 8 columns, accumulating into C in k order; when Masked, the last
// vector covers only the columns in `lastLanes`.
template <int MR, int NV, bool Masked>
KORVID_SIMD_INLINE void kernelAccumulate (int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                                          S::LaneMask lastLanes)
{
    const auto loadPart = [lastLanes] (const float* p, int v) {
        return Masked && v == NV - 1 ? S::loadFirst (lastLanes, p + 8 * v) : S::load (p + 8 * v);
    };

    V acc[(size_t) MR][(size_t) NV];

    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
            acc[r][v] = loadPart (C + (long) r * ldc, v);

    for (int k = 0; k < K; ++k)
    {
        V b[(size_t) NV];
        for (int v = 0; v < NV; ++v)
            b[v] = loadPart (B + (long) k * ldb, v);

        for (int r = 0; r < MR; ++r)
        {
            const V a = S::broadcast (A + (long) r * lda + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = S::fmadd (a, b[v], acc[r][v]);
        }
    }

    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
        {
            float* c = C + (long) r * ldc + 8 * v;
            if (Masked && v == NV - 1)
                S::storeFirst (lastLanes, c, acc[r][v]);
            else
                S::store (c, acc[r][v]);
        }
}

template <int MR, int NV, bool Masked = false>
void panelRows (int M, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc,
                S::LaneMask lanes = S::allLanes())
{
    int i = 0;
    for (; i + MR <= M; i += MR)
        kernelAccumulate<MR, NV, Masked> (K, A + (long) i * lda, lda, B, ldb, C + (long) i * ldc, ldc, lanes);
    for (; i < M; ++i)
        kernelAccumulate<1, NV, Masked> (K, A + (long) i * lda, lda, B, ldb, C + (long) i * ldc, ldc, lanes);
}

void accumulateAvx2 (int M, int N, int K, const float* A, int lda, const float* B, int ldb, float* C, int ldc)
{
    int j = 0;

    for (; j + 16 <= N; j += 16)
        panelRows<6, 2> (M, K, A, lda, B + j, ldb, C + j, ldc);

    for (; j + 8 <= N; j += 8)
        panelRows<8, 1> (M, K, A, lda, B + j, ldb, C + j, ldc);

    // Fewer than 8 columns left: masked loads and stores, same arithmetic.
    if (j < N)
        panelRows<4, 1, true> (M, K, A, lda, B + j, ldb, C + j, ldc, S::firstLanes (N - j));
}

} // namespace

void rowMajorSgemmAvx2 (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                        float* C, int ldc)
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

#else

// Not an x86 build: the dispatcher never gets here.
void rowMajorSgemmAvx2 (int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb, float beta,
                        float* C, int ldc)
{
    rowMajorSgemmScalar (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

#endif

} // namespace korvid::gemm
