#include "dsp/AsymTanhClipper.h"

#include "dsp/ModelJson.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KORVID_CLIPPER_SSE2 1
#else
 #define KORVID_CLIPPER_SSE2 0
#endif

namespace korvid
{

namespace
{

bool readSet (const nlohmann::json& doc, const char* key, AsymTanhClipper::ParamSet& out)
{
    const auto it = doc.find (key);
    if (it == doc.end() || ! it->is_object())
        return false;

    const auto readMember = [&it] (const char* name, double& v) {
        const auto m = it->find (name);
        return m != it->end() && modeljson::readNumber (*m, v);
    };

    AsymTanhClipper::ParamSet s;
    if (! readMember ("R", s.R) || ! readMember ("N_pos", s.Npos) || ! readMember ("N_neg", s.Nneg))
        return false;

    // A rail or exponent of zero or below would make the curve divide by zero.
    if (! (s.R > 0.0) || ! (s.Npos > 0.0) || ! (s.Nneg > 0.0))
        return false;

    out = s;
    return true;
}

// The curve of one sample, as the block function computes it where no vector unit is available.
inline float clipSample (float x, float rail, float nPos, float nNeg, float gPos, float gNeg, float& worst)
{
    const float a = std::abs (x);
    const bool positive = ! (x < 0.0f); // -0 takes the positive branch
    const float n = positive ? nPos : nNeg;
    const float g = positive ? gPos : gNeg;
    const float u = std::min (a / rail, 30.0f);
    float y = a * g * std::pow (1.0f + std::pow (u, n), -1.0f / n);
    y = std::clamp (positive ? y : -y, -rail, rail);
    if (a > 1e-6f && g > 1e-6f)
        worst = std::max (worst, std::max (0.0f, 1.0f - std::abs (y) / (a * g)));
    return y;
}

#if KORVID_CLIPPER_SSE2

// log2 of positive normal doubles: exponent plus 2 atanh((m - 1) / (m + 1)) / ln 2 for the
// mantissa m in [sqrt(1/2), sqrt(2)); within about 1e-15.
inline __m128d log2Pd (__m128d x)
{
    const __m128i bits = _mm_castpd_si128 (x);
    const __m128i biased = _mm_srli_epi64 (bits, 52);
    __m128d e = _mm_sub_pd (_mm_cvtepi32_pd (_mm_shuffle_epi32 (biased, _MM_SHUFFLE (3, 3, 2, 0))),
                            _mm_set1_pd (1023.0));
    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000FFFFFFFFFFFFFll)),
                                                _mm_set1_epi64x (0x3FF0000000000000ll)));
    const __m128d big = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_or_pd (_mm_and_pd (big, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (big, m));
    e = _mm_add_pd (e, _mm_and_pd (big, _mm_set1_pd (1.0)));

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d f = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const __m128d f2 = _mm_mul_pd (f, f);
    __m128d p = _mm_set1_pd (1.0 / 19.0);
    for (const double c :
         { 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0 })
        p = _mm_add_pd (_mm_mul_pd (p, f2), _mm_set1_pd (c));
    const __m128d lnM = _mm_mul_pd (_mm_add_pd (f, _mm_mul_pd (_mm_mul_pd (f, f2), p)), _mm_set1_pd (2.0));
    return _mm_add_pd (e, _mm_mul_pd (lnM, _mm_set1_pd (1.4426950408889634)));
}

// 2^y for |y| <= 1000: 2^round(y) times a Taylor polynomial of e^(r ln 2), |r| <= 1/2; within
// about 1e-15.
inline __m128d exp2Pd (__m128d y)
{
    y = _mm_min_pd (_mm_max_pd (y, _mm_set1_pd (-1000.0)), _mm_set1_pd (1000.0));
    const __m128i n = _mm_cvtpd_epi32 (y);
    const __m128d w = _mm_mul_pd (_mm_sub_pd (y, _mm_cvtepi32_pd (n)), _mm_set1_pd (0.69314718055994531));
    __m128d p = _mm_set1_pd (1.0 / 39916800.0);
    for (const double c : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                            1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
        p = _mm_add_pd (_mm_mul_pd (p, w), _mm_set1_pd (c));
    const __m128i scale = _mm_slli_epi64 (
        _mm_unpacklo_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (1023)), _mm_setzero_si128()), 52);
    return _mm_mul_pd (p, _mm_castsi128_pd (scale));
}

// powf(b, e) for four lanes, b >= 0, by pairs in double precision and rounded once to float.
inline __m128 powPs (__m128 b, __m128 e)
{
    const auto half = [] (__m128d bd, __m128d ed) {
        const __m128d r = exp2Pd (_mm_mul_pd (ed, log2Pd (_mm_max_pd (bd, _mm_set1_pd (1.0e-300)))));
        return _mm_cvtpd_ps (_mm_and_pd (_mm_cmpgt_pd (bd, _mm_setzero_pd()), r));
    };
    const __m128 lo = half (_mm_cvtps_pd (b), _mm_cvtps_pd (e));
    const __m128 hi = half (_mm_cvtps_pd (_mm_movehl_ps (b, b)), _mm_cvtps_pd (_mm_movehl_ps (e, e)));
    return _mm_movelh_ps (lo, hi);
}

inline __m128 selectPs (__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

#endif

} // namespace

float AsymTanhClipper::processBlock (float* samples, int n) const
{
    const float rail = (float) R;
    const float nPos = (float) Npos, nNeg = (float) Nneg;
    const float gPos = (float) gainPos, gNeg = (float) gainNeg;
    float worst = 0.0f;
    int i = 0;

#if KORVID_CLIPPER_SSE2
    const __m128 railV = _mm_set1_ps (rail), negRail = _mm_set1_ps (-rail);
    const __m128 nPosV = _mm_set1_ps (nPos), nNegV = _mm_set1_ps (nNeg);
    const __m128 gPosV = _mm_set1_ps (gPos), gNegV = _mm_set1_ps (gNeg);
    const __m128 invPos = _mm_set1_ps (-1.0f / nPos), invNeg = _mm_set1_ps (-1.0f / nNeg);
    const __m128 signMask = _mm_set1_ps (-0.0f), one = _mm_set1_ps (1.0f), tiny = _mm_set1_ps (1e-6f);
    __m128 worstV = _mm_setzero_ps();

    const auto four = [&] (__m128 x, __m128 valid) {
        const __m128 a = _mm_andnot_ps (signMask, x);
        const __m128 negative = _mm_cmplt_ps (x, _mm_setzero_ps());
        const __m128 g = selectPs (negative, gNegV, gPosV);
        const __m128 u = _mm_min_ps (_mm_set1_ps (30.0f), _mm_div_ps (a, railV));
        const __m128 s = _mm_add_ps (one, powPs (u, selectPs (negative, nNegV, nPosV)));
        const __m128 ag = _mm_mul_ps (a, g);
        __m128 y = _mm_mul_ps (ag, powPs (s, selectPs (negative, invNeg, invPos)));
        y = _mm_xor_ps (y, _mm_and_ps (negative, signMask));
        y = _mm_min_ps (_mm_max_ps (y, negRail), railV);
        const __m128 counted = _mm_and_ps (valid, _mm_and_ps (_mm_cmpgt_ps (a, tiny), _mm_cmpgt_ps (g, tiny)));
        const __m128 r = _mm_sub_ps (one, _mm_div_ps (_mm_andnot_ps (signMask, y), ag));
        worstV = _mm_max_ps (worstV, _mm_and_ps (counted, r));
        return y;
    };

    const __m128 all = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (samples + i, four (_mm_loadu_ps (samples + i), all));
    if (i < n)
    {
        alignas (16) float tail[4] {};
        alignas (16) int lanes[4] {};
        for (int k = 0; k < n - i; ++k)
        {
            tail[k] = samples[i + k];
            lanes[k] = -1;
        }
        _mm_store_ps (tail, four (_mm_load_ps (tail), _mm_castsi128_ps (_mm_load_si128 ((const __m128i*) lanes))));
        for (int k = 0; k < n - i; ++k)
            samples[i + k] = tail[k];
        i = n;
    }

    alignas (16) float lanesWorst[4];
    _mm_store_ps (lanesWorst, worstV);
    for (const float w : lanesWorst)
        worst = std::max (worst, w);
#endif

    for (; i < n; ++i)
        samples[i] = clipSample (samples[i], rail, nPos, nNeg, gPos, gNeg, worst);
    return worst;
}

bool AsymTanhClipper::loadFromJsonString (const std::string& json)
{
    try
    {
        nlohmann::json doc;
        if (! modeljson::parseDocument (json, doc) || ! doc.is_object())
            return false;

        ParamSet p, a;
        if (! readSet (doc, "practical_mode", p) || ! readSet (doc, "accurate_mode", a))
            return false;

        practical = p;
        accurate = a;
        setMode (mode);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void AsymTanhClipper::setMode (Mode m)
{
    mode = m;

    if (m == Mode::accurate)
    {
        R = accurate.R;
        Npos = accurate.Npos;
        Nneg = accurate.Nneg;
        gainPos = gainNeg = 1.0;
        return;
    }

    R = practical.R;
    Npos = practical.Npos;
    Nneg = practical.Nneg;
    gainPos = std::pow (2.0, 1.0 / Npos);
    gainNeg = std::pow (2.0, 1.0 / Nneg);
}

} // namespace korvid
