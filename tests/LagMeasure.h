#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// How far an output lags its input, read from the audio alone, to a fraction of a sample:
// the phase of a steady tone, or the peak of the cross-correlation of broadband noise.
namespace lagmeasure
{

constexpr double kTwoPi = 6.283185307179586476925;

struct SineFit
{
    double amplitude = 0.0, phase = 0.0;
};

// Least-squares fit of a sine of known frequency (plus an offset) to y[start, end).
inline SineFit fitSine (const std::vector<double>& y, int start, int end, double hz, double rate)
{
    const double w = kTwoPi * hz / rate;
    double m[3][3] {}, v[3] {};
    for (int i = start; i < end; ++i)
    {
        const double b[3] { std::sin (w * i), std::cos (w * i), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            v[r] += b[r] * y[(size_t) i];
            for (int c = 0; c < 3; ++c)
                m[r][c] += b[r] * b[c];
        }
    }
    // Gaussian elimination on the 3x3 normal equations.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r)
        {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c)
                m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * x[c];
        x[r] = s / m[r][r];
    }
    return { std::hypot (x[0], x[1]), std::atan2 (x[1], x[0]) };
}

// Phase of a sine of known frequency in y[start, end): y ~ A sin (w i + phase) + offset.
inline double sinePhase (const std::vector<double>& y, int start, int end, double hz, double rate)
{
    return fitSine (y, start, end, hz, rate).phase;
}

// The lag of a tone, taken as the one nearest to `around` (a tone repeats every period).
inline double toneLag (const std::vector<double>& in, const std::vector<double>& out, int start, int end, double hz,
                       double rate, double around)
{
    const double w = kTwoPi * hz / rate;
    const double lag = (sinePhase (in, start, end, hz, rate) - sinePhase (out, start, end, hz, rate)) / w;
    const double period = rate / hz;
    return lag + period * std::round ((around - lag) / period);
}

// The lag (0..maxLag) at the peak of the cross-correlation of out against in over
// out[start, end), refined between samples by a parabola through the peak and its neighbours.
inline double noiseLag (const std::vector<double>& in, const std::vector<double>& out, int start, int end, int maxLag)
{
    std::vector<double> c ((size_t) maxLag + 1, 0.0);
    for (int lag = 0; lag <= maxLag; ++lag)
        for (int i = std::max (start, lag); i < end; ++i)
            c[(size_t) lag] += out[(size_t) i] * in[(size_t) (i - lag)];
    const int k = (int) (std::max_element (c.begin(), c.end()) - c.begin());
    if (k == 0 || k == maxLag)
        return k;
    const double a = c[(size_t) k - 1], b = c[(size_t) k], d = c[(size_t) k + 1];
    const double denom = a - 2.0 * b + d;
    return denom == 0.0 ? k : k + 0.5 * (a - d) / denom;
}

// Programme-like noise: pink (equal energy per octave, by Paul Kellet's filter on white
// noise from a fixed seed), with nothing above what is heard (a fourth-order low-pass at
// 16 kHz, below 40 % of the rate), at about the given RMS.
inline std::vector<double> pinkNoise (int n, double rms, unsigned seed, double rate)
{
    std::vector<double> y ((size_t) n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    unsigned state = seed * 2654435761u + 1u;
    for (int i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double white = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        y[(size_t) i] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11;
        b6 = white * 0.115926;
    }
    // Two Butterworth sections (Q 0.5412 and 1.3066) by the bilinear transform.
    const double fc = std::min (16000.0, 0.4 * rate);
    const double k = std::tan (kTwoPi * 0.5 * fc / rate);
    for (const double q : { 0.5411961001461971, 1.3065629648763766 })
    {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double n0 = k * k * norm, n1 = 2.0 * n0, n2 = n0;
        const double d1 = 2.0 * (k * k - 1.0) * norm, d2 = (1.0 - k / q + k * k) * norm;
        double z1 = 0.0, z2 = 0.0;
        for (auto& v : y)
        {
            const double out = n0 * v + z1;
            z1 = n1 * v - d1 * out + z2;
            z2 = n2 * v - d2 * out;
            v = out;
        }
    }

    double sum = 0.0;
    for (double v : y)
        sum += v * v;
    const double scale = rms / std::sqrt (std::max (sum / std::max (n, 1), 1e-30));
    for (auto& v : y)
        v *= scale;
    return y;
}

// Largest |y[i] - y[i-1]| over [start, end).
inline double largestStep (const std::vector<double>& y, int start, int end)
{
    double m = 0.0;
    for (int i = std::max (start, 1); i < end; ++i)
        m = std::max (m, std::abs (y[(size_t) i] - y[(size_t) i - 1]));
    return m;
}

} // namespace lagmeasure
