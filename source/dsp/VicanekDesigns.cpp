/*
 * Computes biquad coefficients for bells and shelves from their analog prototypes. Both designs
 * derive a pole frequency and damping for mapPoles, evaluate the analog squared magnitude at the
 * needed points, and pass both to solveAndStore, which finds the numerator and writes the result.
 */
#include "dsp/VicanekDesigns.h"

#include <algorithm>
#include <cmath>

namespace korvid::vicanek
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Poles
{
    double a1, a2;
};

// Impulse-invariant image of an analog pole pair (natural frequency wp in rad/sample).
Poles mapPoles (double wp, double zeta)
{
    // Damping up to 1 gives a complex pole pair and a cosine; above 1 the poles are real and the
    // cosine becomes a cosh. Both forms give 1 at zeta = 1.
    const double c = zeta <= 1.0 ? std::cos (std::sqrt (1.0 - zeta * zeta) * wp)
                                 : std::cosh (std::sqrt (zeta * zeta - 1.0) * wp);
    return { -2.0 * std::exp (-zeta * wp) * c, std::exp (-2.0 * zeta * wp) };
}

// |1 + a1 e^-jw + a2 e^-2jw|^2
double denomMag2 (const Poles& p, double w)
{
    const double re = 1.0 + p.a1 * std::cos (w) + p.a2 * std::cos (2.0 * w);
    const double im = p.a1 * std::sin (w) + p.a2 * std::sin (2.0 * w);
    return re * re + im * im;
}

// Solves the numerator for target magnitudes squared at DC, Nyquist and wm, then stores.
void solveAndStore (BiqCoeffs& out, const Poles& p, double wm, double h0sq, double h1sq, double hmsq)
{
    const double d0 = denomMag2 (p, 0.0);
    const double d1 = denomMag2 (p, kPi);
    const double dm = denomMag2 (p, wm);

    // These are b0 + b1 + b2 at DC and b0 - b1 + b2 at Nyquist. With s0 = 3 and s1 = 1, b1 is 1
    // and b0 + b2 is 2.
    const double s0 = std::sqrt (std::max (0.0, d0 * h0sq));
    const double s1 = std::sqrt (std::max (0.0, d1 * h1sq));
    const double b1 = (s0 - s1) / 2.0;
    const double w = (s0 + s1) / 2.0; // b0 + b2
    const double r = dm * hmsq;

    // t = W^2 - 4 b0 b2
    const double t = (b1 * b1 + 2.0 * b1 * w * std::cos (wm) + w * w - r) * 4.0 / (2.0 * std::cos (2.0 * wm) - 2.0)
        + w * w;
    // The root is |b0 - b2|, so b0 takes the larger half. A negative t, where the target cannot be
    // met exactly, is held at 0 and gives b0 = b2.
    const double s = std::sqrt (std::max (t, 0.0));

    out.b0 = (float) ((w + s) / 2.0);
    out.b1 = (float) b1;
    out.b2 = (float) ((w - s) / 2.0);
    out.a1 = (float) p.a1;
    out.a2 = (float) p.a2;
    out.count = 5;
}
} // namespace

void peakTo (BiqCoeffs& out, double sampleRate, double f0, double q, double gainDb)
{
    // A is the fourth root of the squared gain: +12 dB gives A = 1.995, and A^4 = 15.85 is the
    // target at f0.
    const double A = std::pow (10.0, gainDb * 0.025);
    const double zeta = 0.5 / (A * q);
    const double w0 = 2.0 * kPi * f0 / sampleRate;

    const auto mag2 = [A, q] (double x) {
        const double x2 = x * x;
        const double u = (1.0 - x2) * (1.0 - x2);
        const double num = u + (x * A / q) * (x * A / q);
        const double den = u + (x / (A * q)) * (x / (A * q));
        return num / den;
    };

    solveAndStore (out, mapPoles (w0, zeta), w0, 1.0, mag2 ((sampleRate / 2.0) / f0), A * A * A * A);
}

void shelfTo (BiqCoeffs& out, double sampleRate, double fc, double q, double gainDb, bool isHigh)
{
    const double A = std::pow (10.0, gainDb * 0.025);
    const double zeta = 0.5 / q;

    // A +12 dB shelf at 1000 Hz puts its poles near 1412 Hz (high) or 708 Hz (low). The shift can
    // leave the valid range even when fc is inside it, hence the second clamp; the match frequency
    // stays at fc.
    double fp = isHigh ? fc * std::sqrt (A) : fc / std::sqrt (A);
    fp = std::min (std::max (fp, 1.0), 0.49 * sampleRate);
    const double wp = 2.0 * kPi * fp / sampleRate;
    const double wm = 2.0 * kPi * fc / sampleRate;

    const auto mag2 = [A, q, isHigh] (double x) {
        const double x2 = x * x;
        const double damp = A * x2 / (q * q);
        const double lowNum = (A - x2) * (A - x2) + damp;
        const double lowDen = (1.0 - A * x2) * (1.0 - A * x2) + damp;
        return isHigh ? A * A * lowDen / lowNum : A * A * lowNum / lowDen;
    };

    const double h0sq = isHigh ? 1.0 : A * A * A * A;
    solveAndStore (out, mapPoles (wp, zeta), wm, h0sq, mag2 ((sampleRate / 2.0) / fc), A * A);
}

} // namespace korvid::vicanek
