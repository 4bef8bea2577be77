#pragma once

// The FiLM layer written once over the vector width (dsp/SimdVec.h); instantiated by
// WaveNetKernelsAvx2.cpp and WaveNetKernelsAvx512.cpp.

#include "dsp/SimdVec.h"

namespace korvid::wnkernels
{
inline namespace KORVID_SIMD_ISA
{

// MR rows of C channels, NV vectors per row; the last vector covers the channels in `lastLanes`.
// CT: the channel count when known at compile time (0: use Crt). Packed: the past rows lie C
// floats apart (ps is not read), so every row's address is a fixed offset from one pointer.
template <class S, int MR, int NV, int CT, bool Packed>
KORVID_SIMD_INLINE void filmRows (int Crt, typename S::LaneMask lastLanes, const float* past, long psRt, const float* W,
                                  const typename S::V* bias, const typename S::V* g, const typename S::V* b,
                                  const float* cur, float* next, float* skip)
{
    using V = typename S::V;
    constexpr int Wd = S::width;
    const int C = CT > 0 ? CT : Crt;
    const long ps = Packed ? (long) C : psRt;
    const auto loadPart = [lastLanes] (const float* p, int v) {
        return v == NV - 1 ? S::loadFirst (lastLanes, p + Wd * v) : S::load (p + Wd * v);
    };
    const auto storePart = [lastLanes] (float* p, int v, V x) {
        if (v == NV - 1)
            S::storeFirst (lastLanes, p + Wd * v, x);
        else
            S::store (p + Wd * v, x);
    };

    V acc[(unsigned) MR][(unsigned) NV];
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v)
            acc[r][v] = bias[v];

    for (int k = 0; k < C; ++k)
    {
        V w[(unsigned) NV];
        for (int v = 0; v < NV; ++v)
            w[v] = loadPart (W + k * C, v);
        for (int r = 0; r < MR; ++r)
        {
            const V x = S::broadcast (past + r * ps + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = S::fmadd (x, w[v], acc[r][v]);
        }
    }

    for (int k = 0; k < C; ++k)
    {
        V w[(unsigned) NV];
        for (int v = 0; v < NV; ++v)
            w[v] = loadPart (W + (C + k) * C, v);
        for (int r = 0; r < MR; ++r)
        {
            const V x = S::broadcast (cur + (long) r * C + k);
            for (int v = 0; v < NV; ++v)
                acc[r][v] = S::fmadd (x, w[v], acc[r][v]);
        }
    }

    for (int r = 0; r < MR; ++r)
    {
        const long o = (long) r * C;
        for (int v = 0; v < NV; ++v)
        {
            const V a = simd::padeTanh<S> (S::fmadd (acc[r][v], g[v], b[v]));
            storePart (next + o, v, S::add (loadPart (cur + o, v), a));
            if (skip != nullptr)
                storePart (skip + o, v, S::add (loadPart (skip + o, v), a));
        }
    }
}

// The rows left after the full tiles (fewer than R + 1) as one tile of their own: row by row,
// each row's chain of dependent multiply-adds would wait on the latency of the one before.
template <class S, int R, int NV, int CT, bool Packed>
void filmTail (int rows, int Crt, typename S::LaneMask lastLanes, const float* past, long psRt, const float* W,
               const typename S::V* bias, const typename S::V* g, const typename S::V* b, const float* cur, float* next,
               float* skip)
{
    if constexpr (R > 0)
    {
        if (rows == R)
            filmRows<S, R, NV, CT, Packed> (Crt, lastLanes, past, psRt, W, bias, g, b, cur, next, skip);
        else
            filmTail<S, R - 1, NV, CT, Packed> (rows, Crt, lastLanes, past, psRt, W, bias, g, b, cur, next, skip);
    }
}

// One FiLM layer over n rows (see dsp/WaveNetKernels.h) with NV vectors per row.
template <class S, int NV, int CT, bool Packed>
void filmLayer (int n, int C, const float* past, long ps, const float* W, const float* bias, const float* gamma,
                const float* beta, const float* cur, float* next, float* skip)
{
    using V = typename S::V;
    constexpr int Wd = S::width;
    const auto lastLanes = S::firstLanes (C - Wd * (NV - 1));

    V bv[(unsigned) NV], gv[(unsigned) NV], bev[(unsigned) NV];
    for (int v = 0; v < NV; ++v)
    {
        const auto lanes = v == NV - 1 ? lastLanes : S::allLanes();
        bv[v] = S::loadFirst (lanes, bias + Wd * v);
        gv[v] = S::loadFirst (lanes, gamma + Wd * v);
        bev[v] = S::loadFirst (lanes, beta + Wd * v);
    }

    // Rows per tile: enough independent accumulator chains to cover the FMA latency twice over,
    // as far as the registers (and, with strided past rows, the address registers) allow.
    constexpr int MR = NV > 1 ? 6 : ! Packed ? 8 : Wd == 16 ? 12 : 12;
    int t = 0;
    for (; t + MR <= n; t += MR)
    {
        const long o = (long) t * C;
        filmRows<S, MR, NV, CT, Packed> (C, lastLanes, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                                         skip != nullptr ? skip + o : nullptr);
    }
    if (t < n)
    {
        const long o = (long) t * C;
        filmTail<S, MR - 1, NV, CT, Packed> (n - t, C, lastLanes, past + t * ps, ps, W, bv, gv, bev, cur + o, next + o,
                                             skip != nullptr ? skip + o : nullptr);
    }
}

template <class S, int NV, int CT>
KORVID_SIMD_INLINE void filmLayerAnyPast (int n, int C, const float* past, long ps, const float* W, const float* bias,
                                          const float* gamma, const float* beta, const float* cur, float* next,
                                          float* skip)
{
    if (ps == C)
        filmLayer<S, NV, CT, true> (n, C, past, ps, W, bias, gamma, beta, cur, next, skip);
    else
        filmLayer<S, NV, CT, false> (n, C, past, ps, W, bias, gamma, beta, cur, next, skip);
}

// Picks the vector count and the compiled channel count for C <= 16.
template <class S>
void filmLayerAnyC (int n, int C, const float* past, int pastStride, const float* W, const float* bias,
                    const float* gamma, const float* beta, const float* cur, float* next, float* skip)
{
    constexpr int Wd = S::width;
    constexpr int NV16 = (16 + Wd - 1) / Wd;
    if (C == 16)
        filmLayerAnyPast<S, NV16, 16> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else if (C == 8)
        filmLayerAnyPast<S, 1, 8> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else if (C > Wd)
        filmLayer<S, NV16, 0, false> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
    else
        filmLayer<S, 1, 0, false> (n, C, past, pastStride, W, bias, gamma, beta, cur, next, skip);
}

} // namespace KORVID_SIMD_ISA
} // namespace korvid::wnkernels
