/*
 * Checks peak and shelf equaliser sections by designing one through a small helper and reading its
 * gain in dB at chosen frequencies. Where only the poles matter, the stored a1 and a2 are compared
 * with the closed-form mapping of the analog poles instead. The helpers fill a fresh coefficient
 * set per call, so no state passes between tests.
 */
#include "dsp/VicanekDesigns.h"
#include "dsp/DspMeasure.h"

#include <gtest/gtest.h>

using korvid::BiqCoeffs;
using korvid::test::sectionGainDb;
namespace vicanek = korvid::vicanek;

namespace
{
constexpr double kFs = 48000.0;

BiqCoeffs peak (double f0, double q, double gainDb, double fs = kFs)
{
    BiqCoeffs c;
    vicanek::peakTo (c, fs, f0, q, gainDb);
    return c;
}

BiqCoeffs shelf (double fc, double q, double gainDb, bool high, double fs = kFs)
{
    BiqCoeffs c;
    vicanek::shelfTo (c, fs, fc, q, gainDb, high);
    return c;
}
} // namespace

TEST (VicanekPeak, MatchesAnalogAtDcCentreAndNyquist)
{
    const auto c = peak (1000.0, 0.65, 12.0);
    EXPECT_EQ (c.count, 5);
    EXPECT_NEAR (sectionGainDb (c, 0.0, kFs), 0.0, 1e-3);
    EXPECT_NEAR (sectionGainDb (c, 1000.0, kFs), 12.0, 1e-3);
    // The analog peak has not quite returned to 0 dB at 24 kHz: with these settings 0.066 dB is
    // left. A plain bilinear design would give 0 dB here, so this figure shows that the analog
    // value at Nyquist is matched.
    EXPECT_NEAR (sectionGainDb (c, 24000.0, kFs), 0.066, 1e-3);
}

TEST (VicanekPeak, CutMirrorsBoost)
{
    const auto boost = peak (1000.0, 0.65, 12.0);
    const auto cut = peak (1000.0, 0.65, -12.0);

    for (double f : { 0.0, 1000.0, 24000.0 })
        EXPECT_NEAR (sectionGainDb (cut, f, kFs), -sectionGainDb (boost, f, kFs), 1e-3) << f;

    EXPECT_NEAR (sectionGainDb (boost, 500.0, kFs), 6.13, 0.005);
    EXPECT_NEAR (sectionGainDb (cut, 500.0, kFs), -6.14, 0.005);

    // Between the matched frequencies a cut is only nearly the inverse of the boost, as the 500 Hz
    // pair shows with 6.13 against -6.14 dB, hence the wider tolerance.
    for (double f : { 50.0, 200.0, 2000.0, 5000.0, 15000.0 })
        EXPECT_NEAR (sectionGainDb (cut, f, kFs), -sectionGainDb (boost, f, kFs), 0.05) << f;
}

TEST (VicanekShelf, HighAndLowShelfFigures)
{
    const auto high = shelf (2100.0, 0.48, 6.0, true);
    EXPECT_NEAR (sectionGainDb (high, 0.0, kFs), 0.0, 1e-3);
    EXPECT_NEAR (sectionGainDb (high, 2100.0, kFs), 3.0, 1e-3);
    EXPECT_NEAR (sectionGainDb (high, 24000.0, kFs), 5.95, 0.005);
    EXPECT_LT (sectionGainDb (high, 8000.0, kFs), 5.95);
    EXPECT_GT (sectionGainDb (high, 8000.0, kFs), 3.0);

    const auto low = shelf (200.0, 0.48, 6.0, false);
    EXPECT_NEAR (sectionGainDb (low, 0.0, kFs, 1 << 16), 6.0, 1e-3);
    EXPECT_NEAR (sectionGainDb (low, 200.0, kFs, 1 << 16), 3.0, 1e-3);
    EXPECT_NEAR (sectionGainDb (low, 20000.0, kFs, 1 << 16), 0.0, 0.01);
}

TEST (VicanekShelf, CriticalDampingTakesTheCosineBranch)
{
    // q = 0.5 gives zeta exactly 1: a double real pole at the pole frequency.
    const double fc = 1000.0, gainDb = 6.0;
    const auto c = shelf (fc, 0.5, gainDb, true);
    // A high shelf puts its poles above the corner by 10^(gainDb/80): 6 dB gives a factor of about
    // 1.189, so 1000 Hz becomes about 1189 Hz.
    const double fp = fc * std::pow (10.0, gainDb / 80.0);
    const double wp = 2.0 * korvid::test::kPi * fp / kFs;

    EXPECT_FLOAT_EQ (c.a1, (float) (-2.0 * std::exp (-wp)));
    EXPECT_FLOAT_EQ (c.a2, (float) std::exp (-2.0 * wp));
    EXPECT_NEAR (sectionGainDb (c, fc, kFs), 3.0, 1e-3);
}

TEST (VicanekShelf, PoleFrequencyBelowOneHertzIsClampedToOneHertz)
{
    // fc / sqrt(A) = 1.2 / 1.41 Hz would be below 1 Hz. Such corners are far outside what the
    // equaliser asks for (its shelf corners start above 100 Hz); there the float-stored section
    // is too close to z = 1 to be measured meaningfully, so only the pole mapping is checked.
    const auto c = shelf (1.2, 0.48, 12.0, false);

    // Zeta is about 1.042, above 1, so the poles are real and distinct and a1 takes cosh instead
    // of cos. The 1.0 in wp is the clamped frequency in Hz.
    const double zeta = 0.5 / 0.48;
    const double wp = 2.0 * korvid::test::kPi * 1.0 / kFs;
    const double wd = std::sqrt (zeta * zeta - 1.0) * wp;
    EXPECT_FLOAT_EQ (c.a1, (float) (-2.0 * std::exp (-zeta * wp) * std::cosh (wd)));
    EXPECT_FLOAT_EQ (c.a2, (float) std::exp (-2.0 * zeta * wp));
}
