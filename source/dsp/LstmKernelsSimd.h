#pragma once

// The LSTM cell written once over the vector width (dsp/SimdVec.h); instantiated by
// LstmKernelsAvx2.cpp and LstmKernelsAvx512.cpp.

#include "dsp/LstmKernels.h"
#include "dsp/SimdVec.h"

namespace korvid::lstmkernels
{
inline namespace KORVID_SIMD_ISA
{

KORVID_SIMD_INLINE float finiteOrZero (float v)
{
    return __builtin_isfinite (v) ? v : 0.0f;
}

// Gate pre-activations: a = Wih * x + bias + sum_j Whh[j] * h[j], in blocks of NV vectors.
// With two chains, even and odd hidden units go to separate partial sums, halving the FMA
// dependency chains.
template <class S, int NV, int Chains>
KORVID_SIMD_INLINE void gateBlock (const CellParams& p, const float* h, float* a, int off, typename S::V xv)
{
    using V = typename S::V;
    constexpr int W = S::width;
    V acc[(unsigned) NV], odd[(unsigned) NV];
    for (int v = 0; v < NV; ++v)
    {
        acc[v] = S::fmadd (S::load (p.Wih + off + W * v), xv, S::load (p.bias + off + W * v));
        odd[v] = S::zero();
    }

    const float* row = p.Whh + off;
    const int H = p.H;
    const long stride = p.stride;
    int j = 0;
    if constexpr (Chains == 2)
    {
        for (; j + 2 <= H; j += 2, row += 2 * stride)
        {
            const V h0 = S::broadcast (h + j);
            const V h1 = S::broadcast (h + j + 1);
            for (int v = 0; v < NV; ++v)
            {
                acc[v] = S::fmadd (S::load (row + W * v), h0, acc[v]);
                odd[v] = S::fmadd (S::load (row + stride + W * v), h1, odd[v]);
            }
        }
    }
    for (; j < H; ++j, row += stride)
    {
        const V hj = S::broadcast (h + j);
        for (int v = 0; v < NV; ++v)
            acc[v] = S::fmadd (S::load (row + W * v), hj, acc[v]);
    }

    for (int v = 0; v < NV; ++v)
        S::store (a + off + W * v, Chains == 2 ? S::add (acc[v], odd[v]) : acc[v]);
}

// Hidden units m .. m + width - 1 (the first `count` of them when Partial): activations, the
// cell and hidden states, and their share of the head.
template <class S, bool Partial>
KORVID_SIMD_INLINE void activateUnits (const CellParams& p, float* h, float* c, const float* a, int m, int count,
                                       typename S::V& headAcc)
{
    using V = typename S::V;
    const int H = p.H;
    const V one = S::set1 (1.0f);
    const auto lanes = Partial ? S::firstLanes (count) : S::allLanes();
    const auto load = [lanes] (const float* q) { return Partial ? S::loadFirst (lanes, q) : S::load (q); };
    const auto store = [lanes] (float* q, V v) {
        if (Partial)
            S::storeFirst (lanes, q, v);
        else
            S::store (q, v);
    };

    const V ig = simd::sigmoidAccurate<S> (load (a + m));
    const V fg = simd::sigmoidAccurate<S> (load (a + H + m));
    const V gg = simd::tanhAccurate<S> (load (a + 2 * H + m));
    const V og = simd::sigmoidAccurate<S> (load (a + 3 * H + m));

    V tf = fg, s = one;
    if (p.mode != 0 || p.usePow)
    {
        if (p.mode == 0)
        {
            alignas (64) float fv[S::width];
            S::storeAligned (fv, fg);
            for (float& v : fv)
                v = __builtin_powf (v, p.invR);
            tf = S::loadAligned (fv);
        }
        else
        {
            tf = S::sqrt (fg);
            if (p.mode >= 2)
                tf = S::sqrt (tf);
            if (p.mode >= 3)
                tf = S::sqrt (tf);
        }

        const V oneMinusF = S::sub (one, fg);
        V ratio;
        if constexpr (S::fastReciprocal)
            ratio = S::mul (S::sub (one, tf), simd::reciprocal<S> (oneMinusF));
        else
            ratio = S::div (S::sub (one, tf), oneMinusF);
        s = S::select (S::greater (oneMinusF, S::set1 (1e-6f)), ratio, S::set1 (p.invR));
    }

    const V cNew = S::add (S::mul (S::mul (gg, ig), s), S::mul (tf, load (c + m)));
    store (c + m, cNew);

    const V hNew = S::mul (simd::tanhAccurate<S> (cNew), og);
    store (h + m, hNew);
    headAcc = S::fmadd (load (p.headW + m), hNew, headAcc);
}

template <class S>
float runCell (const CellParams& p, float* h, float* c, float* a, const float* in, float* out, int n)
{
    using V = typename S::V;
    constexpr int W = S::width;
    // Blocks of gate vectors per pass over the recurrent rows, and the number of partial sums,
    // tuned per width.
    constexpr int bigBlock = W == 16 ? 12 : 8;
    constexpr int chains = W == 16 ? 2 : 1;

    const int H = p.H;
    const int stride = p.stride;
    float y = 0.0f;

    for (int t = 0; t < n; ++t)
    {
        const float u = finiteOrZero (in[t]);
        const V xv = S::set1 (u * p.invNorm);

        int off = 0;
        for (; off + bigBlock * W <= stride; off += bigBlock * W)
            gateBlock<S, bigBlock, chains> (p, h, a, off, xv);
        for (; off + 4 * W <= stride; off += 4 * W)
            gateBlock<S, 4, chains> (p, h, a, off, xv);
        for (; off < stride; off += W)
            gateBlock<S, 1, chains> (p, h, a, off, xv);

        V headAcc = S::zero();
        int m = 0;
        for (; m + W <= H; m += W)
            activateUnits<S, false> (p, h, c, a, m, W, headAcc);
        if (m < H)
            activateUnits<S, true> (p, h, c, a, m, H - m, headAcc);

        const float head = p.headB + S::sum (headAcc);
        y = (p.norm * head + u) * p.gain - p.dcOffset;
        out[t] = y;
    }

    return y;
}

template <class S>
float expOne (float x)
{
    return S::first (simd::expAccurate<S> (S::set1 (x)));
}

template <class S>
float tanhOne (float x)
{
    return S::first (simd::tanhAccurate<S> (S::set1 (x)));
}

} // namespace KORVID_SIMD_ISA
} // namespace korvid::lstmkernels
