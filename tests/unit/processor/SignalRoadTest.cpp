#include "ProcessorFixture.h"
#include "../../ProcessorTestAccess.h"
#include "../../LagMeasure.h"
#include "../../ProcessorChanges.h"

#include <atomic>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

using namespace korvid;
using namespace korvid::test;

namespace
{
// Two tones per channel, different on the two sides: loud enough to show every click, and
// with no period short enough to make a lag ambiguous.
Signal testTone (int n, double rate)
{
    auto s = silence (2, n);
    addSine (s, 0, 0.3, 997.0, rate);
    addSine (s, 0, 0.2, 1531.0, rate, 0.3);
    addSine (s, 1, 0.2, 997.0, rate, 1.0);
    addSine (s, 1, 0.1, 211.0, rate);
    return s;
}

Signal slice (const Signal& s, int from, int to)
{
    Signal r (s.size());
    for (size_t ch = 0; ch < s.size(); ++ch)
        r[ch].assign (s[ch].begin() + from, s[ch].begin() + to);
    return r;
}

void append (Signal& s, const Signal& more)
{
    for (size_t ch = 0; ch < s.size(); ++ch)
        s[ch].insert (s[ch].end(), more[ch].begin(), more[ch].end());
}

// Index of the first window of `width` samples, at or after `from`, whose peak is below `level`.
int firstQuietWindow (const std::vector<double>& y, int from, int width, double level)
{
    for (int i = from; i + width <= (int) y.size(); ++i)
        if (peakOf (y, i, i + width) < level)
            return i;
    return -1;
}
} // namespace

//==============================================================================
struct RateCase
{
    double rate;
    int latency;
};

class LatencyAtRate : public ::testing::TestWithParam<RateCase>
{};

// The reported latency is what the processed audio really lags by, so a host's delay
// compensation lines the track up at every rate.
TEST_P (LatencyAtRate, IsReportedAndIsWhatTheAudioLags)
{
    const auto [rate, latency] = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 512);
    EXPECT_EQ (rig.p.getLatencySamples(), latency);

    const auto in = testTone ((int) (rate * 0.2), rate);
    const auto out = rig.render (in);
    double residual = 0.0;
    const int start = (int) (rate * 0.1);
    EXPECT_EQ (bestLag (in[0], out[0], start, start + 4000, 64, &residual), latency);
    EXPECT_LT (residual, 3e-3);
}

INSTANTIATE_TEST_SUITE_P (Processor, LatencyAtRate,
                          ::testing::Values (RateCase { 44100.0, 32 }, RateCase { 44100.5, 32 },
                                             RateCase { 44101.5, 0 }, RateCase { 88200.0, 32 },
                                             RateCase { 176400.0, 32 }, RateCase { 48000.0, 0 },
                                             RateCase { 96000.0, 0 }, RateCase { 192000.0, 0 }));

TEST (Latency, IsReportedOncePerChange)
{
    ProcessorRig rig;
    ProcessorChangeCounter listener;
    rig.p.addListener (&listener);

    const struct
    {
        double rate;
        int changesSoFar;
    } steps[] { { 44100.0, 1 }, { 44100.0, 1 }, { 88200.0, 1 }, { 48000.0, 2 }, { 48000.0, 2 }, { 176400.0, 3 } };

    for (const auto& s : steps)
    {
        rig.p.releaseResources();
        rig.prepare (s.rate, 512);
        pumpFor (20);
        EXPECT_EQ (listener.latencyChanges, s.changesSoFar) << s.rate;
    }
    rig.p.removeListener (&listener);
}

// A rate a host cannot mean (none yet, or NaN) runs the chain at 48 kHz instead of filling
// every filter with NaN.
TEST (Latency, UnusableRateFallsBackTo48k)
{
    for (double rate : { 0.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ProcessorRig rig;
        rig.neutral();
        rig.set ("lmfFreq", 1000.0f);
        rig.set ("lmfGain", 6.0f);
        rig.prepare (rate, 512);
        EXPECT_EQ (rig.p.getLatencySamples(), 0);
        const auto out = rig.render (sine (2, 24000, 0.25, 1000.0, 48000.0));
        EXPECT_NEAR (toDb (fitSine (out[0], 12000, 24000, 1000.0, 48000.0).amplitude / 0.25), 6.0, 0.05) << rate;
    }
}

//==============================================================================
struct ChunkCase
{
    double rate;
    std::vector<int> hostBlocks, referenceBlocks;
};

class HostBlocks : public ::testing::TestWithParam<ChunkCase>
{};

// A host block longer than the prepared size is cut into prepared-size chunks: the result is
// the same, bit for bit, as feeding those chunks one by one - crossfades and coefficient
// changes included.
TEST_P (HostBlocks, AreCutIntoPreparedSizeChunks)
{
    const auto& c = GetParam();
    ProcessorRig host, reference;
    for (auto* rig : { &host, &reference })
    {
        rig->neutral();
        rig->set ("lmfFreq", 1000.0f);
        rig->set ("lmfGain", 6.0f);
        rig->prepare (c.rate, 512);
        rig->set ("fltr", 1.0f); // a crossfaded switch right at the start
    }

    auto in = testTone ((int) (c.rate * 0.25), c.rate);
    juce::Random noise (7);
    for (auto& ch : in)
        for (auto& v : ch)
            v += 0.05 * (noise.nextDouble() - 0.5);

    const auto a = host.render (in, c.hostBlocks);
    const auto b = reference.render (in, c.referenceBlocks);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[0].size(); ++i)
            if (a[(size_t) ch][i] != b[(size_t) ch][i])
            {
                ADD_FAILURE() << "channel " << ch << " differs first at sample " << i;
                break;
            }
}

INSTANTIATE_TEST_SUITE_P (Processor, HostBlocks,
                          ::testing::Values (ChunkCase { 48000.0, { 2048 }, { 512 } },
                                             ChunkCase { 48000.0, { 600 }, { 512, 88 } },
                                             ChunkCase { 44100.0, { 2048 }, { 512 } },
                                             ChunkCase { 44100.0, { 600 }, { 512, 88 } }));

//==============================================================================
struct PassCase
{
    double rate;
    bool doublePrecision;
};

class UntouchedAudio : public ::testing::TestWithParam<PassCase>
{
protected:
    template <typename Sample>
    void bypassIsExactAfterTheLatency (double rate)
    {
        ProcessorRig rig;
        rig.neutral();
        rig.set ("lmfFreq", 1000.0f);
        rig.set ("lmfGain", 6.0f);
        rig.prepare (rate, 512);
        const int latency = rig.p.getLatencySamples();

        const int first = 8192, total = 8192 + 16384;
        auto in = testTone (total, rate);
        juce::Random noise (3);
        for (auto& ch : in)
            for (auto& v : ch)
                v += 0.01 * (noise.nextDouble() - 0.5);

        Signal head (2), tail (2);
        for (int ch = 0; ch < 2; ++ch)
        {
            head[(size_t) ch].assign (in[(size_t) ch].begin(), in[(size_t) ch].begin() + first);
            tail[(size_t) ch].assign (in[(size_t) ch].begin() + first, in[(size_t) ch].end());
        }
        rig.process<Sample> (head);

        rig.p.startRMSCal();
        rig.set ("bypass", 1.0f);
        // The chain fades out over 20 ms while the untouched input fades in; from the first
        // block after that fade the chain is left alone.
        const int settled = 2000;
        Signal fade (2), rest (2);
        for (int ch = 0; ch < 2; ++ch)
        {
            fade[(size_t) ch].assign (tail[(size_t) ch].begin(), tail[(size_t) ch].begin() + settled);
            rest[(size_t) ch].assign (tail[(size_t) ch].begin() + settled, tail[(size_t) ch].end());
        }
        rig.process<Sample> (fade, { 500 });
        EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::idle);
        const float inputRms = rig.p.inputMeter.rmsDbL.load();
        const float outputRms = rig.p.outputMeter.rmsDbL.load();
        rig.process<Sample> (rest, { 500 });

        const auto expected = quantised<Sample> (in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total - first - settled; ++i)
                if (rest[(size_t) ch][(size_t) i] != expected[(size_t) ch][(size_t) (first + settled + i - latency)])
                {
                    ADD_FAILURE() << "channel " << ch << " differs at bypassed sample " << settled + i;
                    break;
                }

        EXPECT_EQ (rig.p.inputMeter.rmsDbL.load(), inputRms);
        EXPECT_EQ (rig.p.outputMeter.rmsDbL.load(), outputRms);
        EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::idle);
    }
};

TEST_P (UntouchedAudio, BypassIsBitExactAfterTheLatencyDelay)
{
    const auto [rate, dbl] = GetParam();
    if (dbl)
        bypassIsExactAfterTheLatency<double> (rate);
    else
        bypassIsExactAfterTheLatency<float> (rate);
}

INSTANTIATE_TEST_SUITE_P (Processor, UntouchedAudio,
                          ::testing::Values (PassCase { 48000.0, false }, PassCase { 48000.0, true },
                                             PassCase { 44100.0, false }, PassCase { 44100.0, true }));

// 64-bit blocks with nothing to do pass untouched, delayed like processed audio.
class NeutralDoublePath : public ::testing::TestWithParam<double>
{};

TEST_P (NeutralDoublePath, IsBitExactAfterTheLatencyDelay)
{
    const double rate = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.set ("eqOn", 0.0f);
    rig.prepare (rate, 512);
    const int latency = rig.p.getLatencySamples();

    const int total = (int) rate;
    auto in = sine (2, total, 0.5, 1000.0, rate);
    const auto out = rig.render<double> (in, { 1024 });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            if (out[(size_t) ch][(size_t) i] != (i < latency ? 0.0 : in[(size_t) ch][(size_t) (i - latency)]))
            {
                ADD_FAILURE() << "channel " << ch << " differs at sample " << i;
                break;
            }

    // Both meters show the level that passes: a 0.5 sine reads -6 dB.
    EXPECT_NEAR (rig.p.inputMeter.rmsDbL.load(), -6.02f, 0.05f);
    EXPECT_NEAR (rig.p.outputMeter.rmsDbL.load(), -6.02f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Processor, NeutralDoublePath, ::testing::Values (48000.0, 44100.0));

//==============================================================================
// Moving a trim away from 0 dB leaves the 64-bit neutral pass-through and starts processing
// without a crossfade; coming back takes the pass-through again. Neither move may click or
// move the track.
struct EdgeCase
{
    double rate;
    float oversample;
};

class NeutralPathEdges : public ::testing::TestWithParam<EdgeCase>
{};

TEST_P (NeutralPathEdges, LeavingAndReturningIsSeamless)
{
    const auto [rate, oversample] = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.set ("eqOn", 0.0f);
    rig.set ("oversample", oversample);
    rig.prepare (rate, 512);
    const int latency = rig.p.getLatencySamples();

    // Pass-through, processed, pass-through, processed: each move comes back to state the
    // other path left behind.
    const int segment = 8192, segments = 4;
    const auto in = testTone (segments * segment, rate);
    Signal out (2);
    for (int index = 0; index < segments; ++index)
    {
        rig.set ("outputTrim", index % 2 == 0 ? 0.0f : 1.0f);
        append (out, rig.render<double> (slice (in, index * segment, (index + 1) * segment)));
    }

    // Oversampling adds a few samples of its own, and they are part of the latency.
    const int lag = bestLag (in[0], out[0], 2000, 4000, 64);
    EXPECT_EQ (lag, latency);
    const double allowed = largestStep (in[0], 1, segments * segment) * 1.13 + 1e-4;
    for (int index = 0; index < segments; ++index)
    {
        const int from = index * segment;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (largestStep (out[(size_t) ch], juce::jmax (from, lag + 1), from + segment), allowed)
                << "segment " << index << " channel " << ch;
        EXPECT_EQ (bestLag (in[0], out[0], from + 2000, from + 4000, 64), lag) << "segment " << index;
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, NeutralPathEdges,
                          ::testing::Values (EdgeCase { 48000.0, 0.0f }, EdgeCase { 44100.0, 0.0f },
                                             EdgeCase { 48000.0, 1.0f }, EdgeCase { 96000.0, 2.0f }));

//==============================================================================
// Each test file has its own case type: one name for two layouts would merge their
// parameter generators at link time.
namespace
{
struct SwitchCase
{
    const char* id;
    float value;
    double rate;
    bool keepsTiming; // oversampling and the band-limit filter add phase of their own
};
} // namespace

class StructuralSwitch : public ::testing::TestWithParam<SwitchCase>
{};

// A structural change fades the chain out to silence, switches there and fades back in,
// with no step in the output larger than the tones' own.
TEST_P (StructuralSwitch, FadesOutAndInWithoutAClick)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (c.rate, 512);
    const int latency = rig.p.getLatencySamples();
    const int fade = (int) (0.02 * c.rate);

    const int warm = 8 * 512, total = warm + (int) (c.rate * 0.15);
    const auto in = testTone (total, c.rate);
    auto out = rig.render (slice (in, 0, warm));
    rig.set (c.id, c.value);
    append (out, rig.render (slice (in, warm, total)));

    // Silence is reached one fade after the request (at chunk resolution) ...
    const int window = (int) (c.rate / 1000.0);
    const int quiet = firstQuietWindow (out[0], warm, window, 0.01);
    ASSERT_GE (quiet, 0) << "no silent point after the request";
    EXPECT_GE (quiet, warm + fade - 2 * window);
    EXPECT_LE (quiet, warm + fade + 512);

    // ... and the tones are back at full level one fade later. No step anywhere is larger
    // than those of the tones as the chain plays them before or after the switch (the
    // clipper's make-up gain, for one, changes the level).
    const int back = quiet + 2 * fade;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& x = in[(size_t) ch];
        const auto& y = out[(size_t) ch];
        EXPECT_GT (peakOf (y, back, back + 10 * window), 0.9 * peakOf (x, back - 64, back + 10 * window)) << ch;
        const double steady = juce::jmax (largestStep (x, 1, total), largestStep (y, 2 * fade, warm),
                                          largestStep (y, back, total));
        EXPECT_LE (largestStep (y, latency + 1, total), steady * 1.02) << "channel " << ch;
    }

    if (c.keepsTiming)
        EXPECT_EQ (bestLag (in[0], out[0], total - 2000, total, 64), latency);
}

INSTANTIATE_TEST_SUITE_P (Processor, StructuralSwitch,
                          ::testing::Values (SwitchCase { "oversample", 1.0f, 48000.0, false },
                                             SwitchCase { "oversample", 2.0f, 44100.0, false },
                                             SwitchCase { "fltr", 1.0f, 48000.0, false },
                                             SwitchCase { "fltr", 1.0f, 44100.0, false },
                                             SwitchCase { "clipper", 2.0f, 48000.0, true },
                                             SwitchCase { "clipper", 1.0f, 44100.0, true },
                                             SwitchCase { "msStereoMode", 0.0f, 48000.0, true },
                                             SwitchCase { "msStereoMode", 0.0f, 44100.0, true }));

//==============================================================================
struct RampCase
{
    const char* id;
    float target;
    double rate;
    int rampSamples;
};

class GainRamp : public ::testing::TestWithParam<RampCase>
{};

// A trim move ramps linearly over 5 ms of host samples. The ramp is read from the audio: the
// ratio of the output to that of an identical processor whose trim did not move.
TEST_P (GainRamp, LastsFiveMilliseconds)
{
    const auto& c = GetParam();
    ProcessorRig moved, still;
    for (auto* rig : { &moved, &still })
    {
        rig->neutral();
        rig->prepare (c.rate, 512);
    }

    const int warm = 16 * 512;
    // High enough that the DC blocker's phase shift cannot blur the ratio.
    auto in = sine (2, warm + 2048, 0.5, 6000.0, c.rate);
    Signal head (2), tail (2);
    for (int ch = 0; ch < 2; ++ch)
    {
        head[(size_t) ch].assign (in[(size_t) ch].begin(), in[(size_t) ch].begin() + warm);
        tail[(size_t) ch].assign (in[(size_t) ch].begin() + warm, in[(size_t) ch].end());
    }
    auto head2 = head, tail2 = tail;
    moved.process (head);
    still.process (head2);
    moved.set (c.id, c.target);
    moved.process (tail);
    still.process (tail2);

    const double g = std::pow (10.0, c.target / 20.0);
    int checked = 0;
    for (int i = 0; i < 2048; ++i)
    {
        const double ref = tail2[0][(size_t) i];
        if (std::abs (ref) < 0.2)
            continue;
        const double expected = 1.0 + (g - 1.0) * juce::jmin (i + 1, c.rampSamples) / c.rampSamples;
        ASSERT_NEAR (tail[0][(size_t) i] / ref, expected, 2e-4) << "sample " << i;
        ++checked;
    }
    EXPECT_GT (checked, 1000);
}

INSTANTIATE_TEST_SUITE_P (Processor, GainRamp,
                          ::testing::Values (RampCase { "outputTrim", -6.0f, 44100.0, 220 },
                                             RampCase { "outputTrim", -6.0f, 48000.0, 240 },
                                             RampCase { "inputTrim", -12.0f, 48000.0, 240 },
                                             RampCase { "outputTrim", 12.0f, 96000.0, 480 }));

//==============================================================================
class DcGlide : public ::testing::TestWithParam<double>
{};

// Leaving bypass starts the DC blocker at a 150 Hz pole that glides to 2 Hz over 40 ms. With
// the input silent after a DC step, each output sample is the previous one times the pole, so
// the pole can be read sample by sample from the audio.
TEST_P (DcGlide, AfterBypassGlidesFrom150HzTo2HzOver40ms)
{
    const double rate = GetParam();
    const int glide = (int) (rate * 0.04);
    const int fade = (int) (0.02 * rate);
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 512);

    auto dc = silence (2, 24 * 512);
    for (auto& ch : dc)
        std::fill (ch.begin(), ch.end(), 0.5);
    rig.process (dc);
    rig.set ("bypass", 1.0f);
    auto bypassed = silence (2, 3 * 512); // longer than the 20 ms fade into bypass
    rig.process (bypassed);
    rig.set ("bypass", 0.0f);

    const auto out = rig.render (silence (2, glide + 1024));
    const double from = 1.0 - kTwoPi * 150.0 / rate, to = 1.0 - kTwoPi * 2.0 / rate;
    for (int i = fade + 2; i < glide + 1024; ++i)
    {
        const double pole = out[0][(size_t) i] / out[0][(size_t) i - 1];
        const double expected = i < glide ? to + (glide - i) * (from - to) / glide : to;
        ASSERT_NEAR (pole, expected, 1e-6) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, DcGlide, ::testing::Values (44100.0, 48000.0));

//==============================================================================
struct DeferralCase
{
    const char* label;
    bool throughMessageLoop;
};

class DeferredEqWork : public ::testing::TestWithParam<DeferralCase>
{};

// Band changes from a host thread play from the next block with the newest value, before the
// message thread has run; the curve follows when the message thread stages the same band, and
// the editor is told then.
TEST_P (DeferredEqWork, PlaysFromTheNextBlockAndTheCurveFollowsTheUpdate)
{
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (48000.0, 512);
    int notified = 0;
    rig.p.onEqChanged = [&notified] { ++notified; };

    const auto gainAt180Hz = [&rig] {
        const auto out = rig.render (sine (2, 24000, 0.25, 180.0, 48000.0));
        return toDb (fitSine (out[0], 12000, 24000, 180.0, 48000.0).amplitude / 0.25);
    };
    const float hz = 180.0f;
    float staged = 0.0f;

    for (float gain : { 4.0f, 12.0f, 9.0f })
        rig.setFromOtherThread ("lmfGain", gain);

    EXPECT_NEAR (gainAt180Hz(), 9.0, 0.05);
    rig.p.equaliser().computeFreqResponse (&staged, &hz, 1, 0);
    EXPECT_NEAR (staged, 0.0f, 1e-4f);
    EXPECT_NE (ProcessorAccess::pendingWork (rig.p).load() & kWorkBandLMF, 0u);
    EXPECT_EQ (notified, 0);

    if (GetParam().throughMessageLoop)
        pumpFor (50);
    else
        rig.p.handleAsyncUpdate();

    rig.p.equaliser().computeFreqResponse (&staged, &hz, 1, 0);
    EXPECT_NEAR (staged, 9.0f, 0.01f);
    EXPECT_NEAR (gainAt180Hz(), 9.0, 0.05);
    EXPECT_EQ (notified, 1);
    EXPECT_EQ (ProcessorAccess::pendingWork (rig.p).load(), 0u);
    rig.p.onEqChanged = nullptr;
}

INSTANTIATE_TEST_SUITE_P (Processor, DeferredEqWork,
                          ::testing::Values (DeferralCase { "messageLoop", true }, DeferralCase { "direct", false }),
                          [] (const auto& info) { return std::string (info.param.label); });

// The right channel's EQ switch is ignored while linked and applied once the link is undone.
TEST (DeferredEqWork, SecondEqSwitchWaitsForUnlinking)
{
    ProcessorRig rig;
    rig.neutral();
    rig.set ("msStereoMode", 0.0f);
    rig.set ("lmfFreq", 1000.0f);
    rig.set ("lmfGain", 6.0f);
    rig.set ("lmfFreqB", 1000.0f);
    rig.set ("lmfGainB", 6.0f);
    rig.prepare (48000.0, 512);

    const auto gains = [&rig] {
        const auto out = rig.render (sine (2, 24000, 0.25, 1000.0, 48000.0));
        return std::pair { toDb (fitSine (out[0], 12000, 24000, 1000.0, 48000.0).amplitude / 0.25),
                           toDb (fitSine (out[1], 12000, 24000, 1000.0, 48000.0).amplitude / 0.25) };
    };

    rig.setFromOtherThread ("eqOnB", 0.0f);
    pumpFor (50);
    auto [left, right] = gains();
    EXPECT_NEAR (left, 6.0, 0.05);
    EXPECT_NEAR (right, 6.0, 0.05);

    rig.setFromOtherThread ("stereoLink", 0.0f);
    pumpFor (50);
    std::tie (left, right) = gains();
    EXPECT_NEAR (left, 6.0, 0.05);
    EXPECT_NEAR (right, 0.0, 0.05) << "the right channel's EQ was switched off while linked";
}

//==============================================================================
struct ReactionCase
{
    const char* label;
    std::vector<std::pair<const char*, float>> setup; // on the message thread
    const char* id;                                   // then changed from a host thread
    float value;
    std::function<double (ProcessorRig&)> observe;
    double before, after;
};

void PrintTo (const ReactionCase& c, std::ostream* os)
{
    *os << c.label;
}

class DeferredReactions : public ::testing::TestWithParam<ReactionCase>
{};

// Work that sets other parameters or designs filters waits for the message thread and then
// reads the values current at that time.
TEST_P (DeferredReactions, AreDoneOnTheMessageThread)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    for (const auto& [id, value] : c.setup)
        rig.set (id, value);
    rig.prepare (48000.0, 512);

    rig.setFromOtherThread (c.id, c.value);
    EXPECT_NEAR (c.observe (rig), c.before, 1e-3) << "before the update";
    pumpFor (50);
    EXPECT_NEAR (c.observe (rig), c.after, 1e-3) << "after the update";
}

INSTANTIATE_TEST_SUITE_P (
    Processor, DeferredReactions,
    ::testing::Values (ReactionCase { "continuousQStartsAtTheProportionalQ",
                                      { { "lmfGain", 12.0f } },
                                      "contQ",
                                      1.0f,
                                      [] (ProcessorRig& r) { return (double) r.value ("lmfQ"); },
                                      0.55,
                                      0.65 },
                       ReactionCase { "continuousQAtZeroGain",
                                      { { "hmfGain", 0.0f }, { "hmfQ", 1.0f } },
                                      "contQ",
                                      1.0f,
                                      [] (ProcessorRig& r) { return (double) r.value ("hmfQ"); },
                                      1.0,
                                      0.37 },
                       ReactionCase { "unityToClipCouplesTheClipDrive",
                                      { { "unityGain", 1.0f }, { "inputTrim", 6.0f } },
                                      "unityToClip",
                                      1.0f,
                                      [] (ProcessorRig& r) { return (double) r.value ("clipperDrive"); },
                                      0.0,
                                      -6.0 },
                       ReactionCase { "trimFollowedByTheClipDrive",
                                      { { "unityToClip", 1.0f }, { "inputTrim", 3.0f } },
                                      "inputTrim",
                                      -4.5f,
                                      [] (ProcessorRig& r) { return (double) r.value ("clipperDrive"); },
                                      -3.0,
                                      4.5 },
                       ReactionCase { "expansionDetunesTheChannels",
                                      { { "msStereoMode", 0.0f }, { "lfStep", 100.0f }, { "lfGain", 12.0f } },
                                      "analogExpansion",
                                      100.0f,
                                      [] (ProcessorRig& r) {
    const float hz = 100.0f;
    float a = 0.0f, b = 0.0f;
    r.p.equaliser().computeFreqResponse (&a, &hz, 1, 0);
    r.p.equaliser().computeFreqResponse (&b, &hz, 1, 1);
    return (double) (a - b);
                                     },
                                      0.0,
                                      0.499 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// The audio thread asks the message thread for engines it needs. When nothing new can be
// loaded, the answer must not fade the chain again, however often the request comes; a real
// change of the engine settings fades once.
TEST (EngineRequests, RetriesThatLoadNothingDoNotFadeTheChain)
{
    ProcessorRig rig;
    rig.neutral();
    rig.set ("mode", 1.0f);
    rig.set ("hybridMode", 1.0f);
    rig.set ("drive", 50.0f);
    rig.prepare (48000.0, 512);

    auto block = [&rig, phase = 0]() mutable {
        auto s = silence (2, 512);
        for (int i = 0; i < 512; ++i, ++phase)
            s[0][(size_t) i] = s[1][(size_t) i] = 0.5 * std::sin (kTwoPi * 1000.0 * phase / 48000.0);
        rig.process (s);
        return s;
    };

    for (int i = 0; i < 20; ++i)
    {
        block();
        pumpFor (5);
    }

    // Nothing changes from here on: the audio thread does not ask again for what it asked
    // once, and answers to further requests (made here as the audio thread makes them) load
    // nothing and leave the chain alone.
    for (int i = 0; i < 30; ++i)
    {
        block();
        ASSERT_EQ (ProcessorAccess::pendingWork (rig.p).load() & kWorkEngines, 0u) << "round " << i;
        ASSERT_EQ (ProcessorAccess::chain (rig.p).switchCrossfade.state(), SwitchCrossfade::idle) << "round " << i;
        ProcessorAccess::pendingWork (rig.p).fetch_or (kWorkEngines);
        rig.p.triggerAsyncUpdate();
        pumpFor (5);
    }

    rig.setFromOtherThread ("hybridTier", 1.0f);
    pumpFor (10);
    block();
    EXPECT_NE (ProcessorAccess::chain (rig.p).switchCrossfade.state(), SwitchCrossfade::idle);
}

//==============================================================================
class NonFiniteInput : public ::testing::TestWithParam<double>
{};

// A NaN or an infinity from the host is played as silence and leaves no trace in the
// filters: the output stays finite and the tone comes back unchanged.
TEST_P (NonFiniteInput, IsSilencedAndForgotten)
{
    const double rate = GetParam();
    ProcessorRig rig, clean;
    for (auto* r : { &rig, &clean })
    {
        r->neutral();
        r->set ("lmfFreq", 1000.0f);
        r->set ("lmfGain", 6.0f);
        r->set ("fltr", 1.0f);
        r->prepare (rate, 512);
    }

    const int total = (int) (0.5 * rate);
    auto in = sine (2, total, 0.25, 1000.0, rate);
    const auto reference = clean.render (in);
    in[0][3000] = std::numeric_limits<double>::quiet_NaN();
    in[1][3001] = std::numeric_limits<double>::infinity();
    in[0][3700] = -std::numeric_limits<double>::infinity();
    const auto out = rig.render (in);

    for (int ch = 0; ch < 2; ++ch)
    {
        int bad = 0;
        for (double v : out[(size_t) ch])
            bad += std::isfinite (v) ? 0 : 1;
        EXPECT_EQ (bad, 0) << "channel " << ch;
        const auto& y = out[(size_t) ch];
        const auto& r = reference[(size_t) ch];
        EXPECT_NEAR (toDb (fitSine (y, total / 2, total, 1000.0, rate).amplitude),
                     toDb (fitSine (r, total / 2, total, 1000.0, rate).amplitude), 0.01)
            << "channel " << ch;
    }
    EXPECT_TRUE (std::isfinite (rig.p.outputMeter.rmsDbL.load()));
}

INSTANTIATE_TEST_SUITE_P (Processor, NonFiniteInput, ::testing::Values (48000.0, 44100.0));

//==============================================================================
struct GainCase
{
    const char* label;
    std::vector<std::pair<const char*, float>> settings;
    float refCalInDb;
    double expectedGainDb; // what a 1 kHz tone gains through the chain
    bool inverted;
};

void PrintTo (const GainCase& c, std::ostream* os)
{
    *os << c.label;
}

class GainStages : public ::testing::TestWithParam<GainCase>
{};

// The host-rate gains as heard: input trim with calibration, unity compensation (or its
// hand-over to the clip drive), output trim and polarity.
TEST_P (GainStages, GiveTheExpectedLevel)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.p.refCalInDb = c.refCalInDb;
    for (const auto& [id, value] : c.settings)
        rig.set (id, value);
    pumpFor (10);
    rig.prepare (rate, 512);

    const int total = (int) (0.3 * rate);
    const auto in = sine (2, total, 0.1, 1000.0, rate);
    const auto out = rig.render (in);
    const auto fit = fitSine (out[0], total / 2, total, 1000.0, rate);
    EXPECT_NEAR (toDb (fit.amplitude / 0.1), c.expectedGainDb, 0.02);

    // The sign: the output against the input, sample by sample.
    double dot = 0.0;
    for (int i = total / 2; i < total; ++i)
        dot += out[0][(size_t) i] * in[0][(size_t) i];
    EXPECT_EQ (dot < 0.0, c.inverted);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, GainStages,
    ::testing::Values (
        GainCase { "inputTrim", { { "inputTrim", -6.0f } }, 0.0f, -6.0, false },
        GainCase { "unityGainUndoesTheTrim", { { "unityGain", 1.0f }, { "inputTrim", -6.0f } }, 0.0f, 0.0, false },
        GainCase { "unityToClipHandsOverToTheClipDrive",
                   { { "unityGain", 1.0f }, { "inputTrim", 6.0f }, { "unityToClip", 1.0f } },
                   0.0f,
                   0.0,
                   false },
        GainCase { "calibrationAndTrimCancel", { { "refCal", 1.0f }, { "inputTrim", -3.0f } }, 3.0f, 0.0, false },
        GainCase { "unityLeavesTheCalibration",
                   { { "refCal", 1.0f }, { "unityGain", 1.0f }, { "inputTrim", -3.0f } },
                   3.0f,
                   3.0,
                   false },
        GainCase { "outputTrim", { { "outputTrim", -24.0f } }, 0.0f, -24.0, false },
        GainCase { "negativeClipDriveWithoutCoupling", { { "clipperDrive", -6.0f } }, 0.0f, 0.0, false },
        GainCase { "positiveClipDrive", { { "clipperDrive", 6.0f } }, 0.0f, 6.0, false },
        GainCase { "polarity", { { "polarity", 1.0f }, { "outputTrim", 3.0f } }, 0.0f, 3.0, true }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (GainStages, UnityToClipSetsTheClipDriveThroughTheHost)
{
    ProcessorRig rig;
    rig.set ("unityGain", 1.0f);
    rig.set ("inputTrim", 6.0f);
    EXPECT_NEAR (ProcessorAccess::chain (rig.p).unityCompTarget.load(), 0.501f, 0.001f);
    rig.set ("unityToClip", 1.0f);
    EXPECT_EQ (ProcessorAccess::chain (rig.p).unityCompTarget.load(), 1.0f);
    EXPECT_NEAR (rig.value ("clipperDrive"), -6.0f, 0.01f);
}

//==============================================================================
// After (re)preparation the first 20 ms rise from silence.
TEST (Preparation, FirstOutputFadesInOverTwentyMilliseconds)
{
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 512);
    rig.render (sine (2, 4096, 0.5, 1000.0, rate));
    rig.p.releaseResources();
    rig.prepare (rate, 512);

    const auto in = sine (2, 4096, 0.5, 1000.0, rate);
    const auto out = rig.render (in);
    const int fade = 960;
    for (int i = 1; i < 2 * fade; ++i)
    {
        const double gain = juce::jmin (1.0, (double) i / fade);
        ASSERT_NEAR (out[0][(size_t) i], in[0][(size_t) i] * gain, 0.005) << "sample " << i;
    }
}

//==============================================================================
// Hosts do odd things: a block before any preparation, a block with no channels or no
// samples. Each returns at once and leaves the buffer as the host gave it.
TEST (HostOddities, BlocksThatCannotBeProcessedAreLeftAlone)
{
    const auto untouched = [] (auto& buffer, double seed) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) (seed + 0.001 * (i % 97) - 0.01 * ch));
    };
    // A block that never returns would hang the whole run: give it a few seconds.
    const auto finishes = [] (const std::function<void()>& fn) {
        auto done = std::async (std::launch::async, fn);
        if (done.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "processBlock did not return";
            std::cerr << "processBlock did not return\n";
            std::_Exit (1);
        }
    };

    for (const bool prepared : { false, true })
    {
        SCOPED_TRACE (prepared ? "prepared" : "never prepared");
        ProcessorRig rig;
        rig.set ("lfGain", 6.0f);
        if (prepared)
            rig.prepare (48000.0, 512);
        juce::MidiBuffer midi;

        for (const int channels : { 0, 1, 2 })
            for (const int samples : { 0, 300 })
            {
                if (prepared && channels > 0 && samples > 0)
                    continue; // a real block: processed
                juce::AudioBuffer<float> f (channels, samples), fRef (channels, samples);
                juce::AudioBuffer<double> d (channels, samples), dRef (channels, samples);
                untouched (f, 0.25), untouched (fRef, 0.25), untouched (d, -0.5), untouched (dRef, -0.5);
                finishes ([&] { rig.p.processBlock (f, midi); });
                finishes ([&] { rig.p.processBlock (d, midi); });
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < samples; ++i)
                    {
                        ASSERT_EQ (f.getSample (ch, i), fRef.getSample (ch, i)) << channels << " x " << samples;
                        ASSERT_EQ (d.getSample (ch, i), dRef.getSample (ch, i)) << channels << " x " << samples;
                    }
            }
    }
}

//==============================================================================
// Bypass and polarity are heard as crossfades: switching either on or off, at any point of
// any block size, never makes a step larger than the tone's own (the chain and the untouched
// input differ in level by the clipper's make-up gain, so both of their steps count).
struct ToggleCase
{
    double rate;
    int block;
    float oversample;
    bool doublePrecision;
};

void PrintTo (const ToggleCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block << ", oversample " << c.oversample
        << (c.doublePrecision ? ", 64-bit" : "");
}

class Toggles : public ::testing::TestWithParam<ToggleCase>
{};

TEST_P (Toggles, BypassAndPolarityNeverClick)
{
    const auto c = GetParam();
    ProcessorRig rig;
    rig.set ("oversample", c.oversample);
    rig.prepare (c.rate, 512);
    const int latency = rig.p.getLatencySamples();

    // 100.3 periods of the tone: the moves fall at ever other phases, near its peaks too.
    const int segment = (int) std::lround (0.1003 * c.rate);
    // Bypass on, off; polarity on, off; both on, both off.
    const std::vector<std::vector<std::pair<const char*, float>>> moves {
        {},
        { { "bypass", 1 } },
        { { "bypass", 0 } },
        { { "polarity", 1 } },
        { { "polarity", 0 } },
        { { "bypass", 1 }, { "polarity", 1 } },
        { { "bypass", 0 } },
        { { "polarity", 0 } },
        {},
    };
    const auto in = sine (2, segment * (int) moves.size(), 0.5, 1000.0, c.rate);
    Signal out (2);
    for (size_t m = 0; m < moves.size(); ++m)
    {
        for (const auto& [id, v] : moves[m])
            rig.set (id, v);
        const auto part = slice (in, (int) m * segment, (int) (m + 1) * segment);
        append (out, c.doublePrecision ? rig.render<double> (part, { c.block }) : rig.render (part, { c.block }));
    }

    // The tone's own largest step, untouched and as the chain plays it when settled.
    const double own = juce::jmax (largestStep (in[0], 1, segment), largestStep (out[0], segment / 2, segment));
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        worst = juce::jmax (worst, largestStep (out[(size_t) ch], segment / 2, (int) out[0].size()));
    EXPECT_LE (worst, own * 1.05) << "worst step " << worst / own << " times the tone's own";

    // Settled, bypass is the input delayed by the latency, and polarity is exactly -1.
    const int bypassedFrom = segment + segment / 2, bypassedTo = 2 * segment;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = bypassedFrom; i < bypassedTo; ++i)
        {
            const double x = in[(size_t) ch][(size_t) (i - latency)];
            ASSERT_EQ (out[(size_t) ch][(size_t) i], c.doublePrecision ? x : (double) (float) x) << "sample " << i;
        }
    for (int i = 5 * segment + segment / 2; i < 6 * segment; ++i)
        ASSERT_EQ (out[0][(size_t) i],
                   c.doublePrecision ? in[0][(size_t) (i - latency)] : (double) (float) in[0][(size_t) (i - latency)]);
    double dot = 0.0;
    for (int i = 3 * segment + segment / 2; i < 4 * segment; ++i)
        dot += out[0][(size_t) i] * out[0][(size_t) (i - 3 * segment)];
    EXPECT_LT (dot, 0.0) << "polarity inverts";
}

INSTANTIATE_TEST_SUITE_P (Processor, Toggles,
                          ::testing::Values (ToggleCase { 44100.0, 512, 0.0f, false },
                                             ToggleCase { 48000.0, 37, 0.0f, false },
                                             ToggleCase { 48000.0, 256, 2.0f, true },
                                             ToggleCase { 96000.0, 300, 1.0f, false },
                                             ToggleCase { 96000.0, 512, 0.0f, true }));

//==============================================================================
// The reported latency includes the oversamplers' delay: the lag measured from the audio
// (the phase of a low tone, and the cross-correlation peak of broadband noise) is within
// half a sample of it at every oversampling in both rate families.
struct OversampledLatencyCase
{
    double rate;
    float oversample;
};

void PrintTo (const OversampledLatencyCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, oversample " << c.oversample;
}

class OversampledLatency : public ::testing::TestWithParam<OversampledLatencyCase>
{};

TEST_P (OversampledLatency, IsWhatTheAudioLags)
{
    const auto [rate, oversample] = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.set ("oversample", oversample);
    rig.prepare (rate, 512);
    const int latency = rig.p.getLatencySamples();

    const int total = (int) (0.5 * rate), from = (int) (0.2 * rate);
    const auto tone = sine (2, total, 0.3, 440.0, rate);
    const auto toneOut = rig.render (tone);
    const double toneLag = lagmeasure::toneLag (tone[0], toneOut[0], from, total, 440.0, rate, latency);

    // White noise weighs the highest octave most; programme-like noise is pink up to 16 kHz.
    auto white = silence (2, total);
    juce::Random random (5);
    for (auto& ch : white)
        for (auto& v : ch)
            v = 0.2 * (random.nextDouble() - 0.5);
    auto pink = silence (2, total);
    pink[0] = pink[1] = lagmeasure::pinkNoise (total, 0.1, 3, rate);
    const auto whiteOut = rig.render (white);
    const auto pinkOut = rig.render (pink);
    const double whiteLag = lagmeasure::noiseLag (white[0], whiteOut[0], from, total, 80);
    const double pinkLag = lagmeasure::noiseLag (pink[0], pinkOut[0], from, total, 80);

    EXPECT_NEAR (toneLag, latency, 0.5);
    // At the higher rates most of white noise lies above what is heard, where the filters'
    // delay grows: there the programme-like noise stands for broadband material.
    if (rate < 50000.0)
        EXPECT_NEAR (whiteLag, latency, 0.5);
    EXPECT_NEAR (pinkLag, latency, 0.5);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, OversampledLatency,
    ::testing::Values (OversampledLatencyCase { 44100.0, 0.0f }, OversampledLatencyCase { 44100.0, 1.0f },
                       OversampledLatencyCase { 44100.0, 2.0f }, OversampledLatencyCase { 48000.0, 0.0f },
                       OversampledLatencyCase { 48000.0, 1.0f }, OversampledLatencyCase { 48000.0, 2.0f },
                       OversampledLatencyCase { 88200.0, 2.0f }, OversampledLatencyCase { 96000.0, 1.0f },
                       OversampledLatencyCase { 96000.0, 2.0f }, OversampledLatencyCase { 176400.0, 2.0f },
                       OversampledLatencyCase { 192000.0, 1.0f }));

// The latency follows the oversampling at the switch's silent point and reaches the host
// through the message thread.
TEST (OversampledLatency, FollowsTheOversamplingChoice)
{
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (48000.0, 512);
    EXPECT_EQ (rig.p.getLatencySamples(), 0);
    std::vector<int> seen;
    for (const float choice : { 1.0f, 2.0f, 0.0f })
    {
        rig.set ("oversample", choice);
        rig.render (silence (2, 4096));
        pumpFor (40);
        seen.push_back (rig.p.getLatencySamples());
    }
    EXPECT_GT (seen[0], 0);
    EXPECT_GT (seen[1], seen[0]);
    EXPECT_EQ (seen[2], 0);
}
