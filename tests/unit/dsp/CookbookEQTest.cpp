#include "dsp/CookbookEQ.h"
#include "dsp/DspMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvid
{
// Lets a test hold the equaliser's lock from another thread, as a setter would.
struct CookbookEQTestAccess
{
    static juce::CriticalSection& lock (CookbookEQ& eq) { return eq.lock; }
};
} // namespace korvid

using korvid::BiqCoeffs;
using korvid::CookbookEQ;
using korvid::test::dftGainDb;

namespace
{
constexpr double kFs = 48000.0;
constexpr int kAll = -1;

bool isUnity (const BiqCoeffs& c)
{
    return c.b0 == 1.0f && c.b1 == 0.0f && c.b2 == 0.0f && c.a1 == 0.0f && c.a2 == 0.0f && c.count == 5;
}

bool sameSet (const BiqCoeffs& a, const BiqCoeffs& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2 && a.count == b.count;
}

// The design the equaliser should make: it hands over its float values.
BiqCoeffs peak (float fs, float f0, float q, float g)
{
    BiqCoeffs c;
    korvid::vicanek::peakTo (c, fs, f0, q, g);
    return c;
}

// Impulse response of processMain on one channel of a buffer with numCh channels, block by block.
std::vector<double> eqImpulse (CookbookEQ& eq, int ch, int numCh = 2, int length = 1 << 15, int block = 256)
{
    std::vector<double> h ((size_t) length);
    juce::AudioBuffer<float> buf (numCh, block);
    for (int start = 0; start < length; start += block)
    {
        buf.clear();
        if (start == 0)
            buf.setSample (ch, 0, 1.0f);
        eq.processMain (buf);
        for (int i = 0; i < block && start + i < length; ++i)
            h[(size_t) (start + i)] = buf.getSample (ch, i);
    }
    return h;
}

// Holds the equaliser's lock on another thread, as a setter does, until it goes.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (CookbookEQ& eq)
        : holder ([this, &eq] {
              const juce::ScopedLock sl (korvid::CookbookEQTestAccess::lock (eq));
              stage = 1;
              while (stage.load() != 2)
                  std::this_thread::yield();
          })
    {
        while (stage.load() != 1)
            std::this_thread::yield();
    }
    ~LockHeldElsewhere()
    {
        stage = 2;
        holder.join();
    }

private:
    std::atomic<int> stage { 0 };
    std::thread holder;
};

struct PreparedEQ : ::testing::Test
{
    CookbookEQ eq;
    void SetUp() override
    {
        eq.prepare (kFs, 512, 2);
        eq.setEQIn (true, kAll);
    }
};
} // namespace

TEST (CookbookEQStatic, ProportionalQCurve)
{
    const struct
    {
        float gain, q;
    } cases[] {
        { 0.0f, 0.37f },  { 2.0f, 0.37f },  { 3.0f, 0.425f },  { 4.0f, 0.48f },  { 5.0f, 0.515f },
        { 6.0f, 0.55f },  { 7.5f, 0.58f },  { 9.0f, 0.61f },   { 10.5f, 0.63f }, { 12.0f, 0.65f },
        { 20.0f, 0.65f }, { -6.0f, 0.55f }, { -30.0f, 0.65f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CookbookEQ::proportionalQ (c.gain), c.q, 1e-6f) << c.gain;
}

TEST (CookbookEQStatic, StepTables)
{
    EXPECT_EQ (CookbookEQ::LF_HZ[0], 30.0f);
    EXPECT_EQ (CookbookEQ::LF_HZ[6], 400.0f);
    EXPECT_EQ (CookbookEQ::LMF_HZ[2], 180.0f);
    EXPECT_EQ (CookbookEQ::HMF_HZ[6], 12500.0f);
    EXPECT_EQ (CookbookEQ::HF_HZ[2], 7000.0f);
    EXPECT_EQ (CookbookEQ::LMF_HZ_A[2], 600.0f);
}

TEST_F (PreparedEQ, ActivationThreshold)
{
    const struct
    {
        float gain;
        bool active;
    } cases[] { { 0.0f, false }, { 1.0e-4f, false }, { -1.0e-4f, false }, { 1.5e-4f, true }, { -1.5e-4f, true } };
    for (const auto& c : cases)
    {
        eq.setLMF (1000.0f, c.gain, kAll, -1.0f);
        const auto snap = eq.snapshotResponse (0);
        EXPECT_EQ (! isUnity (snap.bands[1]), c.active) << c.gain;
    }
}

TEST_F (PreparedEQ, FrequencyClampsAndGainCaps)
{
    // Each band at a clamped frequency designs exactly what its limit would.
    eq.setLFShelf (false, kAll);
    eq.setLF (20.0f, 6.0f, kAll);
    eq.setLMF (6000.0f, 6.0f, kAll, -1.0f);
    auto snap = eq.snapshotResponse (0);
    EXPECT_TRUE (sameSet (snap.bands[0], peak (kFs, 30.0, 0.55, 6.0)));
    EXPECT_TRUE (sameSet (snap.bands[1], peak (kFs, 5000.0, 0.55, 6.0)));

    // Gains beyond 12 dB take the 12 dB table values: Q 0.65, shelf ratios 3.44 and 0.34.
    eq.setLMF (1000.0f, 15.0f, kAll, -1.0f);
    eq.setLFShelf (true, kAll);
    eq.setHFShelf (true, kAll);
    eq.setLF (100.0f, 15.0f, kAll);
    eq.setHF (10000.0f, -15.0f, kAll);
    snap = eq.snapshotResponse (0);
    EXPECT_TRUE (sameSet (snap.bands[1], peak (kFs, 1000.0, 0.65, 15.0)));
    EXPECT_NEAR (dftGainDb (korvid::test::impulseResponse (snap.bands[0], 1 << 15), 344.0, kFs), 7.5, 1e-3);
    EXPECT_NEAR (dftGainDb (korvid::test::impulseResponse (snap.bands[3], 1 << 15), 3400.0, kFs), -7.5, 1e-3);
}

TEST (CookbookEQClamp, LowRateClampsMidAndHighBandsToNyquistLimit)
{
    constexpr double fs = 22050.0;
    const double limit = 0.49 * fs; // 10804.5 Hz
    CookbookEQ eq;
    eq.prepare (fs, 512, 2);
    eq.setHFShelf (false, kAll);

    const auto expected = peak ((float) fs, (float) limit, 0.55f, 6.0f);

    eq.setHMF (12500.0f, 6.0f, kAll, -1.0f);
    EXPECT_TRUE (sameSet (eq.snapshotResponse (0).bands[2], expected));

    for (float f : { 12500.0f, 20000.0f })
    {
        eq.setHF (f, 6.0f, kAll);
        const auto snap = eq.snapshotResponse (0);
        EXPECT_TRUE (sameSet (snap.bands[3], expected)) << f;
        EXPECT_NEAR (dftGainDb (korvid::test::impulseResponse (snap.bands[3], 1 << 14), limit, fs), 6.0, 1e-3);
    }
}

TEST_F (PreparedEQ, ExplicitQIsClampedAndNonPositiveMeansProportional)
{
    const struct
    {
        float q, expected;
    } cases[] { { 0.0f, 0.55 }, { -1.0f, 0.55 }, { 2.0f, 1.3 }, { 0.2f, 0.37 }, { 0.9f, 0.9 } };
    for (const auto& c : cases)
    {
        eq.setHMF (3000.0f, 6.0f, kAll, c.q);
        EXPECT_TRUE (sameSet (eq.snapshotResponse (1).bands[2], peak (kFs, 3000.0f, c.expected, 6.0f))) << c.q;
    }
}

TEST_F (PreparedEQ, ChannelModesAndPerChannelShape)
{
    eq.setLFShelf (true, 0);
    eq.setLFShelf (false, 1);
    eq.setLF (100.0f, 6.0f, kAll);

    auto s0 = eq.snapshotResponse (0), s1 = eq.snapshotResponse (1);
    EXPECT_TRUE (sameSet (s1.bands[0], peak (kFs, 100.0, 0.55, 6.0))); // bell
    EXPECT_FALSE (sameSet (s0.bands[0], s1.bands[0]));                 // shelf
    EXPECT_NEAR (CookbookEQ::evalResponseDb (s0, 20.0f), 6.0f, 0.1f);  // shelf plateau below the corner

    const auto before1 = eq.snapshotResponse (1).bands[1];
    eq.setLMF (500.0f, -4.0f, 0, -1.0f);
    s0 = eq.snapshotResponse (0);
    s1 = eq.snapshotResponse (1);
    EXPECT_TRUE (sameSet (s0.bands[1], peak (kFs, 500.0f, 0.48f, -4.0f)));
    EXPECT_TRUE (sameSet (s1.bands[1], before1));

    eq.setLMF (500.0f, -4.0f, 1, -1.0f);
    EXPECT_TRUE (sameSet (eq.snapshotResponse (1).bands[1], s0.bands[1]));
}

TEST_F (PreparedEQ, ResponseFunctionsAgreeWithProcessedImpulse)
{
    eq.setLFShelf (true, kAll);
    eq.setHFShelf (false, kAll);
    eq.setLF (100.0f, 6.0f, 0);
    eq.setLMF (500.0f, -4.0f, 0, 0.8f);
    eq.setHMF (3000.0f, 9.0f, 0, -1.0f);
    eq.setHF (10000.0f, -12.0f, 0);
    eq.setLMF (240.0f, 3.0f, 1, -1.0f);

    const auto h0 = eqImpulse (eq, 0);
    const auto h1 = eqImpulse (eq, 1);

    const float freqs[] {
        20.0f, 63.0f, 100.0f, 240.0f, 500.0f, 1000.0f, 3000.0f, 7000.0f, 10000.0f, 16000.0f, 23900.0f
    };
    constexpr int n = (int) std::size (freqs);
    float curve0[n], curve1[n];
    eq.computeFreqResponse (curve0, freqs, n, 0);
    eq.computeFreqResponse (curve1, freqs, n, 1);
    const auto snap0 = eq.snapshotResponse (0);

    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR (curve0[i], dftGainDb (h0, freqs[i], kFs), 0.01) << freqs[i];
        EXPECT_NEAR (curve1[i], dftGainDb (h1, freqs[i], kFs), 0.01) << freqs[i];
        EXPECT_FLOAT_EQ (CookbookEQ::evalResponseDb (snap0, freqs[i]), curve0[i]) << freqs[i];
    }

    EXPECT_NEAR (dftGainDb (h1, 240.0, kFs), 3.0, 1e-3);
}

TEST_F (PreparedEQ, SineLevelMatchesCurve)
{
    eq.setHMF (2000.0f, 6.0f, kAll, -1.0f);
    const float f = 2000.0f;
    float db = 0.0f;
    eq.computeFreqResponse (&db, &f, 1, 0);
    EXPECT_NEAR (db, 6.0f, 1e-3f);

    juce::AudioBuffer<float> buf (2, 4800);
    for (int i = 0; i < buf.getNumSamples(); ++i)
        buf.setSample (0, i, (float) std::sin (2.0 * korvid::test::kPi * f * i / kFs));
    eq.processMain (buf);

    // RMS over the last 100 whole cycles, after the start transient.
    double sumSq = 0.0;
    for (int i = 2400; i < buf.getNumSamples(); ++i)
        sumSq += (double) buf.getSample (0, i) * buf.getSample (0, i);
    const double amplitude = std::sqrt (2.0 * sumSq / 2400.0);
    EXPECT_NEAR (20.0 * std::log10 (amplitude), 6.0, 0.01);
}

TEST_F (PreparedEQ, EqInOffGivesFlatCurveAndUntouchedBuffer)
{
    eq.setLF (100.0f, 6.0f, kAll);
    eq.setEQIn (false, kAll);

    const float freqs[] { 30.0f, 100.0f, 1000.0f, 5000.0f, 20000.0f };
    float curve[5] { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
    eq.computeFreqResponse (curve, freqs, 5, 1);
    for (float v : curve)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (CookbookEQ::evalResponseDb (eq.snapshotResponse (0), 100.0f), 0.0f);

    juce::AudioBuffer<float> buf (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buf.setSample (0, i, 0.25f);
        buf.setSample (1, i, -0.5f);
    }
    eq.processMain (buf);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (buf.getSample (0, i), 0.25f);
        EXPECT_EQ (buf.getSample (1, i), -0.5f);
    }

    // Only one channel off: the other one is still processed.
    eq.setEQIn (true, 0);
    eq.processMain (buf);
    EXPECT_NE (buf.getSample (0, 10), 0.25f);
    EXPECT_EQ (buf.getSample (1, 10), -0.5f);
}

TEST_F (PreparedEQ, CurveWritesNothingForEmptyRequestAndHandlesTail)
{
    eq.setHMF (3000.0f, 6.0f, kAll, -1.0f);
    float sentinel = 42.0f;
    const float f = 3000.0f;
    eq.computeFreqResponse (&sentinel, &f, 0, 0);
    EXPECT_EQ (sentinel, 42.0f);

    // Lengths that are not a multiple of the lane width give the same values as single points.
    const float freqs[] { 100.0f, 1000.0f, 2000.0f, 3000.0f, 4000.0f, 8000.0f, 16000.0f };
    float curve[7];
    eq.computeFreqResponse (curve, freqs, 7, 0);
    const auto snap = eq.snapshotResponse (0);
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (curve[i], CookbookEQ::evalResponseDb (snap, freqs[i]));
}

TEST_F (PreparedEQ, MonoAndWideBuffers)
{
    eq.setHMF (1000.0f, 12.0f, kAll, -1.0f);

    // Mono: only channel 0's chain runs; channel 1's state stays untouched.
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    eq.processMain (mono);
    EXPECT_NE (mono.getSample (0, 1), 0.0f);

    // Channel 1's response now is that of a fresh filter: equal to channel 0 of a fresh copy.
    CookbookEQ fresh;
    fresh.prepare (kFs, 512, 2);
    fresh.setEQIn (true, kAll);
    fresh.setHMF (1000.0f, 12.0f, kAll, -1.0f);
    const auto hFresh = eqImpulse (fresh, 0, 2, 512);
    const auto h1 = eqImpulse (eq, 1, 2, 512);
    for (size_t i = 0; i < h1.size(); ++i)
        ASSERT_EQ (h1[i], hFresh[i]) << i;

    // Four channels: the first two are filtered, the rest left alone.
    juce::AudioBuffer<float> wide (4, 128);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 128; ++i)
            wide.setSample (ch, i, std::sin (0.3f * (float) i));
    const juce::AudioBuffer<float> original (wide);
    eq.processMain (wide);
    for (int ch = 0; ch < 4; ++ch)
    {
        float diff = 0.0f;
        for (int i = 0; i < 128; ++i)
            diff = std::max (diff, std::abs (wide.getSample (ch, i) - original.getSample (ch, i)));
        if (ch < 2)
            EXPECT_GT (diff, 0.01f) << ch;
        else
            EXPECT_EQ (diff, 0.0f) << ch;
    }
}

TEST_F (PreparedEQ, NoAdoptionWhileASetterHoldsTheLock)
{
    juce::AudioBuffer<float> buf (2, 64);
    const auto fill = [&buf] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buf.setSample (ch, i, 0.5f);
    };

    eq.setHMF (1000.0f, 12.0f, kAll, -1.0f);

    {
        const LockHeldElsewhere held (eq);
        // The lock is busy: this block runs with the old (inactive) settings.
        fill();
        eq.processMain (buf);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buf.getSample (0, i), 0.5f);
    }

    // Next block adopts.
    fill();
    eq.processMain (buf);
    EXPECT_NE (buf.getSample (0, 1), 0.5f);
}

TEST (CookbookEQPrepare, NewRateRedesignsOnReissueAndKeepsSettings)
{
    CookbookEQ eq;
    eq.setEQIn (true, kAll);
    eq.setHFShelf (false, kAll);
    eq.prepare (96000.0, 512, 2);

    // prepare leaves the shape choice; band settings are re-issued by the owner.
    eq.setHF (10000.0f, 6.0f, kAll);
    const auto snap = eq.snapshotResponse (0);
    EXPECT_EQ (snap.sampleRate, 96000.0f);
    EXPECT_TRUE (sameSet (snap.bands[3], peak (96000.0, 10000.0, 0.55, 6.0)));
    EXPECT_NEAR (CookbookEQ::evalResponseDb (snap, 10000.0f), 6.0f, 1e-3f);
}

namespace
{
// One channel's impulse response with nothing but the given band, designed on the audio road
// (denormals flushed, as the audio thread runs).
std::vector<double> installedImpulse (int band, const CookbookEQ::BandSettings& s)
{
    CookbookEQ eq;
    eq.prepare (kFs, 512, 2);
    {
        const juce::ScopedNoDenormals asTheAudioThreadRuns;
        eq.installBand (band, kAll, s, eq.takeTicket());
    }
    return eqImpulse (eq, 0, 2, 1 << 13);
}

// The same band staged from another thread that does not flush denormals, as the message thread.
std::vector<double> stagedImpulse (int band, const CookbookEQ::BandSettings& s)
{
    CookbookEQ eq;
    eq.prepare (kFs, 512, 2);
    std::thread messageThread ([&] { eq.stageBand (band, kAll, s, eq.takeTicket()); });
    messageThread.join();
    return eqImpulse (eq, 0, 2, 1 << 13);
}
} // namespace

// A band designed on the audio thread is the band the message thread would have staged from the
// same values, bit for bit, for every band, shape and Q, so a render does not depend on which
// road a change took.
TEST (CookbookEQRoads, InstalledAndStagedBandsAreTheSame)
{
    const struct
    {
        int band;
        CookbookEQ::BandSettings settings;
    } cases[] {
        { 0, { 100.0f, 12.0f, -1.0f, true } },     { 0, { 30.0f, -4.5f, -1.0f, false } },
        { 1, { 180.0f, 9.0f, -1.0f, false } },     { 1, { 700.0f, -6.0f, 1.1f, false } },
        { 2, { 12500.0f, 2.0f, 0.4f, false } },    { 3, { 2500.0f, 12.0f, -1.0f, true } },
        { 3, { 20000.0f, -12.0f, -1.0f, false } }, { 2, { 3000.0f, 0.0f, -1.0f, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (installedImpulse (c.band, c.settings), stagedImpulse (c.band, c.settings))
            << "band " << c.band << " at " << c.settings.freqHz << " Hz, " << c.settings.gainDb << " dB";
}

// The audio thread installs a band and an EQ-in switch without the lock: they play from the next
// sample processed even while a setter holds it.
TEST_F (PreparedEQ, InstalledChangesPlayWhileASetterHoldsTheLock)
{
    const LockHeldElsewhere held (eq);
    juce::AudioBuffer<float> buf (2, 64);
    const auto played = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                buf.setSample (ch, i, 0.5f);
        eq.processMain (buf);
        return buf.getSample (0, 1) != 0.5f;
    };
    eq.installEQIn (true, kAll, eq.takeTicket());
    eq.installBand (2, kAll, { 1000.0f, 12.0f, -1.0f, false }, eq.takeTicket());
    EXPECT_TRUE (played());
    eq.installEQIn (false, kAll, eq.takeTicket());
    EXPECT_FALSE (played());
}

// Whichever road read its values last wins, in whatever order the roads finish: a request with
// an older ticket never replaces one with a newer ticket, staged or installed. Gains at 1 kHz.
TEST_F (PreparedEQ, TheNewestRequestWinsWhicheverRoadItTook)
{
    enum Road { stage, install };
    struct Request
    {
        Road road;
        int ticket; // order in which the requests read their values
        float gainDb;
    };
    const struct
    {
        const char* label;
        std::vector<Request> requests; // in the order they reach the equaliser
        double played, curve;
    } cases[] {
        { "staged later over installed", { { install, 1, 6.0f }, { stage, 2, 12.0f } }, 12.0, 12.0 },
        { "staged earlier, arriving after the install", { { install, 2, 6.0f }, { stage, 1, 12.0f } }, 6.0, 12.0 },
        { "installed later over staged", { { stage, 1, 12.0f }, { install, 2, 6.0f } }, 6.0, 12.0 },
        { "installed earlier, before a newer stage is adopted",
          { { stage, 2, 12.0f }, { install, 1, 6.0f } },
          12.0,
          12.0 },
        { "two stages out of order", { { stage, 2, 12.0f }, { stage, 1, 6.0f } }, 12.0, 12.0 },
        { "two installs out of order", { { install, 2, 12.0f }, { install, 1, 6.0f } }, 12.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        CookbookEQ fresh;
        fresh.prepare (kFs, 512, 2);
        fresh.setEQIn (true, kAll);
        CookbookEQ::Ticket tickets[3] {};
        for (auto& t : tickets)
            t = fresh.takeTicket();
        for (const auto& r : c.requests)
        {
            const CookbookEQ::BandSettings s { 1000.0f, r.gainDb, -1.0f, false };
            if (r.road == stage)
                fresh.stageBand (1, kAll, s, tickets[r.ticket]);
            else
                fresh.installBand (1, kAll, s, tickets[r.ticket]);
        }
        EXPECT_NEAR (dftGainDb (eqImpulse (fresh, 0), 1000.0, kFs), c.played, 1e-3);
        const float hz = 1000.0f;
        float curve = 0.0f;
        fresh.computeFreqResponse (&curve, &hz, 1, 0);
        EXPECT_NEAR (curve, c.curve, 1e-3);
    }
}
