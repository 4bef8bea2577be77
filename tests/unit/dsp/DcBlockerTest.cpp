#include "dsp/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using korvid::DcBlocker;

namespace
{
// Runs a constant through channel 0 in blocks of `block` samples; returns the output.
std::vector<float> stepResponse (DcBlocker& dc, int length, int block, float level = 1.0f)
{
    std::vector<float> y ((size_t) length, level);
    for (int start = 0; start < length; start += block)
    {
        float* channels[] { y.data() + start };
        dc.process (channels, 1, std::min (block, length - start));
    }
    return y;
}

// Samples until |y| falls below 1/e of the step.
int timeConstant (const std::vector<float>& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (std::abs (y[i]) < 1.0f / 2.718281828f)
            return (int) i;
    return -1;
}
} // namespace

// The settled pole lies at 2 Hz (a time constant of 1 / (2 pi 2 Hz), 80 ms); a glide starts at
// 150 Hz and reaches 2 Hz after 40 ms, so an offset left at a restart is gone within it.
TEST (DcBlocker, SettledAtTwoHertzAndGlidingFromOneHundredFifty)
{
    struct Case
    {
        double rate;
        bool glide;
        int minSamples, maxSamples; // where the step response crosses 1/e
    };
    const Case cases[] {
        { 48000.0, false, 3780, 3860 }, // 1 / (2 pi 2) s = 3820 samples
        { 96000.0, false, 7560, 7720 },
        { 48000.0, true, 40, 160 }, // the 150 Hz pole (51 samples) slowed by the glide
    };
    for (const auto& c : cases)
    {
        DcBlocker dc;
        dc.prepare (c.rate);
        if (c.glide)
            dc.startGlide();
        const int t = timeConstant (stepResponse (dc, (int) c.rate, 512));
        EXPECT_GE (t, c.minSamples) << c.rate << (c.glide ? " glide" : "");
        EXPECT_LE (t, c.maxSamples) << c.rate << (c.glide ? " glide" : "");
    }
}

// The glide is one ramp over the samples, however the audio is cut into blocks, and it lasts
// exactly 40 ms; stopping it or preparing again puts the pole back at 2 Hz at once.
TEST (DcBlocker, GlideIsTheSameForEveryBlockSize)
{
    DcBlocker whole;
    whole.prepare (48000.0);
    whole.startGlide();
    EXPECT_EQ (whole.glideRemaining(), 1920);
    const auto reference = stepResponse (whole, 4000, 4000);
    EXPECT_EQ (whole.glideRemaining(), 0);

    for (const int block : { 1, 37, 512, 1920 })
    {
        DcBlocker dc;
        dc.prepare (48000.0);
        dc.startGlide();
        EXPECT_EQ (stepResponse (dc, 4000, block), reference) << block;
    }

    DcBlocker stopped, plain;
    stopped.prepare (48000.0);
    plain.prepare (48000.0);
    stopped.startGlide();
    stopped.stopGlide();
    EXPECT_EQ (stepResponse (stopped, 1000, 64), stepResponse (plain, 1000, 64));
    stopped.startGlide();
    stopped.prepare (48000.0);
    EXPECT_EQ (stopped.glideRemaining(), 0);
}

// Two channels keep their own history; a third channel is left alone.
TEST (DcBlocker, KeepsEachChannelsHistoryAndTouchesOnlyTwo)
{
    DcBlocker dc;
    dc.prepare (48000.0);
    std::vector<float> a (256, 1.0f), b (256, -0.5f), c (256, 0.75f);
    float* channels[] { a.data(), b.data(), c.data() };
    dc.process (channels, 3, 256);

    DcBlocker alone;
    alone.prepare (48000.0);
    std::vector<float> b2 (256, -0.5f);
    float* one[] { b2.data() };
    alone.process (one, 1, 256);

    EXPECT_EQ (b, b2);
    EXPECT_EQ (a[0], 1.0f);
    EXPECT_LT (a[255], 1.0f);
    EXPECT_EQ (c, std::vector<float> (256, 0.75f));
}
