/*
 * Checks a resampler that converts by a ratio L/M with a table of L filter phases. It is driven
 * with process, which returns however many outputs the input yields, or with processPop, which
 * delivers a fixed count through a FIFO. Two helpers prepare it for 160/147 up and 147/160 down.
 * Filter history, phase and FIFO carry over between calls, so consecutive blocks form one stream
 * until reset. The access struct exposes the coefficients and the FIFO fill; all else is judged
 * from the samples.
 */
#include "dsp/RationalResampler.h"
#include "dsp/DspMeasure.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvid
{
struct RationalResamplerTestAccess
{
    static const std::vector<float>& table (const RationalResampler& r) { return r.coeffs; }
    static int fifoFill (const RationalResampler& r) { return r.fifoFill; }
};
} // namespace korvid

using korvid::RationalResampler;

namespace
{
constexpr int kTaps = 32;

void prepareUp (RationalResampler& r, int maxBlock = 512)
{
    r.prepare (160, 147, kTaps, 90.0, 2, maxBlock, 0, 0);
}

void prepareDown (RationalResampler& r, int maxBlock = 559)
{
    // The first output sits 112/147 of an input in, and two zeros wait in the FIFO. This makes the
    // round trip after prepareUp a whole number of samples: 16 for the up filter, 16 * 147 / 160 =
    // 14.7 for the down filter, less 112 / 160 = 0.7, plus the 2 zeros, gives 32. Changing either
    // value moves the delay the round-trip test expects.
    r.prepare (147, 160, kTaps, 90.0, 2, maxBlock, 112, 2);
}

// Two channel buffers and the pointer arrays the resampler takes. ins and outs fill separate
// arrays, so both can be used at once, but a second call to the same one overwrites the pointers
// it returned before.
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n, float v = 0.0f)
        : l (n, v),
          r (n, v)
    {}
    const float* in[2] { nullptr, nullptr };
    float* out[2] { nullptr, nullptr };
    const float* const* ins (size_t offset = 0)
    {
        in[0] = l.data() + offset;
        in[1] = r.data() + offset;
        return in;
    }
    float* const* outs (size_t offset = 0)
    {
        out[0] = l.data() + offset;
        out[1] = r.data() + offset;
        return out;
    }
};
} // namespace

TEST (RationalResampler, EveryPhaseOfTheTableSumsToOne)
{
    for (auto lm : { std::pair { 160, 147 }, std::pair { 147, 160 } })
    {
        RationalResampler r;
        r.prepare (lm.first, lm.second, kTaps, 90.0, 2, 512, 0, 0);
        const auto& t = korvid::RationalResamplerTestAccess::table (r);
        ASSERT_EQ (t.size(), (size_t) lm.first * (kTaps + 1));

        for (int p = 0; p < lm.first; ++p)
        {
            double sum = 0.0;
            for (int k = 0; k <= kTaps; ++k)
                sum += t[(size_t) p * (kTaps + 1) + (size_t) k];
            // A phase with another sum would have its own gain, and a constant input would come
            // out with ripple.
            EXPECT_NEAR (sum, 1.0, 2e-5) << "L " << lm.first << " phase " << p;
            if (p > 0)
            {
                // Only phase 0 may use the 33rd coefficient; the other phases reach over 32
                // inputs.
                EXPECT_EQ (t[(size_t) p * (kTaps + 1) + kTaps], 0.0f) << p;
            }
        }
    }
}

TEST (RationalResampler, ConstantInputSettlesAfterOneTableLength)
{
    // Up, driven with process in uneven blocks.
    RationalResampler up;
    prepareUp (up);
    Stereo in (600, 1.0f), out (700);
    int pushed = 0, produced = 0;
    for (int n : { 7, 26, 1, 100, 300 })
    {
        const int got = up.process (in.ins (0), n, out.outs (0));
        for (int i = 0; i < got; ++i)
        {
            // Output i sits at input time (produced + i) * 147 / 160; it needs 33 pushed samples.
            const int64_t newest = ((int64_t) (produced + i) * 147) / 160;
            // Output 35 is the first to pass: 35 * 147 / 160 = 32, so inputs 0 to 32 are all ones.
            // Earlier outputs still mix in zeros from before the start.
            if (newest >= 32)
            {
                ASSERT_NEAR (out.l[(size_t) i], 1.0f, 1e-4f) << produced + i;
                ASSERT_NEAR (out.r[(size_t) i], 1.0f, 1e-4f) << produced + i;
            }
        }
        pushed += n;
        produced += got;
    }
    EXPECT_GT (produced, 400);

    // Down, driven with processPop.
    RationalResampler down;
    prepareDown (down);
    Stereo din (600, 1.0f), dout (512);
    int popped = 0;
    for (int call = 0; call < 6; ++call)
    {
        // processPop stands left of the or, so it runs on every call; only the first may return
        // false. 64 inputs give about 58.8 outputs against the 55 taken, so the FIFO gains a
        // little each time.
        ASSERT_TRUE (down.processPop (din.ins (0), 64, dout.outs (0), 55) || call == 0);
        for (int i = 0; i < 55; ++i)
        {
            if (popped + i >= 2 + 32) // past the two prefill zeros and the filter's reach
            {
                ASSERT_NEAR (dout.l[(size_t) i], 1.0f, 1e-4f) << popped + i;
            }
        }
        popped += 55;
    }
}

TEST (RationalResampler, UnityRatioIsAPureDelay)
{
    RationalResampler r;
    r.prepare (1, 1, kTaps, 90.0, 1, 64, 0, 0);

    const auto& t = korvid::RationalResamplerTestAccess::table (r);
    // With one phase and only the centre coefficient at 1, the output is the input 16 samples
    // late.
    for (int k = 0; k <= kTaps; ++k)
        EXPECT_NEAR (t[(size_t) k], k == kTaps / 2 ? 1.0f : 0.0f, 1e-6f) << k;

    std::vector<float> x (200), y (200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37f * (float) i) + 0.1f * (float) (i % 7);

    const float* in[1] { x.data() };
    float* out[1] { y.data() };
    int total = 0;
    for (int start = 0; start < 200; start += 50)
    {
        in[0] = x.data() + start;
        out[0] = y.data() + total;
        total += r.process (in, 50, out);
    }
    ASSERT_EQ (total, 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR (y[(size_t) i], i >= kTaps / 2 ? x[(size_t) (i - kTaps / 2)] : 0.0f, 1e-6f) << i;
}

TEST (RationalResampler, UpsampledSineLandsOnTheNewGrid)
{
    // Output j lies at input time j * M / L, delayed by half the prototype (tapsPerPhase / 2 inputs).
    constexpr double fsIn = 44100.0, f = 1000.0;
    RationalResampler up;
    prepareUp (up, 256);
    Stereo in (4096), out (4096 * 160 / 147 + 16);
    for (size_t i = 0; i < in.l.size(); ++i)
    {
        in.l[i] = (float) std::sin (2.0 * korvid::test::kPi * f * (double) i / fsIn);
        in.r[i] = -in.l[i];
    }

    int produced = 0;
    for (int start = 0; start < 4096; start += 256)
        produced += up.process (in.ins ((size_t) start), 256, out.outs ((size_t) produced));
    ASSERT_GT (produced, 4400);

    // Output 100 has input time 91.875, so its filter window holds nothing but sine. The value
    // expected there is the sine at 91.875 - 16 = 75.875.
    for (int j = 100; j < produced; ++j)
    {
        const double t = (double) j * 147.0 / 160.0 - kTaps / 2;
        const double expected = std::sin (2.0 * korvid::test::kPi * f * t / fsIn);
        ASSERT_NEAR (out.l[(size_t) j], expected, 2e-4) << j;
        // The right input is the exact negative of the left, so equality holds bit for bit if both
        // channels get the same arithmetic.
        ASSERT_EQ (out.r[(size_t) j], -out.l[(size_t) j]) << j;
    }
}

TEST (RationalResampler, UpDownRoundTripRestoresTheSignal)
{
    constexpr int block = 441;
    RationalResampler up, down;
    prepareUp (up, block);
    prepareDown (down, block * 160 / 147 + 2);

    constexpr double fs = 44100.0;
    Stereo src (block * 20), mid (block * 160 / 147 + 2), dst (block * 20);
    for (size_t i = 0; i < src.l.size(); ++i)
    {
        src.l[i] = (float) (0.5 * std::sin (2.0 * korvid::test::kPi * 440.0 * (double) i / fs)
                            + 0.3 * std::sin (2.0 * korvid::test::kPi * 9000.0 * (double) i / fs));
        src.r[i] = src.l[i];
    }

    for (int b = 0; b < 20; ++b)
    {
        const int p = up.process (src.ins ((size_t) (b * block)), block, mid.outs (0));
        const bool ok = down.processPop (mid.ins (0), p, dst.outs ((size_t) (b * block)), block);
        ASSERT_TRUE (ok || b == 0) << b;
    }

    // Find the integer round-trip delay by least error, then compare.
    int bestDelay = -1;
    double bestErr = 1e9;
    for (int d = 20; d < 60; ++d)
    {
        double err = 0.0;
        // From index 2000 the start-up is long past and i - d can't go below 0. The largest error
        // decides, not the mean.
        for (int i = 2000; i < 8000; ++i)
            err = std::max (err, (double) std::abs (dst.l[(size_t) i] - src.l[(size_t) (i - d)]));
        if (err < bestErr)
        {
            bestErr = err;
            bestDelay = d;
        }
    }
    EXPECT_EQ (bestDelay, 32);
    EXPECT_LT (bestErr, 1e-3);
}

TEST (RationalResampler, PopStartsSilentUntilTheFifoHoldsEnough)
{
    RationalResampler down;
    prepareDown (down, 64);
    EXPECT_EQ (korvid::RationalResamplerTestAccess::fifoFill (down), 2);

    Stereo in (64, 1.0f), out (64, 7.0f);

    // Nothing pushed: two prefill zeros are not enough for 3 samples.
    EXPECT_FALSE (down.processPop (in.ins(), 0, out.outs(), 3));
    // A failed pop zeroes just the samples asked for and takes nothing from the FIFO, so the 7 at
    // index 3 and the fill of 2 survive.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (out.l[(size_t) i], 0.0f);
    EXPECT_EQ (out.l[3], 7.0f);
    EXPECT_EQ (korvid::RationalResamplerTestAccess::fifoFill (down), 2);

    // ...but enough for 2, and popping takes them.
    EXPECT_TRUE (down.processPop (in.ins(), 0, out.outs(), 2));
    EXPECT_EQ (korvid::RationalResamplerTestAccess::fifoFill (down), 0);

    // 10 inputs at 147/160 with the first output 112/147 of an input in: outputs exist
    // for positions 112, 272, ... below 10 * 147.
    int expected = 0;
    // Positions count in 1/147 of an input. The last is 1392, as 1392 / 147 = 9 is the last input
    // pushed; 1552 would need input 10. That makes 9 outputs.
    for (int64_t b = 112; b / 147 < 10; b += 160)
        ++expected;
    // Though this pop fails, its 10 inputs are kept as outputs in the FIFO, so the next pop
    // succeeds without input.
    EXPECT_FALSE (down.processPop (in.ins(), 10, out.outs(), expected + 1));
    EXPECT_EQ (korvid::RationalResamplerTestAccess::fifoFill (down), expected);
    EXPECT_TRUE (down.processPop (in.ins(), 0, out.outs(), expected));
}

TEST (RationalResampler, EmptyPushChangesNothingAndResetRestartsExactly)
{
    RationalResampler up;
    prepareUp (up, 128);
    Stereo in (128), a (200), b (200);
    for (size_t i = 0; i < 128; ++i)
        in.l[i] = in.r[i] = std::sin (0.1f * (float) i);

    EXPECT_EQ (up.process (in.ins(), 0, a.outs()), 0);
    const int n1 = up.process (in.ins(), 128, a.outs());

    // Without a full reset of history and phase, the second run would start with the tail of the
    // first.
    up.reset();
    EXPECT_EQ (up.process (in.ins(), 0, b.outs()), 0);
    const int n2 = up.process (in.ins(), 128, b.outs());

    ASSERT_EQ (n1, n2);
    for (int i = 0; i < n1; ++i)
        ASSERT_EQ (a.l[(size_t) i], b.l[(size_t) i]) << i;
}

TEST (RationalResampler, OversizedPushGoesThroughInPieces)
{
    RationalResampler big, small;
    prepareUp (big, 1024);
    prepareUp (small, 100);
    Stereo in (1000), a (1200), b (1200);
    for (size_t i = 0; i < 1000; ++i)
        in.l[i] = in.r[i] = std::sin (0.05f * (float) i);

    // 1000 samples fit the maximum of 1024 but are ten times the maximum of 100. The results must
    // match bit for bit, so the points where the input is cut must not show.
    const int na = big.process (in.ins(), 1000, a.outs());
    const int nb = small.process (in.ins(), 1000, b.outs());
    ASSERT_EQ (na, nb);
    for (int i = 0; i < na; ++i)
        ASSERT_EQ (a.l[(size_t) i], b.l[(size_t) i]) << i;
}

TEST (RationalResampler, UnpreparedDoesNothingHarmful)
{
    RationalResampler r;
    Stereo in (16, 1.0f), out (16, 5.0f);
    EXPECT_EQ (r.process (in.ins(), 16, out.outs()), 0);
    // Even with nothing prepared, processPop zeroes the outputs asked for, so the caller doesn't
    // get stale samples along with false.
    EXPECT_FALSE (r.processPop (in.ins(), 16, out.outs(), 4));
    EXPECT_EQ (out.l[0], 0.0f);
}
