/*
 * Measures how far the vector exp and tanh kernels stray from the C library's double results, then
 * how far whole-engine output strays between kernel levels. The first half feeds swept float bit
 * patterns to a Worst collector per function and prints it for each vector level. The second half
 * runs two LSTM models at four rate factors and compares each level's samples with those of level
 * 0. Both halves steer the kernels through the shared level cap, which is set before any kernel
 * call or engine creation it should govern.
 */
#include "BenchCases.h"

#include "dsp/LstmKernels.h"
#include "dsp/SimdLevel.h"
#include "dsp/WaveNetEngine.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Accuracy figures of the LSTM's vector activations and of the engine as a whole, per kernel
// level; not timed. `korvid_bench activationAccuracy`.

namespace
{

float fromBits (uint32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// Error of y in units of the last place of the correctly rounded reference.
double ulpError (float y, double ref)
{
    // The reference is rounded to float only to find the size of one unit. The error itself is
    // taken against the unrounded double, so a correctly rounded result can still score up to 0.5.
    const float r = (float) ref;
    // A zero reference has no exponent to scale by, so a match counts as exact and anything else
    // gets a huge score that is sure to show up as the worst.
    if (r == 0.0f)
        return y == 0.0f ? 0.0 : 1e30;
    int e = 0;
    std::frexp (r, &e);
    // frexp gives r = m * 2^e with m in [0.5, 1), and a float has 24 significant bits, so one unit
    // is 2^(e-24). For r = 1, e is 1 and the unit is 2^-23. The floor of -149 is the spacing of
    // subnormal floats, which no longer shrinks with the exponent.
    const double ulp = std::ldexp (1.0, std::max (e - 24, -149));
    return std::abs ((double) y - ref) / ulp;
}

// Running maximum of both error measures for one function. Only the ulp maximum remembers its
// argument, so the printed position need not be where the relative error peaks.
struct Worst
{
    double ulps = 0.0, relative = 0.0;
    float at = 0.0f;
    long long count = 0;

    void add (float x, float y, double ref)
    {
        ++count;
        const double u = ulpError (y, ref);
        if (u > ulps)
        {
            ulps = u;
            at = x;
        }
        if (ref != 0.0)
            relative = std::max (relative, std::abs ((double) y - ref) / std::abs (ref));
    }
};

// Every float from `from` up to `to` (both positive), stepping `stride` bit patterns.
template <typename Fn>
void sweep (float from, float to, uint32_t stride, Fn fn)
{
    // Positive floats sort in the same order as their bit patterns read as integers, so adding 1
    // gives the next float and a stride of 1 misses none.
    for (uint32_t b = bitsOf (from); b <= bitsOf (to); b += stride)
        fn (fromBits (b));
}

void printWorst (const char* what, const Worst& w)
{
    std::printf ("  %-34s %12lld values: worst %.2f ulp (at %.9g), relative %.3g\n", what, w.count, w.ulps,
                 (double) w.at, w.relative);
}

std::string resource (const char* name)
{
    // Embedded resources are looked up by identifier, so lstm_line_h48_l.json becomes
    // lstm_line_h48_l_json. An unknown name yields an empty string.
    std::string file (name);
    for (char& ch : file)
        if (ch == '.' || ch == '-')
            ch = '_';
    int size = 0;
    const char* data = BinaryData::getNamedResource (file.c_str(), size);
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

// Programme-like test signal: two sines under a slow envelope plus noise.
std::vector<float> programme (size_t n, unsigned seed)
{
    std::vector<float> v (n);
    // The unsigned generator wraps modulo 2^32, which makes the signal repeatable for a given
    // seed. Its top 24 bits give noise in [-0.5, 0.5), so with the envelope at most 1 a sample
    // stays within 0.6 + 0.15 = 0.75.
    uint32_t s = seed * 2654435761u + 1u;
    for (size_t i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const double noise = (double) (s >> 8) / 16777216.0 - 0.5;
        const double env = 0.2 + 0.8 * std::abs (std::sin ((double) i * 2.0e-4));
        v[i] = (float) (env * (0.6 * std::sin ((double) i * 0.031 + seed) + 0.3 * noise));
    }
    return v;
}

} // namespace

KORVID_BENCH (activationAccuracy)
{
    using namespace korvid;
    for (int level = simd::supportedLevel(); level >= simd::avx2; --level)
    {
        simd::setLevelCap (level);
        std::printf ("%s\n", level == simd::avx512 ? "AVX-512" : "AVX2");

        // Every float in the ranges (both signs for exp; tanh is odd by construction).
        Worst ex, th, thTiny, sg;
        // The limits keep the result a normal float: exp overflows a little above 88 and turns
        // subnormal a little below -87.
        for (const float sign : { 1.0f, -1.0f })
            sweep (1.0e-8f, sign > 0 ? 88.0f : 87.0f, 1, [&] (float a) {
                const float x = sign * a;
                ex.add (x, lstmkernels::expAccurate (x), std::exp ((double) x));
            });
        sweep (1.0f / 4096.0f, 20.0f, 1,
               [&] (float x) { th.add (x, lstmkernels::tanhAccurate (x), std::tanh ((double) x)); });
        // This range holds roughly 960 million floats, against about 136 million in the sweep
        // above, so only one in 61 is tried. Its start rounds to the smallest subnormal.
        sweep (1.0e-45f, 1.0f / 4096.0f, 61,
               [&] (float x) { thTiny.add (x, lstmkernels::tanhAccurate (x), std::tanh ((double) x)); });
        for (const float sign : { 1.0f, -1.0f })
            sweep (1.0e-8f, 80.0f, 1, [&] (float a) {
                const float x = sign * a;
                const float y = 1.0f / (1.0f + lstmkernels::expAccurate (-x));
                sg.add (x, y, 1.0 / (1.0 + std::exp (-(double) x)));
            });
        printWorst ("exp, |x| in [1e-8, 87]", ex);
        printWorst ("tanh, x in [2^-12, 20]", th);
        printWorst ("tanh, x in [1e-45, 2^-12] (1 in 61)", thTiny);
        printWorst ("1/(1+exp(-x)), |x| in [1e-8, 80]", sg);
    }

    // The engine against the portable path (C library exp and tanh) on the shipped models, stereo,
    // at the rate ratios the processor uses.
    std::printf ("\nLSTM-48 against the portable path, stereo programme material, 2 x 96256 samples:\n");
    std::printf ("  %-28s %3s %-8s %14s %14s\n", "model", "k", "level", "max |diff|", "rms diff");
    const auto inL = programme (512 * 188, 1), inR = programme (512 * 188, 2);
    for (const char* model : { "lstm_line_h48_l.json", "lstm_line_h48_boost_l.json" })
        for (const int k : { 1, 2, 3, 4 })
        {
            std::vector<float> outs[3][2];
            for (int level = 0; level <= simd::supportedLevel(); ++level)
            {
                simd::setLevelCap (level);
                // A fresh engine per level keeps recurrent state from one run out of the next, so
                // the outputs differ only through the kernels.
                auto e = WaveNetEngine::create (WaveNetEngine::Size::lstm, WaveNetEngine::Backend::cpu);
                if (! e->loadFromJsonString (resource (model)))
                {
                    std::printf ("%s failed to load\n", model);
                    return;
                }
                e->prepare (48000.0 * k, 512, 1);
                e->setDilationScale (k);
                outs[level][0].assign (inL.size(), 0.0f);
                outs[level][1].assign (inR.size(), 0.0f);
                // The signals are 188 whole blocks of 512, so the last block ends exactly at the
                // end of the vectors.
                for (size_t i = 0; i < inL.size(); i += 512)
                    e->processStereo (inL.data() + i, inR.data() + i, outs[level][0].data() + i,
                                      outs[level][1].data() + i, 512);
            }
            for (int level = 1; level <= simd::supportedLevel(); ++level)
            {
                double worst = 0.0, sum = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (size_t i = 0; i < inL.size(); ++i)
                    {
                        const double d = std::abs ((double) outs[level][ch][i] - outs[0][ch][i]);
                        worst = std::max (worst, d);
                        sum += d * d;
                    }
                // The sum covers both channels, hence the division by twice the channel length.
                std::printf ("  %-28s %3d %-8s %14.3g %14.3g\n", model, k, level == simd::avx512 ? "AVX-512" : "AVX2",
                             worst, std::sqrt (sum / (2.0 * (double) inL.size())));
            }
        }
    // The cap outlives this case, so it is raised again for the cases that run after it.
    simd::setLevelCap (simd::avx512);
}
