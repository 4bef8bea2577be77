#include "dsp/FltrFilter.h"
#include "dsp/DspMeasure.h"

#include <gtest/gtest.h>

using korvid::FltrFilter;
using korvid::test::dftGainDb;

namespace
{
FltrFilter makeFilter (double fs)
{
    FltrFilter f;
    f.numChannels = 2;
    f.computeCoefficients (fs);
    return f;
}

// Impulse response of process() on channel 0, in blocks.
std::vector<double> processedImpulse (FltrFilter& f, int length = 1 << 16, int block = 500)
{
    std::vector<double> h ((size_t) length);
    juce::AudioBuffer<float> buf (2, block);
    for (int start = 0; start < length; start += block)
    {
        buf.clear();
        if (start == 0)
            buf.setSample (0, 0, 1.0f);
        f.process (buf);
        for (int i = 0; i < block && start + i < length; ++i)
            h[(size_t) (start + i)] = buf.getSample (0, i);
    }
    return h;
}

float curveDb (const FltrFilter& f, float hz, double fs)
{
    float db = 0.0f;
    f.addMagnitudeDB (&db, &hz, 1, fs);
    return db;
}

// Target of the low-pass alone: two real poles, 0.25 dB below unity at DC.
double lpAnalogDb (double hz)
{
    const double p1 = 246658.53294922787, p2 = 132981.51979758064, g = 0.9442310903809327;
    const double w = 2.0 * korvid::test::kPi * hz;
    const double re = p1 * p2 - w * w, im = w * (p1 + p2);
    return 10.0 * std::log10 (g * (p1 * p2) * (p1 * p2) / (re * re + im * im));
}
} // namespace

TEST (FltrFilter, FiguresAt48kHzFromCurveAndFromProcessing)
{
    auto f = makeFilter (48000.0);
    const auto h = processedImpulse (f);

    // clang-format off
    const struct { float hz; double db; double tol; } cases[] {
        { 20.0f, -17.30 - 0.25, 0.01 }, { 49.18f, -6.70 - 0.25, 0.01 }, { 80.0f, -3.33 - 0.25, 0.01 },
        { 200.0f, -0.66 - 0.25, 0.01 }, { 1000.0f, -0.25 - 0.03, 0.015 }, { 10000.0f, -1.17, 0.01 },
        { 15000.0f, -2.61, 0.01 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        const float curve = curveDb (f, c.hz, 48000.0);
        EXPECT_NEAR (curve, c.db, c.tol) << c.hz;
        EXPECT_NEAR (dftGainDb (h, c.hz, 48000.0), curve, 0.005) << c.hz;
    }

    // The passband level itself: the high-pass is gone by 1 kHz, leaving the low-pass's -0.25 dB.
    EXPECT_NEAR (curveDb (f, 1000.0f, 48000.0), -0.25f, 0.05f);
}

TEST (FltrFilter, LowPassMatchesAnalogAtMatchFrequencyForEachRate)
{
    // fm = min(0.34 fs, 15 kHz): 14,994 Hz at 44.1 kHz, 15 kHz from 48 kHz on.
    const struct
    {
        double fs, fm;
    } cases[] { { 44100.0, 14994.0 }, { 48000.0, 15000.0 }, { 96000.0, 15000.0 }, { 192000.0, 15000.0 } };
    for (const auto& c : cases)
    {
        auto f = makeFilter (c.fs);
        const auto h = processedImpulse (f);
        // The high-pass contributes a few millionths of a dB up there.
        EXPECT_NEAR (dftGainDb (h, c.fm, c.fs), lpAnalogDb (c.fm), 2e-3) << c.fs;
        EXPECT_NEAR (curveDb (f, (float) c.fm, c.fs), lpAnalogDb (c.fm), 2e-3) << c.fs;
    }
}

TEST (FltrFilter, ChannelHandling)
{
    auto f = makeFilter (48000.0);

    // Three channels with numChannels 2: the third is left alone.
    juce::AudioBuffer<float> wide (3, 64);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 64; ++i)
            wide.setSample (ch, i, 0.5f);
    f.process (wide);
    EXPECT_NE (wide.getSample (0, 10), 0.5f);
    EXPECT_NE (wide.getSample (1, 10), 0.5f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (wide.getSample (2, i), 0.5f);

    // Mono: channel 0's state only.
    auto g = makeFilter (48000.0);
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    g.process (mono);
    EXPECT_NE (g.hpState[0][0], 0.0);
    EXPECT_EQ (g.hpState[1][0], 0.0);
    EXPECT_EQ (g.hpState[1][1], 0.0);
    EXPECT_EQ (g.lpState[1][0], 0.0);
    EXPECT_EQ (g.lpState[1][1], 0.0);

    // numChannels 1 on a stereo buffer: channel 1 untouched.
    auto m = makeFilter (48000.0);
    m.numChannels = 1;
    juce::AudioBuffer<float> st (2, 16);
    for (int i = 0; i < 16; ++i)
    {
        st.setSample (0, i, 0.25f);
        st.setSample (1, i, 0.25f);
    }
    m.process (st);
    EXPECT_NE (st.getSample (0, 5), 0.25f);
    EXPECT_EQ (st.getSample (1, 5), 0.25f);
}

TEST (FltrFilter, CurveAddsAndIgnoresEmptyRequest)
{
    auto f = makeFilter (48000.0);
    float curve[2] { 3.0f, -1.0f };
    const float freqs[2] { 1000.0f, 80.0f };
    f.addMagnitudeDB (curve, freqs, 0, 48000.0);
    EXPECT_EQ (curve[0], 3.0f);
    f.addMagnitudeDB (curve, freqs, 2, 48000.0);
    EXPECT_NEAR (curve[0], 3.0f + curveDb (f, 1000.0f, 48000.0), 1e-6f);
    EXPECT_NEAR (curve[1], -1.0f + curveDb (f, 80.0f, 48000.0), 1e-6f);
}
