#include "dsp/SwitchCrossfade.h"

#include <gtest/gtest.h>

#include <vector>

using korvid::SwitchCrossfade;

namespace
{
// One block of ones through the fade on two channels; returns channel 0.
std::vector<float> block (SwitchCrossfade& x, int n)
{
    std::vector<float> a ((size_t) n, 1.0f), b ((size_t) n, 1.0f);
    float* channels[] { a.data(), b.data() };
    x.process (channels, 2, n);
    EXPECT_EQ (a, b) << "every channel starts from the same gain";
    return a;
}
} // namespace

// At 48 kHz a fade lasts 960 samples: 64-sample blocks reach silence after 15 of them, the
// owner switches at the start of a following block, and the fade-in ends idle at full gain.
TEST (SwitchCrossfade, FadesOutToSilenceThenBackInOverTwentyMilliseconds)
{
    SwitchCrossfade x;
    x.prepare (48000.0);
    EXPECT_FLOAT_EQ (x.step(), 1.0f / 960.0f);
    x.armStartUpFadeIn();
    EXPECT_EQ (x.state(), SwitchCrossfade::idle);
    EXPECT_EQ (block (x, 64), std::vector<float> (64, 1.0f)) << "idle until the first block takes the fade-in";
    x.takePendingFadeIn();
    EXPECT_EQ (x.state(), SwitchCrossfade::fadingIn);
    EXPECT_EQ (x.gain(), 0.0f);
    while (x.state() != SwitchCrossfade::idle)
        block (x, 64);
    EXPECT_EQ (x.gain(), 1.0f);

    x.fadeOut();
    std::vector<float> last;
    for (int i = 0; i < 15; ++i)
        last = block (x, 64);
    EXPECT_NEAR (last.front(), 64.0f / 960.0f, 1e-5f);
    EXPECT_NEAR (last.back(), 1.0f / 960.0f, 1e-5f);
    EXPECT_NEAR (x.gain(), 0.0f, 1e-5f);
    // Float steps may leave a rounding residue: one more block at most reaches exact silence.
    if (! x.reachedSilence())
        block (x, 64);
    EXPECT_TRUE (x.reachedSilence());
    EXPECT_EQ (block (x, 64), std::vector<float> (64, 0.0f)) << "silent until the owner fades in again";

    x.startFadeIn();
    const auto rising = block (x, 64);
    EXPECT_EQ (rising.front(), 0.0f);
    EXPECT_NEAR (rising.back(), 63.0f / 960.0f, 1e-5f);
}

// A request during a fade-in fades out from the gain reached, and a released fade-out turns
// back; a start-up fade-in that has not begun counts as silence.
TEST (SwitchCrossfade, TurnsAroundFromTheGainReached)
{
    SwitchCrossfade x;
    x.prepare (48000.0);
    x.armStartUpFadeIn();
    x.takePendingFadeIn();
    block (x, 480);
    EXPECT_NEAR (x.gain(), 0.5f, 1e-5f);

    x.fadeOut();
    EXPECT_NEAR (block (x, 1).front(), 0.5f, 1e-5f);
    EXPECT_FALSE (x.reachedSilence());
    x.reverseFadeOut();
    EXPECT_EQ (x.state(), SwitchCrossfade::fadingIn);
    x.reverseFadeOut();
    EXPECT_EQ (x.state(), SwitchCrossfade::fadingIn) << "only a fade-out turns";

    SwitchCrossfade pending;
    pending.prepare (48000.0);
    pending.armStartUpFadeIn();
    pending.fadeOut();
    EXPECT_TRUE (pending.reachedSilence());
    pending.takePendingFadeIn();
    EXPECT_EQ (pending.state(), SwitchCrossfade::fadingOut) << "the pending fade-in was dropped";

    SwitchCrossfade held;
    held.prepare (44100.0);
    held.armStartUpFadeIn();
    held.silence();
    EXPECT_TRUE (held.reachedSilence());
    held.restartFromSilence();
    held.startFadeIn();
    EXPECT_EQ (block (held, 1).front(), 0.0f);
}
