#include "dsp/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using korvid::MeterBallistics;
using korvid::MeterPair;

// A new peak is held for peakHoldSamples before it falls; a louder block takes over at once.
TEST (MeterBallistics, HoldsANewPeakBeforeItFalls)
{
    MeterBallistics b;
    b.prepare (48000.0);
    b.peakHoldSamples = 1000;
    MeterPair m;
    std::vector<float> click (480, 0.0f), quiet (480, 0.0f);
    click[0] = 0.5f;

    b.update (click.data(), click.data(), 480, m);
    EXPECT_EQ (m.holdL, 1000);
    for (int i = 0; i < 3; ++i)
    {
        b.update (quiet.data(), quiet.data(), 480, m);
        EXPECT_EQ (m.peakL, 0.5f) << "held, block " << i;
    }
    b.update (quiet.data(), quiet.data(), 480, m);
    EXPECT_NEAR (m.peakDbL.load(), 20.0f * std::log10 (0.5f) - 0.2f, 1e-3f) << "falls 0.2 dB per 10 ms";

    click[0] = -0.9f;
    b.update (click.data(), quiet.data(), 480, m);
    EXPECT_NEAR (m.peakDbL.load(), 20.0f * std::log10 (0.9f), 1e-5f);
    EXPECT_EQ (m.holdL, 1000);
    EXPECT_EQ (m.holdR, 1000 - 3 * 480) << "each side keeps its own hold, counted down only while held";
}

// A non-finite sample leaves the mean square at its floor instead of NaN for good; reset puts a
// meter back to silence.
TEST (MeterBallistics, RecoversFromNonFiniteInputAndResets)
{
    MeterBallistics b;
    b.prepare (48000.0);
    MeterPair m;
    std::vector<float> bad { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (0.1 * (double) i);

    b.update (bad.data(), tone.data(), 3, m);
    EXPECT_EQ (m.msL, 1e-10);
    EXPECT_TRUE (std::isfinite (m.rmsDbL.load()));
    b.update (tone.data(), tone.data(), 4800, m);
    EXPECT_TRUE (std::isfinite (m.rmsDbL.load()));
    EXPECT_NEAR (m.rmsDbL.load(), m.rmsDbR.load(), 0.01f);

    MeterBallistics::reset (m);
    EXPECT_EQ (m.msL, 1e-10);
    EXPECT_EQ (m.peakR, 0.0f);
    EXPECT_EQ (m.holdL, 0);
}
