/*
 * Runs the LSTM cell in portable scalar code and routes calls to the vector paths. run and
 * runStereo test the active level from AVX-512 down and pass the same parameters and state on,
 * with runScalar as the last resort. For each sample runScalar forms the gate sums from the old h,
 * updates c and h, then mixes the head with the input. h and c carry over between calls, so a
 * channel's blocks must arrive in order.
 */
#include "dsp/LstmKernels.h"

#include "dsp/SimdLevel.h"

#include <cmath>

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

    // Scaling by (1 - t) / (1 - f) keeps the level at which c settles for steady gates. With mode
    // 1 and f = 0.81, t is 0.9 and s is 0.1 / 0.19 = 0.526. Near f = 1 both differences vanish, so
    // invR, the limit for t = f^invR, replaces the quotient.
    const float oneMinusF = 1.0f - f;
    s = oneMinusF > 1e-6f ? (1.0f - t) / oneMinusF : p.invR;
}

inline float sanitize (float v)
{
    // A NaN or infinity let through would enter c and h and persist in the recurrence.
    return std::isfinite (v) ? v : 0.0f;
}

} // namespace

float runScalar (const CellParams& p, ChannelState& state, const float* in, float* out, int n)
{
    float* h = state.h;
    float* c = state.c;
    float* a = state.gates;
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

        // The gate sums must be complete before the next loop overwrites h in place, or later
        // units would mix old and new state.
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

float run (const CellParams& p, ChannelState& s, const float* in, float* out, int n)
{
    const int level = simd::activeLevel();
    if (level >= simd::avx512)
        return runAvx512 (p, s, in, out, n);
    if (level >= simd::avx2)
        return runAvx2 (p, s, in, out, n);
    return runScalar (p, s, in, out, n);
}

void runStereo (const CellParams& p, ChannelState& l, ChannelState& r, const float* inL, const float* inR, float* outL,
                float* outR, int n)
{
    const int level = simd::activeLevel();
    if (level >= simd::avx512)
        return runStereoAvx512 (p, l, r, inL, inR, outL, outR, n);
    if (level >= simd::avx2)
        return runStereoAvx2 (p, l, r, inL, inR, outL, outR, n);
    // The left channel finishes before inR is read, so outL must not overlap inR.
    runScalar (p, l, inL, outL, n);
    runScalar (p, r, inR, outR, n);
}

} // namespace korvid::lstmkernels
