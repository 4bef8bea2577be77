#pragma once

// The clipper curve over a block, written once over a lane count N (2 for the x86-64 baseline, 4
// in AsymTanhClipperAvx2.cpp, 8 in AsymTanhClipperAvx512.cpp) with the compiler's vector types.
// Every lane count gives the same samples: the float steps are the formula's, each power is
// computed in double precision and rounded once, and the minima, maxima and roundings below are
// the ones of the x86 instructions (a NaN compares false and yields the second operand).

#include "dsp/SimdVec.h" // for the instruction-set namespace only

#include <algorithm>

namespace korvid::clipcurve
{

// The clipper's fields in the precision the curve uses.
struct Shape
{
    float rail, nPos, nNeg, gPos, gNeg;
};

// Lanes<4> and Lanes<8>::run, compiled for their instruction sets; only for processors that have
// them (dsp/SimdLevel.h).
float runAvx2 (const Shape& s, float* samples, int n);
float runAvx512 (const Shape& s, float* samples, int n);

inline namespace KORVID_SIMD_ISA
{

// The vector types of N lanes (spelled out: the compiler drops a vector size that depends on a
// template parameter).
template <int N>
struct VectorTypes;

#define KORVID_CLIPCURVE_TYPES(n)                            \
 template <>                                                 \
 struct VectorTypes<n>                                       \
 {                                                           \
  typedef float F __attribute__ ((vector_size (4 * n)));     \
  typedef int I __attribute__ ((vector_size (4 * n)));       \
  typedef double D __attribute__ ((vector_size (8 * n)));    \
  typedef long long L __attribute__ ((vector_size (8 * n))); \
 };
KORVID_CLIPCURVE_TYPES (2)
KORVID_CLIPCURVE_TYPES (4)
KORVID_CLIPCURVE_TYPES (8)
#undef KORVID_CLIPCURVE_TYPES

template <int N>
struct Lanes
{
    using F = typename VectorTypes<N>::F;
    using I = typename VectorTypes<N>::I;
    using D = typename VectorTypes<N>::D;
    using L = typename VectorTypes<N>::L;

    template <class V>
    static KORVID_SIMD_INLINE V minOf (V a, V b)
    {
        return a < b ? a : b;
    }
    template <class V>
    static KORVID_SIMD_INLINE V maxOf (V a, V b)
    {
        return a > b ? a : b;
    }

    // log2 of positive normal doubles: exponent plus 2 atanh((m - 1) / (m + 1)) / ln 2 for the
    // mantissa m in [sqrt(1/2), sqrt(2)); within about 1e-15.
    static KORVID_SIMD_INLINE D log2Of (D x)
    {
        const L bits = (L) x;
        // The biased exponent as a double through the mantissa of 2^52 (exact, no int64 convert).
        D e = (D) ((bits >> 52) | 0x4330000000000000ll) - (4503599627370496.0 + 1023.0);
        D m = (D) ((bits & 0x000FFFFFFFFFFFFFll) | 0x3FF0000000000000ll);
        const L big = m > 1.4142135623730951;
        m = big ? m * 0.5 : m;
        e = e + (D) (big & (L) (D {} + 1.0));

        const D f = (m - 1.0) / (m + 1.0);
        const D f2 = f * f;
        D p = D {} + 1.0 / 19.0;
        for (const double c :
             { 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0 })
            p = p * f2 + c;
        const D lnM = (f + (f * f2) * p) * 2.0;
        return e + lnM * 1.4426950408889634;
    }

    // 2^y for |y| <= 1000: 2^round(y) (to nearest, ties to even) times a Taylor polynomial of
    // e^(r ln 2), |r| <= 1/2; within about 1e-15.
    static KORVID_SIMD_INLINE D exp2Of (D y)
    {
        constexpr double magic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
        y = minOf (maxOf (y, D {} - 1000.0), D {} + 1000.0);
        const D t = y + magic;
        const D k = t - magic;
        const D w = (y - k) * 0.69314718055994531;
        D p = D {} + 1.0 / 39916800.0;
        for (const double c : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                                1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
            p = p * w + c;
        const L n = (L) t - (L) (D {} + magic);
        return p * (D) ((n + 1023) << 52);
    }

    // powf(b, e) for b >= 0 (0 where b is not above 0), rounded once to float.
    static KORVID_SIMD_INLINE F powOf (F b, F e)
    {
        const D bd = __builtin_convertvector(b, D);
        const D r = exp2Of (__builtin_convertvector(e, D) * log2Of (maxOf (bd, D {} + 1.0e-300)));
        return __builtin_convertvector((D) ((bd > 0.0) & (L) r), F);
    }

    // N samples through the curve; worst takes max(worst, reduction) on the valid lanes.
    static KORVID_SIMD_INLINE F curve (const Shape& s, F x, I valid, F& worst)
    {
        const I signMask = I {} + (int) 0x80000000u;
        const F a = (F) ((I) x & ~signMask);
        const I negative = x < 0.0f;
        const F g = negative ? F {} + s.gNeg : F {} + s.gPos;
        const F u = minOf (F {} + 30.0f, a / s.rail);
        const F sum = 1.0f + powOf (u, negative ? F {} + s.nNeg : F {} + s.nPos);
        const F ag = a * g;
        F y = ag * powOf (sum, negative ? F {} + (-1.0f / s.nNeg) : F {} + (-1.0f / s.nPos));
        y = (F) ((I) y ^ (negative & signMask));
        y = minOf (maxOf (y, F {} - s.rail), F {} + s.rail);
        const I counted = valid & (a > 1e-6f) & (g > 1e-6f);
        const F r = 1.0f - (F) ((I) y & ~signMask) / ag;
        worst = maxOf (worst, (F) (counted & (I) r));
        return y;
    }

    // The whole block in place; returns the largest reduction (see AsymTanhClipper::processBlock).
    static float run (const Shape& s, float* samples, int n)
    {
        F worst {};
        const I all = I {} - 1;
        int i = 0;
        for (; i + N <= n; i += N)
        {
            F x;
            __builtin_memcpy (&x, samples + i, sizeof (F));
            const F y = curve (s, x, all, worst);
            __builtin_memcpy (samples + i, &y, sizeof (F));
        }
        if (i < n)
        {
            F x {};
            I valid {};
            for (int k = 0; k < n - i; ++k)
            {
                x[k] = samples[i + k];
                valid[k] = -1;
            }
            const F y = curve (s, x, valid, worst);
            for (int k = 0; k < n - i; ++k)
                samples[i + k] = y[k];
        }

        float result = 0.0f;
        for (int k = 0; k < N; ++k)
            result = std::max (result, worst[k]);
        return result;
    }
};

} // namespace KORVID_SIMD_ISA
} // namespace korvid::clipcurve
