/*
 * Feeds known signals through the processor in a ProcessorRig and checks its level meters, its
 * analyser rings and the trims that its timed measurements set. Tests put the rig in a neutral
 * state, prepare it with a rate and block size, render audio, then read the results. A measurement
 * has to be started before the audio it is to hear; rendering counts the samples and marks it
 * complete, and a later step on the message thread turns the result into a trim. That is why tests
 * call pumpFor between rendering and reading a trim.
 */
#include "ProcessorFixture.h"
#include "../../ProcessorTestAccess.h"

using namespace korvid;
using namespace korvid::test;

namespace
{
enum class Wave { sine, square };

// The square is the sign of the sine, with zero counted as positive. Every sample is then 1 or -1
// and the mean square is exactly 1, against 0.5 for the sine: 10 log10 (1 / 0.5) = 3.0103 dB.
Signal fullScale (Wave wave, int channels, int n, double rate)
{
    auto s = sine (channels, n, 1.0, 1000.0, rate);
    if (wave == Wave::square)
        for (auto& ch : s)
            for (auto& v : ch)
                v = v >= 0.0 ? 1.0 : -1.0;
    return s;
}

// Counts the change gestures begun on one parameter, which shows how often a trim was written even
// when its value ends up the same. An index of -1 matches no parameter, so it must be set before
// the listener is of use.
struct GestureCounter : juce::AudioProcessorListener
{
    int index = -1, gestures = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++gestures;
    }
};
} // namespace

//==============================================================================
struct LevelCase
{
    const char* label;
    double rate;
    Wave wave;
    int channels;
    float expectedDb;
    bool checkOutput; // the output passes the DC blocker (and at 44.1 kHz a band limit)
};

class MeterLevel : public ::testing::TestWithParam<LevelCase>
{};

// Sine-referenced RMS: a full-scale sine reads 0 dB, a full-scale square about +3 dB.
TEST_P (MeterLevel, SettlesAtTheSineReferencedRms)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (c.rate, 512);
    // One second is ten time constants of the 0.1 s RMS. What is left of the start is e^-10 of the
    // mean square, about 0.0002 dB, far inside the tolerance below.
    rig.render (fullScale (c.wave, c.channels, (int) c.rate, c.rate));

    for (auto* meter : { &rig.p.inputMeter, &rig.p.outputMeter })
    {
        if (meter == &rig.p.outputMeter && ! c.checkOutput)
            continue;
        EXPECT_NEAR (meter->rmsDbL.load(), c.expectedDb, 0.02f) << (meter == &rig.p.inputMeter ? "input" : "output");
        EXPECT_NEAR (meter->rmsDbR.load(), c.expectedDb, 0.02f) << (meter == &rig.p.inputMeter ? "input" : "output");
        // Both waves have amplitude 1, so the peak is 0 dB in every case while the RMS depends on
        // the wave.
        EXPECT_NEAR (meter->peakDbL.load(), 0.0f, 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, MeterLevel,
                          ::testing::Values (LevelCase { "sine48k", 48000.0, Wave::sine, 2, 0.0f, true },
                                             LevelCase { "square48k", 48000.0, Wave::square, 2, 3.0103f, true },
                                             LevelCase { "sine44k", 44100.0, Wave::sine, 2, 0.0f, true },
                                             LevelCase { "square44k", 44100.0, Wave::square, 2, 3.0103f, false },
                                             LevelCase { "monoSine96k", 96000.0, Wave::sine, 1, 0.0f, true }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (MeterBallistics, PeakFallsTwentyDbPerSecondAndRmsHasATenthOfASecond)
{
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 480);

    auto click = silence (2, 480);
    // The click is the first sample of its block, yet the meter must still read 0 dB at the
    // block's end. A fall applied sample by sample after the click would already show about -0.2
    // dB.
    click[0][0] = click[1][0] = 1.0;
    rig.render (click, { 480 });
    EXPECT_NEAR (rig.p.inputMeter.peakDbL.load(), 0.0f, 1e-4f);

    // 10 ms blocks of silence: the held peak falls 0.2 dB with each.
    for (int block = 1; block <= 100; ++block)
    {
        // 480 samples at 48 kHz are 10 ms, and 20 dB/s x 0.01 s = 0.2 dB. Block 50 must read -10
        // dB and block 100 -20 dB.
        rig.render (silence (2, 480), { 480 });
        if (block == 50 || block == 100)
            EXPECT_NEAR (rig.p.inputMeter.peakDbL.load(), -0.2f * (float) block, 0.01f) << block;
    }

    // A full-scale sine for a second, then 0.1 s of silence: the mean square falls by 1/e.
    rig.render (fullScale (Wave::sine, 2, (int) rate, rate));
    // Only the change from this reading is tested, so a small error in the absolute level cannot
    // blur the time constant.
    const float before = rig.p.inputMeter.rmsDbL.load();
    rig.render (silence (2, (int) (0.1 * rate)), { 480 });
    // 10 log10 (1/e) = -4.343 dB, the drop after exactly one time constant.
    EXPECT_NEAR (rig.p.inputMeter.rmsDbL.load() - before, -4.343f, 0.05f);
    EXPECT_EQ (rig.p.inputMeter.peakDbR.load(), rig.p.inputMeter.peakDbL.load());
}

//==============================================================================
// The analyser rings hold the newest samples, oldest first, across the wrap of the ring;
// their write index stays inside the ring however long the session runs.
TEST (AnalyserRings, ReturnTheLastSamplesInOrderAcrossTheWrap)
{
    ProcessorRig rig;
    rig.neutral();
    rig.set ("msStereoMode", 0.0f);
    rig.prepare (48000.0, 512);

    // Distinct values, exact in float: sample k is k / 65536.
    const int total = 40000;
    // The ramp has to be at least as long as the ring: the full-ring read below expects sample
    // total - n first, which must not be negative.
    auto ramp = silence (2, total);
    for (int k = 0; k < total; ++k)
        ramp[0][(size_t) k] = ramp[1][(size_t) k] = k / 65536.0;

    rig.render (ramp);
    // The ramp has no negative value, so -1 marks the elements a read did not touch.
    std::vector<float> dst (ThalrenEQProcessor::kFftRingSize, -1.0f);
    rig.p.getFFTRingSamples (dst.data(), 64);
    // Had the ring been fed, the oldest of the last 64 samples would be 39936 / 65536, about 0.61.
    EXPECT_EQ (dst[0], 0.0f) << "rings stay unwritten while the analyser is off";

    rig.p.fftFeedActive = true;
    // Counts only what is rendered with the feed on. The 40,000 samples rendered before must not
    // have moved the write index, or the comparison with fed below fails.
    int fed = 0;
    for (int start = 0; start < total; start += 700)
    {
        // 57 blocks of 700 make 39,900 samples, so the last block holds the remaining 100.
        const int n = juce::jmin (700, total - start);
        Signal part (2);
        for (int ch = 0; ch < 2; ++ch)
            part[(size_t) ch].assign (ramp[(size_t) ch].begin() + start, ramp[(size_t) ch].begin() + start + n);
        rig.process (part, { n });
        fed += n;
        // Checked after each block, so an index that leaves the ring or skips samples is caught at
        // the block that does it, not at the end.
        ASSERT_EQ (rig.p.preEqRingWrite.load(), fed % ThalrenEQProcessor::kFftRingSize);
        ASSERT_EQ (rig.p.postEqRingWrite.load(), fed % ThalrenEQProcessor::kFftRingSize);
    }

    // From the whole ring down to one sample. No count may exceed kFftRingSize, the length of dst.
    for (int n : { ThalrenEQProcessor::kFftRingSize, 9000, 100, 1 })
        for (bool post : { false, true })
        {
            std::fill (dst.begin(), dst.end(), -1.0f);
            if (post)
                rig.p.getFFTPostEQRingSamples (dst.data(), n);
            else
                rig.p.getFFTRingSamples (dst.data(), n);
            // With n = 100 the read runs from sample 39,900 to 39,999. The comparison is exact for
            // the post-EQ ring too, so the neutral chain has to pass these samples unchanged up to
            // that point.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (dst[(size_t) i], (float) ((total - n + i) / 65536.0)) << "n " << n << " index " << i;
            // The element just past the request keeps its mark: a read writes no more than n
            // values.
            if (n < ThalrenEQProcessor::kFftRingSize)
                EXPECT_EQ (dst[(size_t) n], -1.0f);
        }

    // A count of zero or less must leave the destination alone.
    for (int n : { 0, -5 })
    {
        std::fill (dst.begin(), dst.end(), -1.0f);
        rig.p.getFFTRingSamples (dst.data(), n);
        EXPECT_EQ (dst[0], -1.0f);
    }
}

// The editor picks which channel feeds the analyser: the first, the second or their mean.
TEST (AnalyserRings, FeedTheChosenChannel)
{
    ProcessorRig rig;
    rig.neutral();
    rig.set ("msStereoMode", 0.0f);
    rig.set ("eqOn", 0.0f);
    rig.prepare (48000.0, 512);
    rig.p.fftFeedActive = true;

    const int n = 1024;
    auto in = silence (2, n);
    for (int k = 0; k < n; ++k)
    {
        in[0][(size_t) k] = k / 4096.0;
        // The second channel is -3 times the first, so each feed has its own factor: 1, -3, and (1
        // - 3) / 2 = -1 for the mean. A plain sum would give -2 and fail.
        in[1][(size_t) k] = -3.0 * k / 4096.0;
    }
    const std::pair<int, double> cases[] { { ThalrenEQProcessor::FftFeed::first, 1.0 },
                                           { ThalrenEQProcessor::FftFeed::second, -3.0 },
                                           { ThalrenEQProcessor::FftFeed::average, -1.0 } };
    for (const auto& [feed, factor] : cases)
    {
        rig.p.fftFeedChannel = feed;
        // Each render is longer than the 64 samples read back, so nothing from the previous feed
        // is left in them. The first one read is k = 960: 0.234375, -0.703125 or -0.234375.
        rig.render (in);
        std::vector<float> dst (64);
        rig.p.getFFTRingSamples (dst.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (dst[(size_t) i], (float) (factor * (n - 64 + i) / 4096.0)) << "feed " << feed;
    }
}

//==============================================================================
struct CalCase
{
    const char* label;
    bool refCal;
    double ampL, ampR;
    // Equals -18 - 20 log10 (louder amplitude). For 0.1 that is -18 + 20 = 2 dB; for 0.2 it is -18
    // + 13.9794 = -4.0206 dB.
    float expectedDb;
};

class RmsCalibration : public ::testing::TestWithParam<CalCase>
{};

// Three seconds of input bring the louder channel's sine-referenced RMS to -18 dBFS: through
// the input trim, or with "refCal" on through the calibration offset alone. A loudness
// match follows at once.
TEST_P (RmsCalibration, SetsTheTrimThatBringsTheInputToMinus18)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.set ("refCal", c.refCal ? 1.0f : 0.0f);
    rig.prepare (rate, 512);

    // Slightly more than the three seconds needed, so the measurement completes within this
    // render.
    auto tone = silence (2, (int) (3.2 * rate));
    addSine (tone, 0, c.ampL, 1000.0, rate);
    addSine (tone, 1, c.ampR, 1000.0, rate);

    rig.p.startRMSCal();
    rig.render (tone);
    pumpFor (50);

    if (c.refCal)
    {
        // Just one of the two values may change; if both did, the correction would be applied
        // twice.
        EXPECT_NEAR (rig.p.refCalInDb.load(), c.expectedDb, 0.01f);
        EXPECT_EQ (rig.value ("inputTrim"), 0.0f);
    }
    else
    {
        EXPECT_NEAR (rig.value ("inputTrim"), c.expectedDb, 0.01f);
        EXPECT_EQ (rig.p.refCalInDb.load(), 0.0f);
    }
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::running);
    EXPECT_EQ (rig.p.measurementMode.load(), MeasurementMode::loudnessMatch);

    // Heard after the input gain: the louder side now reads -18 dB.
    rig.p.cancelMeasurement();
    // The loudness match was cancelled first, so this render only drives the meters and cannot
    // complete another measurement.
    rig.render (tone);
    // The larger reading is taken because the louder side decides. In the louderRightDecides case
    // the left side reads -20 - 4.0206 = -24.02 dB.
    EXPECT_NEAR (juce::jmax (rig.p.inputMeter.rmsDbL.load(), rig.p.inputMeter.rmsDbR.load()), -18.0f, 0.03f);
}

INSTANTIATE_TEST_SUITE_P (Processor, RmsCalibration,
                          ::testing::Values (CalCase { "trim", false, 0.1, 0.1, 2.0f },
                                             CalCase { "referenceOffset", true, 0.1, 0.1, 2.0f },
                                             CalCase { "louderRightDecides", false, 0.1, 0.2, -4.0206f }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (RmsCalibration, SilenceGivesNoResult)
{
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (48000.0, 512);
    rig.p.startRMSCal();
    // One block more than the three seconds, so the measurement does reach its end; silence then
    // gives no level to correct, and no loudness match is started.
    rig.render (silence (2, 3 * 48000 + 512));
    pumpFor (50);
    EXPECT_EQ (rig.value ("inputTrim"), 0.0f);
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::idle);
}

//==============================================================================
struct MatchCase
{
    const char* label;
    // The expected trim is -(inputTrim + lmfGain), without outputTrimBefore: -(-4.5 - 6) = 10.5 dB
    // in the last case.
    float inputTrim, outputTrimBefore, lmfGain, expectedDb;
};

class LoudnessMatch : public ::testing::TestWithParam<MatchCase>
{};

// The output trim becomes the level difference the chain adds (the output is measured
// before the output trim, so the old trim is replaced, not added to); afterwards the output
// is as loud as the input.
TEST_P (LoudnessMatch, SetsTheOutputTrimToTheMeasuredDifference)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.set ("inputTrim", c.inputTrim);
    rig.set ("outputTrim", c.outputTrimBefore);
    // The band sits on the 1 kHz test tone, so the tone gets the full lmfGain.
    rig.set ("lmfFreq", 1000.0f);
    rig.set ("lmfGain", c.lmfGain);
    rig.prepare (rate, 512);

    const auto tone = sine (2, (int) (3.2 * rate), 0.1, 1000.0, rate);
    rig.p.startLoudnessMatch();
    rig.render (tone);
    pumpFor (50);
    EXPECT_NEAR (rig.value ("outputTrim"), c.expectedDb, 0.02f);
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::idle);

    const auto out = rig.render (tone);
    // The fit skips the first two seconds, which leaves the new trim and the filters time to
    // settle.
    const int from = (int) (2.0 * rate), to = (int) (3.0 * rate);
    EXPECT_NEAR (toDb (fitSine (out[0], from, to, 1000.0, rate).amplitude / 0.1), 0.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P (Processor, LoudnessMatch,
                          ::testing::Values (MatchCase { "inputTrim", 6.0f, 0.0f, 0.0f, -6.0f },
                                             MatchCase { "replacesTheOldTrim", 6.0f, 3.0f, 0.0f, -6.0f },
                                             MatchCase { "trimAndEqualiser", -4.5f, -10.0f, -6.0f, 10.5f }),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (Measurement, CancelLeavesTheTrimsAloneAndARestartBeginsAfresh)
{
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 512);
    GestureCounter gestures;
    gestures.index = rig.param ("inputTrim").getParameterIndex();
    rig.p.addListener (&gestures);

    rig.p.startRMSCal();
    rig.render (sine (2, (int) (1.5 * rate), 0.5, 1000.0, rate));
    rig.p.cancelMeasurement();
    // 1.5 s and 2 s together exceed three seconds. A cancel that only paused the count would
    // complete here and set a trim.
    rig.render (sine (2, (int) (2.0 * rate), 0.5, 1000.0, rate));
    pumpFor (50);
    // No gesture at all: comparing values alone would miss a trim rewritten with its old value.
    EXPECT_EQ (gestures.gestures, 0);
    EXPECT_EQ (rig.value ("inputTrim"), 0.0f);
    EXPECT_EQ (rig.value ("outputTrim"), 0.0f);
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::idle);

    // The loud second and a half before the cancel must not count.
    rig.p.startRMSCal();
    rig.render (sine (2, (int) (1.5 * rate), 0.5, 1000.0, rate));
    rig.p.cancelMeasurement();
    rig.p.startRMSCal();
    rig.p.startLoudnessMatch(); // ignored: one is running
    rig.render (sine (2, (int) (3.2 * rate), 0.1, 1000.0, rate));
    pumpFor (50);
    // If the cancelled part still counted, half the samples would be at 0.5 and half at 0.1. The
    // mean square 0.13 is -8.9 dB, and the trim would be near -9.1 dB instead of 2 dB.
    EXPECT_NEAR (rig.value ("inputTrim"), 2.0f, 0.01f);
    EXPECT_EQ (gestures.gestures, 1);
    // The counter is declared after the rig and so destroyed before it; the processor must not
    // keep a pointer to it.
    rig.p.removeListener (&gestures);
}

struct LengthCase
{
    double rate;
    int samples;
};

class MeasurementLength : public ::testing::TestWithParam<LengthCase>
{};

// A measurement collects round(3 x rate) samples (half away from zero) and completes on
// the chunk that reaches the count, whatever the block sizes.
TEST_P (MeasurementLength, IsThreeSecondsOfSamples)
{
    const auto [rate, samples] = GetParam();
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 1024);
    rig.p.startRMSCal();
    EXPECT_EQ (rig.p.measurementTargetSamples, samples);

    // Stops one sample short, in uneven blocks, to show that the count follows samples and not
    // blocks. The single sample after it has to complete the measurement.
    rig.render (sine (2, samples - 1, 0.1, 1000.0, rate), { 1024, 77, 1000 });
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::running);
    EXPECT_EQ (rig.p.measurementSamples.load(), samples - 1);
    rig.render (sine (2, 1, 0.1, 1000.0, rate));
    EXPECT_EQ (rig.p.measurementState.load(), MeasurementState::complete);
    pumpFor (50);
    EXPECT_NE (rig.value ("inputTrim"), 0.0f);
}

// 3 x 44100.5 = 132301.5 rounds up to 132302, where truncation would give 132301.
INSTANTIATE_TEST_SUITE_P (Processor, MeasurementLength,
                          ::testing::Values (LengthCase { 48000.0, 144000 }, LengthCase { 44100.0, 132300 },
                                             LengthCase { 44100.5, 132302 }, LengthCase { 96000.0, 288000 }));

// Finalising is done once by whoever takes the completed state: a second call, or a second
// update with the finalise bit, posts nothing. The editor is told after the update.
TEST (Measurement, FinalizeIsIdempotent)
{
    const double rate = 48000.0;
    ProcessorRig rig;
    rig.neutral();
    rig.prepare (rate, 512);
    GestureCounter gestures;
    gestures.index = rig.param ("inputTrim").getParameterIndex();
    rig.p.addListener (&gestures);
    int notified = 0;
    rig.p.onEqChanged = [&notified] { ++notified; };

    rig.p.startRMSCal();
    rig.render (sine (2, (int) (3.1 * rate), 0.1, 1000.0, rate));
    ASSERT_EQ (rig.p.measurementState.load(), MeasurementState::complete);

    rig.p.finalizeMeasurement();
    rig.p.finalizeMeasurement();
    // Sets the finalise bit by hand and runs the update directly, as if a late request arrived
    // after the result was taken. fetch_or keeps other pending bits.
    ProcessorAccess::pendingWork (rig.p).fetch_or (kWorkFinalizeMeasurement);
    rig.p.handleAsyncUpdate();
    pumpFor (50);

    EXPECT_EQ (gestures.gestures, 1);
    EXPECT_NEAR (rig.value ("inputTrim"), 2.0f, 0.01f);
    // Only a lower bound, as the number of notifications is not part of what is tested.
    EXPECT_GE (notified, 1);
    rig.p.removeListener (&gestures);
    // The callback refers to the local counter, so it is cleared before that goes out of scope.
    rig.p.onEqChanged = nullptr;
}
