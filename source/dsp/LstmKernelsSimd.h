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

// The cell, hidden state and head share of the W hidden units from m on, straight from their
// four gate pre-activations (i, f, g, o).
template <class S>
KORVID_SIMD_INLINE void activateUnits (const CellParams& p, typename S::V ai, typename S::V af, typename S::V ag,
                                       typename S::V ao, float* c, float* h, int m, typename S::V& headAcc)
{
    using V = typename S::V;
    const V one = S::set1 (1.0f);

    // Sigmoids as 1 / (1 + e^-a); the products i g and o tanh(c) each take one division of the
    // tanh numerator by (1 + e^-a) times the tanh denominator.
    const V ei = simd::expNegGate<S> (ai);
    const V ef = simd::expNegGate<S> (af);
    const V eo = simd::expNegGate<S> (ao);
    const V fg = simd::reciprocal<S> (S::add (one, ef));
    V gNum, gDen;
    simd::tanhFraction<S> (ag, gNum, gDen);
    const V ig = simd::divide<S> (gNum, S::mul (S::add (one, ei), gDen));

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
        const V ratio = simd::divide<S> (S::sub (one, tf), oneMinusF);
        s = S::select (S::greater (oneMinusF, S::set1 (1e-6f)), ratio, S::set1 (p.invR));
    }

    const V cNew = S::fmadd (ig, s, S::mul (tf, S::loadAligned (c + m)));
    S::storeAligned (c + m, cNew);

    V cNum, cDen;
    simd::tanhFraction<S> (cNew, cNum, cDen);
    const V hNew = simd::divide<S> (cNum, S::mul (S::add (one, eo), cDen));
    S::storeAligned (h + m, hNew);
    headAcc = S::fmadd (S::loadAligned (p.headW + m), hNew, headAcc);
}

// U vectors of W hidden units from unit vector q0 on, for Ch channels: the gate pre-activations
// a = Wih x + bias + sum_j Whh[j] h[j] in registers (one chain per gate vector, in j order), then
// the activations. Each weight vector is loaded once and feeds every channel.
template <class S, int U, int Ch>
KORVID_SIMD_INLINE void unitPass (const CellParams& p, int q0, const float* const* hOld, float* const* hNew,
                                  float* const* c, const float* x, typename S::V* headAcc)
{
    using V = typename S::V;
    constexpr int W = S::width;
    constexpr int perBlock = kUnitBlock / W;
    constexpr int row = 4 * kUnitBlock;
    const int H = p.H;

    const float* panel[(unsigned) U];
    V acc[(unsigned) Ch][(unsigned) U][4];
    for (int u = 0; u < U; ++u)
    {
        const int q = q0 + u;
        const long block = q / perBlock;
        const int lanes = (q % perBlock) * W;
        panel[u] = p.panels + block * H * row + lanes;
        const float* wi = p.inputPanel + block * row + lanes;
        const float* bi = p.biasPanel + block * row + lanes;
        for (int g = 0; g < 4; ++g)
            for (int ch = 0; ch < Ch; ++ch)
                acc[ch][u][g] = S::fmadd (S::load (wi + g * kUnitBlock), S::set1 (x[ch]),
                                          S::load (bi + g * kUnitBlock));
    }

    // The register blocks must be unrolled before the loop is optimised, or the accumulators
    // stay in memory.
    for (int j = 0; j < H; ++j)
    {
        V hj[(unsigned) Ch];
#pragma GCC unroll 2
        for (int ch = 0; ch < Ch; ++ch)
            hj[ch] = S::broadcast (hOld[ch] + j);
#pragma GCC unroll 4
        for (int u = 0; u < U; ++u)
        {
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g)
            {
                const V w = S::load (panel[u] + g * kUnitBlock);
#pragma GCC unroll 2
                for (int ch = 0; ch < Ch; ++ch)
                    acc[ch][u][g] = S::fmadd (w, hj[ch], acc[ch][u][g]);
            }
            panel[u] += row;
        }
    }

    for (int ch = 0; ch < Ch; ++ch)
        for (int u = 0; u < U; ++u)
            activateUnits<S> (p, acc[ch][u][0], acc[ch][u][1], acc[ch][u][2], acc[ch][u][3], c[ch], hNew[ch],
                              (q0 + u) * W, headAcc[ch]);
}

// Ch channels (1 or 2) over n samples, U unit vectors per pass over the weights.
template <class S, int U, int Ch>
void runChannels (const CellParams& p, ChannelState* const* state, const float* const* in, float* const* out, int n)
{
    using V = typename S::V;
    constexpr int W = S::width;
    const int vectors = p.blocks * (kUnitBlock / W);

    float* hOld[(unsigned) Ch];
    float* hNew[(unsigned) Ch];
    float* c[(unsigned) Ch];
    for (int ch = 0; ch < Ch; ++ch)
    {
        hOld[ch] = state[ch]->h;
        hNew[ch] = state[ch]->spare;
        c[ch] = state[ch]->c;
    }

    for (int t = 0; t < n; ++t)
    {
        float u[(unsigned) Ch], x[(unsigned) Ch];
        V headAcc[(unsigned) Ch];
        for (int ch = 0; ch < Ch; ++ch)
        {
            u[ch] = finiteOrZero (in[ch][t]);
            x[ch] = u[ch] * p.invNorm;
            headAcc[ch] = S::zero();
        }

        int q = 0;
        for (; q + U <= vectors; q += U)
            unitPass<S, U, Ch> (p, q, hOld, hNew, c, x, headAcc);
        if constexpr (U > 2)
            if (vectors - q == 2)
                unitPass<S, 2, Ch> (p, q, hOld, hNew, c, x, headAcc);
        if constexpr (U > 1)
            if (vectors - q == 1)
                unitPass<S, 1, Ch> (p, q, hOld, hNew, c, x, headAcc);

        for (int ch = 0; ch < Ch; ++ch)
        {
            const float head = p.headB + S::sum (headAcc[ch]);
            out[ch][t] = (p.norm * head + u[ch]) * p.gain - p.dcOffset;
            float* const swap = hOld[ch];
            hOld[ch] = hNew[ch];
            hNew[ch] = swap;
        }
    }

    for (int ch = 0; ch < Ch; ++ch)
        if (hOld[ch] != state[ch]->h)
            for (int m = 0; m < vectors * W; ++m)
                state[ch]->h[m] = hOld[ch][m];
}

// Unit vectors per pass: as many gate accumulators as the registers hold.
template <class S>
float runCell (const CellParams& p, ChannelState& s, const float* in, float* out, int n)
{
    ChannelState* states[1] { &s };
    runChannels<S, 3, 1> (p, states, &in, &out, n);
    return n > 0 ? out[n - 1] : 0.0f;
}

template <class S>
void runCellStereo (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR,
                    float* outL, float* outR, int n)
{
    ChannelState* states[2] { &l, &r };
    const float* ins[2] { inL, inR };
    float* outs[2] { outL, outR };
    runChannels<S, S::width == 16 ? 3 : 1, 2> (p, states, ins, outs, n);
}

template <class S>
float expOne (float x)
{
    return S::first (simd::expTable<S> (S::min (S::max (S::set1 (x), S::set1 (-87.0f)), S::set1 (88.0f))));
}

template <class S>
float tanhOne (float x)
{
    return S::first (simd::tanhAccurate<S> (S::set1 (x)));
}

} // namespace KORVID_SIMD_ISA
} // namespace korvid::lstmkernels
