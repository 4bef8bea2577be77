#include "dsp/DspMeasure.h"
#include "dsp/LecfSvf.h"

#include <gtest/gtest.h>

#include <vector>

using korvid::LecfSvf;
using korvid::test::dftGainDb;

namespace
{
std::vector<double> impulseResponse (LecfSvf& f, int length)
{
    std::vector<double> h ((size_t) length);
    for (int i = 0; i < length; ++i)
        h[(size_t) i] = f.highPass (i == 0 ? 1.0 : 0.0);
    return h;
}
} // namespace

// A second-order Butterworth high-pass: -3 dB at the corner, 12 dB per octave below it, flat
// above; the trapezoidal design keeps the corner exact at any rate.
TEST (LecfSvf, IsAButterworthHighPassAtItsCorner)
{
    struct Case
    {
        double cornerHz, rate, probeHz, expectedDb, tolerance;
    };
    // clang-format off
    const Case cases[] {
        { 100.0, 48000.0, 100.0,   -3.0103, 0.01 },
        { 100.0, 48000.0, 25.0,   -24.08,   0.1 },  // two octaves below
        { 100.0, 48000.0, 5000.0,   0.0,    0.01 },
        { 20.0,  44100.0, 20.0,    -3.0103, 0.01 },
        { 500.0, 384000.0, 500.0,  -3.0103, 0.01 },
        { 500.0, 384000.0, 62.5,  -36.12,   0.1 },  // three octaves below
    };
    // clang-format on
    for (const auto& c : cases)
    {
        LecfSvf f;
        f.setCorner (c.cornerHz, c.rate);
        const auto h = impulseResponse (f, 1 << 17);
        EXPECT_NEAR (dftGainDb (h, c.probeHz, c.rate), c.expectedDb, c.tolerance)
            << c.cornerHz << " Hz at " << c.rate << ", probe " << c.probeHz;
    }
}

// A new corner takes effect without touching the state (the cut moves while audio plays);
// only clearState forgets the past.
TEST (LecfSvf, NewCornerKeepsTheStateAndClearForgetsIt)
{
    LecfSvf moved, fresh;
    moved.setCorner (100.0, 48000.0);
    for (int i = 0; i < 100; ++i)
        moved.highPass (0.5);
    moved.setCorner (300.0, 48000.0);
    fresh.setCorner (300.0, 48000.0);
    EXPECT_NE (moved.highPass (0.5), fresh.highPass (0.5));

    moved.clearState();
    fresh.clearState();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (moved.highPass (0.25), fresh.highPass (0.25));
}
