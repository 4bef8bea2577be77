/*
 * Designs a high-pass and a low-pass section from the sample rate, runs them in series over audio,
 * and evaluates their joint magnitude in dB. computeCoefficients fills hp and lp, which process
 * and addMagnitudeDB then read, so it has to come first; until then both sections pass the signal
 * unchanged. A redesign leaves the filter states alone. addMagnitudeDBAtRate designs a local
 * instance instead and shares nothing with the one that runs audio.
 */
#include "dsp/FltrFilter.h"

#include <algorithm>
#include <cmath>

namespace korvid
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// High-pass prototype s^2 / (s^2 + hpA s + hpW2), s in rad/s (49.18 Hz, Q 0.46259).
constexpr double kHpW2 = 95483.84325631904;
constexpr double kHpTwoW2 = 190967.6865126381;
constexpr double kHpTwoA = 1335.9905355553683; // 2 x 667.99526777768

// Low-pass poles (rad/s) and target gain.
constexpr double kLpP1 = 246658.53294922787;
constexpr double kLpP2 = 132981.51979758064;
constexpr double kLpG = 0.9442310903809327;
constexpr double kLpGP1P2Sq = 1.0159051653996054e21; // G (p1 p2)^2
constexpr double kLpP1P2 = 32801026582.629944;
constexpr double kLpTwoPiSum = 2385348.8014356303; // 2 pi (p1 + p2)
constexpr double kLpPiSum = 1192674.4007178152;    // pi (p1 + p2)

// Analog low-pass |H|^2 at Omega, with Omega (p1 + p2) passed precomputed.
double lpTargetMag2 (double omega, double omegaTimesSum)
{
    // The denominator is |(j Omega + p1)(j Omega + p2)|^2, split into its real part p1 p2 -
    // Omega^2 and its imaginary part Omega (p1 + p2). At Omega = 0 the result is G.
    const double re = kLpP1P2 - omega * omega;
    return kLpGP1P2Sq / (re * re + omegaTimesSum * omegaTimesSum);
}

double polyMag2 (double c0, double c1, double c2, double w)
{
    // Squared magnitude of c0 + c1 z^-1 + c2 z^-2 on the unit circle at angle w. The sign of the
    // imaginary part is dropped because it is squared.
    const double re = c0 + c1 * std::cos (w) + c2 * std::cos (2.0 * w);
    const double im = c1 * std::sin (w) + c2 * std::sin (2.0 * w);
    return re * re + im * im;
}
} // namespace

void FltrFilter::computeCoefficients (double sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return; // keep the last valid design

    const double fs = sampleRate;

    // High-pass: bilinear transform without prewarping.
    {
        // Substitutes s = 2 fs (1 - z^-1) / (1 + z^-1) and scales so that a0 is 1. At 48 kHz k2 is
        // 9.216e9 and hp[0] comes to about 0.9931. The numerator stays in the ratio 1, -2, 1,
        // which puts a double zero at DC.
        const double k2 = (2.0 * fs) * (2.0 * fs);
        const double b = kHpTwoA * fs;
        const double c = 1.0 / (kHpW2 + k2 + b);
        hp[0] = k2 * c;
        hp[1] = -2.0 * k2 * c;
        hp[2] = k2 * c;
        hp[3] = (kHpTwoW2 - 2.0 * k2) * c;
        hp[4] = (k2 + kHpW2 - b) * c;
    }

    // Low-pass: exact pole images, numerator matched at DC, fm and Nyquist.
    {
        const double e1 = std::exp (-kLpP1 / fs);
        const double e2 = std::exp (-kLpP2 / fs);
        const double a1 = -(e1 + e2);
        const double a2 = e1 * e2;

        // s0 and s1 are the numerator magnitudes wanted at DC (approached by a tiny angle) and at
        // Nyquist: the target times the denominator already fixed by the poles. Since s0 = b0 + b1
        // + b2 and s1 = b0 - b1 + b2, half their sum is b0 + b2 and half their difference is b1.
        const double s0 = std::sqrt (kLpG * polyMag2 (1.0, a1, a2, 0.001 / fs));
        const double s1 = std::sqrt (lpTargetMag2 (kPi * fs, kLpPiSum * fs) * polyMag2 (1.0, a1, a2, kPi));
        const double w = (s0 + s1) / 2.0;
        const double b1 = (s0 - s1) / 2.0;

        // The third matching point stays below Nyquist at low rates: 14994 Hz at 44.1 kHz, but
        // 15000 Hz at 48 kHz.
        const double fm = std::min (0.34 * fs, 15000.0);
        const double wm = 2.0 * kPi * fm / fs;
        const double rm = lpTargetMag2 (2.0 * kPi * fm, kLpTwoPiSum * fm) * polyMag2 (1.0, a1, a2, wm);
        const double x = w * std::cos (wm) + b1;
        // The numerator's squared magnitude at wm is x^2 + ((b0 - b2) sin wm)^2, which is solved
        // here for d = b0 - b2. The clamp keeps the root real when x^2 alone exceeds rm. The sine
        // cannot vanish, as wm is at most 0.68 pi.
        const double d = std::sqrt (std::max (0.0, rm - x * x)) / std::sin (wm);

        lp[0] = (w + d) / 2.0;
        lp[1] = b1;
        lp[2] = (w - d) / 2.0;
        lp[3] = a1;
        lp[4] = a2;
    }
}

void FltrFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // The states hold two channels, so further buffer channels pass through untouched.
    const int chans = std::min ({ buffer.getNumChannels(), numChannels, 2 });
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < chans; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        double s0 = hpState[ch][0], s1 = hpState[ch][1];
        double r0 = lpState[ch][0], r1 = lpState[ch][1];

        for (int i = 0; i < n; ++i)
        {
            const double x = (double) data[i];

            // v is the high-pass output and feeds the low-pass within the same sample.
            const double v = hp[0] * x + s0;
            s0 = s1 + hp[1] * x - hp[3] * v;
            s1 = hp[2] * x - hp[4] * v;

            const double y = lp[0] * v + r0;
            r0 = r1 + lp[1] * v - lp[3] * y;
            r1 = lp[2] * v - lp[4] * y;

            data[i] = (float) y;
        }

        // Written back so that the next block continues without a break.
        hpState[ch][0] = s0;
        hpState[ch][1] = s1;
        lpState[ch][0] = r0;
        lpState[ch][1] = r1;
    }
}

void FltrFilter::addMagnitudeDB (float* curveDb, const float* freqsHz, int n, double sampleRate) const
{
    for (int i = 0; i < n; ++i)
    {
        const double w = 2.0 * kPi * (double) freqsHz[i] / sampleRate;
        // The floors prevent a division by zero and a logarithm of zero; a null reads as -300 dB.
        const double p = polyMag2 (hp[0], hp[1], hp[2], w) * polyMag2 (lp[0], lp[1], lp[2], w)
            / (std::max (polyMag2 (1.0, hp[3], hp[4], w), 1.0e-30)
               * std::max (polyMag2 (1.0, lp[3], lp[4], w), 1.0e-30));
        // Adds to what is there, so the caller must initialise the curve. The factor is 10, not
        // 20, because p is already a squared magnitude.
        curveDb[i] += (float) (10.0 * std::log10 (std::max (p, 1.0e-30)));
    }
}

void FltrFilter::addMagnitudeDBAtRate (float* curveDb, const float* freqsHz, int n, double sampleRate)
{
    // A rejected rate leaves the curve as it was.
    if (n <= 0 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return;
    FltrFilter designed;
    designed.computeCoefficients (sampleRate);
    designed.addMagnitudeDB (curveDb, freqsHz, n, sampleRate);
}

} // namespace korvid
