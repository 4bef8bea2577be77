#pragma once

// Measurement helpers for the DSP tests: responses are taken from what a filter actually
// does to an impulse, never from the formula under test.

#include "dsp/BiqCoeffs.h"

#include <cmath>
#include <functional>
#include <vector>

namespace korvid::test
{

constexpr double kPi = 3.14159265358979323846;

// Magnitude in dB at f of the sampled response h, by a direct DFT (f = 0 and fs/2 included).
inline double dftGainDb (const std::vector<double>& h, double f, double fs)
{
    const double w = 2.0 * kPi * f / fs;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
    {
        re += h[n] * std::cos (w * (double) n);
        im -= h[n] * std::sin (w * (double) n);
    }
    return 10.0 * std::log10 (re * re + im * im);
}

// Impulse response of one section, run sample by sample in double.
inline std::vector<double> impulseResponse (const BiqCoeffs& c, int length)
{
    std::vector<double> h ((size_t) length);
    double s1 = 0.0, s2 = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        h[(size_t) n] = y;
    }
    return h;
}

inline double sectionGainDb (const BiqCoeffs& c, double f, double fs, int length = 1 << 14)
{
    return dftGainDb (impulseResponse (c, length), f, fs);
}

} // namespace korvid::test
