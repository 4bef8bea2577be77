/*
 * Plays test signals through the loaded plug-in and measures what comes out: equaliser gain,
 * bypass delay, clicks on switching, and latency. The tests share one path: load, set parameters
 * by text, call prepareToPlay, run the message loop, then render and compare. That order matters,
 * because a latency read or a render begun before the changes have landed would describe the old
 * settings. Within a test the renders go through one instance, and the toggle test joins them into
 * one continuous output.
 */
#include "../LagMeasure.h"
#include "EqFigures.h"
#include "HostRender.h"

#include <cmath>
#include <iostream>

namespace
{
using host::letChangesLand;
using korvid::test::pumpUntil;
using host::render;
using host::setByText;

constexpr double kTwoPi = 6.283185307179586476925;

// Amplitude of a sine of known frequency in y[start, end), by least squares (with an offset).
double sineAmplitude (const std::vector<double>& y, int start, int end, double hz, double rate)
{
    // Radians per sample. The fit uses the absolute index i, so moving the window changes the
    // fitted phase but not the amplitude.
    const double w = kTwoPi * hz / rate;
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
    for (int i = start; i < end; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i), v = y[(size_t) i];
        // Running sums for the normal equations of v = a sin + b cos + d. Fitting the offset d as
        // well keeps a DC shift from leaking into the amplitude when the window holds no whole
        // number of periods.
        ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1.0;
        ys += v * s, yc += v * c, y1 += v;
    }
    // Solve [ss sc s1; sc cc c1; s1 c1 n] [a b d] = [ys yc y1] by Cramer's rule.
    const auto det3 = [] (double a, double b, double c, double d, double e, double f, double g, double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    const double det = det3 (ss, sc, s1, sc, cc, c1, s1, c1, n);
    // Cramer's rule puts the right-hand side in the column of the unknown wanted. The offset is
    // never solved for, as the amplitude does not need it. An empty window makes det zero and the
    // result NaN.
    const double a = det3 (ys, sc, s1, yc, cc, c1, y1, c1, n) / det;
    const double b = det3 (ss, ys, s1, sc, yc, c1, s1, y1, n) / det;
    // Joining the sine and cosine parts removes the phase the plug-in added: parts of 3 and 4 give
    // an amplitude of 5.
    return std::hypot (a, b);
}

class EqThroughBundle : public ::testing::TestWithParam<eqfigures::Case>
{};
} // namespace

namespace eqfigures
{
// Declared in the namespace of Case so that GoogleTest finds it by argument-dependent lookup and
// prints the label instead of raw bytes.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.label;
}
} // namespace eqfigures

// The equaliser a host hears matches the figures the unit tests tie to the processor's own
// response, within 0.05 dB, for linked, unlinked, mid/side, Style A and detuned settings.
TEST_P (EqThroughBundle, SinesMatchTheFigures)
{
    const auto& c = GetParam();
    const double rate = eqfigures::kRate;
    const int block = 512;
    auto plugin = host::load (rate, block);
    ASSERT_NE (plugin, nullptr);
    // Set before the case's own settings, so a case that names this parameter too has the last
    // word.
    setByText (*plugin, "Clipper Mode", "OFF");
    for (const auto& s : c.settings)
        setByText (*plugin, s.name, s.text);
    plugin->prepareToPlay (rate, block);
    letChangesLand (*plugin, block);

    const double amp = 0.25;
    // The first 0.4 s of each render is left out of the fit, so filter start-up does not count;
    // the 0.2 s after it is measured. At 48 kHz that is samples 19200 to 28799.
    const int settle = (int) (0.4 * rate), length = settle + (int) (0.2 * rate);
    for (const auto& probe : c.probes)
        for (int k = 0; k < eqfigures::kNumFreqs; ++k)
        {
            const double hz = eqfigures::kFreqs[(size_t) k];
            std::vector<std::vector<double>> in (2, std::vector<double> ((size_t) length));
            // Opposite drive makes right the negative of left, a pure side signal. Otherwise both
            // channels are equal, a pure mid signal.
            const double sign = probe.drive == eqfigures::Drive::opposite ? -1.0 : 1.0;
            for (int i = 0; i < length; ++i)
            {
                in[0][(size_t) i] = amp * std::sin (kTwoPi * hz * i / rate);
                in[1][(size_t) i] = sign * in[0][(size_t) i];
            }
            const auto out = render<float> (*plugin, in, block);
            // Gain relative to the input amplitude: a measured 0.5 from an input of 0.25 is about
            // +6.02 dB, and 0 dB means unchanged.
            const double db = 20.0
                * std::log10 (sineAmplitude (out[(size_t) probe.outputChannel], settle, length, hz, rate) / amp);
            EXPECT_NEAR (db, probe.db[(size_t) k], 0.05) << "output " << probe.outputChannel << " at " << hz << " Hz";
        }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, EqThroughBundle, ::testing::ValuesIn (eqfigures::cases()),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct BypassCase
{
    double rate;
    // Expected latency in samples at this rate, compared with what the plug-in reports and then
    // used to line up input and output.
    int latency;
    bool doublePrecision;
};

class BundleLatencyAndBypass : public ::testing::TestWithParam<BypassCase>
{};

// The host is told the latency, and bypassed audio comes out delayed by exactly that much,
// bit for bit, so switching bypass never moves the track.
TEST_P (BundleLatencyAndBypass, BypassIsTheInputDelayedByTheReportedLatency)
{
    const auto [rate, latency, dbl] = GetParam();
    const int block = 512;
    auto plugin = host::load (rate, block);
    ASSERT_NE (plugin, nullptr);
    plugin->setProcessingPrecision (dbl ? juce::AudioProcessor::doublePrecision
                                        : juce::AudioProcessor::singlePrecision);
    // With the equaliser boosting, processed audio differs from the input, so a bypass that did
    // nothing would not pass for a working one.
    setByText (*plugin, "LMF Gain", "6");
    plugin->prepareToPlay (rate, block);
    // The wait ends as soon as the latency matches. On a timeout it simply returns, and the check
    // below reports the value actually found.
    pumpUntil ([&] { return plugin->getLatencySamples() == latency; }, 2000);
    EXPECT_EQ (plugin->getLatencySamples(), latency);

    const int processed = 16 * block, bypassed = 16 * block;
    std::vector<std::vector<double>> in (2, std::vector<double> ((size_t) (processed + bypassed)));
    // The fixed seed keeps runs repeatable. The added noise breaks the tone's periodicity, so a
    // wrong delay cannot match by landing on a similar point of another cycle.
    juce::Random noise (11);
    for (auto& ch : in)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = 0.4 * std::sin (kTwoPi * 997.0 * (double) i / rate) + 0.05 * (noise.nextDouble() - 0.5);

    const auto part = [&in] (int from, int to) {
        std::vector<std::vector<double>> r (2);
        for (int ch = 0; ch < 2; ++ch)
            r[(size_t) ch].assign (in[(size_t) ch].begin() + from, in[(size_t) ch].begin() + to);
        return r;
    };
    const auto run = [&] (const std::vector<std::vector<double>>& x) {
        return dbl ? render<double> (*plugin, x, block) : render<float> (*plugin, x, block);
    };

    // This output is discarded: the run gets the chain playing, so that bypass is switched on in
    // mid-stream and not from a cold start.
    run (part (0, processed));
    setByText (*plugin, "Bypass", "On");
    const auto out = run (part (processed, processed + bypassed));

    // Exact from the first block after the 20 ms crossfade into bypass.
    const int settled = ((int) (0.02 * rate) / block + 1) * block;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = settled; i < bypassed; ++i)
        {
            // The bypassed part begins at input index processed, so its output i is matched with
            // the input latency samples earlier. With 8192 samples in front, the index cannot go
            // negative.
            const double x = in[(size_t) ch][(size_t) (processed + i - latency)];
            // A float render can hold no more than the input rounded to float, so the expected
            // value is rounded the same way before the exact comparison.
            const double expected = dbl ? x : (double) (float) x;
            if (out[(size_t) ch][(size_t) i] != expected)
            {
                // One report per channel is enough; a wrong delay would otherwise fail at
                // thousands of samples.
                ADD_FAILURE() << "channel " << ch << " differs at bypassed sample " << i;
                break;
            }
        }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, BundleLatencyAndBypass,
                          ::testing::Values (BypassCase { 44100.0, 32, false }, BypassCase { 44100.0, 32, true },
                                             BypassCase { 48000.0, 0, false }, BypassCase { 48000.0, 0, true },
                                             BypassCase { 88200.0, 32, false }, BypassCase { 96000.0, 0, true }));

//==============================================================================
// What a listener hears when bypass or polarity is switched during playback: no sample-to-
// sample step larger than the tone's own (untouched, or as the chain plays it), at any
// rate and block size; settled, bypass is the input delayed by the reported latency.
struct ToggleCase
{
    double rate;
    int block;
    const char* oversample;
};

class BundleToggles : public ::testing::TestWithParam<ToggleCase>
{};

TEST_P (BundleToggles, BypassAndPolarityAreCrossfaded)
{
    const auto [rate, block, oversample] = GetParam();
    auto plugin = host::load (rate, 1024);
    ASSERT_NE (plugin, nullptr);
    setByText (*plugin, "Oversample", oversample);
    // Prepared for 1024 samples, the largest block among the cases, although the renders may use
    // smaller ones such as 64 or 333.
    plugin->prepareToPlay (rate, 1024);
    letChangesLand (*plugin, block);
    // The condition is never true, so this just runs the message loop for its full time before the
    // latency is read.
    pumpUntil ([&] { return false; }, 100);
    const int latency = plugin->getLatencySamples();

    // 100.3 periods of the tone: the moves fall at ever other phases, near its peaks too, and
    // inside the host's blocks.
    const int segment = (int) std::lround (0.1003 * rate);
    // Moves add up, one before each segment. The empty first one leaves an unswitched stretch as
    // the reference; the sixth switches both parameters at once, the seventh leaves polarity on
    // while bypass goes off, and the last restores the start.
    const std::vector<std::vector<std::pair<const char*, const char*>>> moves {
        {},
        { { "Bypass", "On" } },
        { { "Bypass", "Off" } },
        { { "Polarity", "On" } },
        { { "Polarity", "Off" } },
        { { "Bypass", "On" }, { "Polarity", "On" } },
        { { "Bypass", "Off" } },
        { { "Polarity", "Off" } },
    };
    std::vector<std::vector<double>> in (2, std::vector<double> ((size_t) (segment * (int) moves.size())));
    for (auto& ch : in)
        for (size_t i = 0; i < ch.size(); ++i)
            ch[i] = 0.5 * std::sin (kTwoPi * 1000.0 * (double) i / rate);

    std::vector<std::vector<double>> out (2);
    for (size_t m = 0; m < moves.size(); ++m)
    {
        // Applied between two renders, so move m takes effect around output sample m * segment.
        // The input is cut from one unbroken sine, so the cuts themselves add no step.
        for (const auto& [name, text] : moves[m])
            setByText (*plugin, name, text);
        std::vector<std::vector<double>> part (2);
        for (int ch = 0; ch < 2; ++ch)
            part[(size_t) ch].assign (in[(size_t) ch].begin() + (long) m * segment,
                                      in[(size_t) ch].begin() + (long) (m + 1) * segment);
        const auto played = render<float> (*plugin, part, block);
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), played[(size_t) ch].begin(), played[(size_t) ch].end());
    }

    // The yardstick is the larger of the input's steps and those of the unswitched output, whose
    // first half is skipped as start-up. For the input at 44.1 kHz it is near 0.5 * 2 pi * 1000 /
    // 44100, about 0.071.
    const double own = std::max (lagmeasure::largestStep (in[0], 1, segment),
                                 lagmeasure::largestStep (out[0], segment / 2, segment));
    double worst = 0.0;
    std::cout << "[ steps ] " << rate << " Hz, blocks of " << block << ", " << oversample
              << ", largest step after each move in times the tone's own:";
    for (size_t m = 1; m < moves.size(); ++m)
    {
        double step = 0.0;
        // Starting one sample before the segment takes in the join with the previous one, where a
        // hard switch would jump.
        for (int ch = 0; ch < 2; ++ch)
            step = std::max (
                step, lagmeasure::largestStep (out[(size_t) ch], (int) m * segment - 1, (int) (m + 1) * segment));
        std::cout << (m > 1 ? "," : "") << " " << moves[m].front().first << " " << moves[m].front().second
                  << (moves[m].size() > 1 ? " (both)" : "") << " " << step / own;
        worst = std::max (worst, step);
    }
    std::cout << std::endl;
    // Leaves 5 % for the crossfade. An abrupt polarity flip at the tone's peak would step by 1.0,
    // about 14 times the tone's own step at 44.1 kHz.
    EXPECT_LE (worst, own * 1.05);

    // Second half of the segment where bypass alone is on, so the fade is over and polarity is
    // still untouched. The cast matches the rounding of the float render.
    for (int i = segment + segment / 2; i < 2 * segment; ++i)
        ASSERT_EQ (out[0][(size_t) i], (double) (float) in[0][(size_t) (i - latency)]) << "bypassed sample " << i;
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, BundleToggles,
                          ::testing::Values (ToggleCase { 44100.0, 64, "x1" }, ToggleCase { 44100.0, 1024, "x2" },
                                             ToggleCase { 48000.0, 480, "x1" }, ToggleCase { 48000.0, 1024, "x4" },
                                             ToggleCase { 96000.0, 333, "x1" }, ToggleCase { 96000.0, 64, "x2" }),
                          [] (const auto& info) {
    // GoogleTest takes only letters, digits and underscores in these names, so the rate is cut to
    // an integer to avoid a decimal point, giving names such as 44100_64_x1.
    return std::to_string ((int) info.param.rate) + "_" + std::to_string (info.param.block) + "_"
        + info.param.oversample;
});

//==============================================================================
// The latency the host is told is what it hears, oversampling included: measured from the
// audio (a low tone's phase and broadband noise's cross-correlation) within half a sample.
struct LatencyCase
{
    double rate;
    const char* oversample;
};

class BundleLatency : public ::testing::TestWithParam<LatencyCase>
{};

TEST_P (BundleLatency, IsWhatTheAudioLags)
{
    const auto [rate, oversample] = GetParam();
    const int block = 512;
    auto plugin = host::load (rate, block);
    ASSERT_NE (plugin, nullptr);
    setByText (*plugin, "Clipper Mode", "OFF");
    setByText (*plugin, "Oversample", oversample);
    plugin->prepareToPlay (rate, block);
    letChangesLand (*plugin, block);
    pumpUntil ([&] { return false; }, 100);
    const int latency = plugin->getLatencySamples();

    const int total = (int) (0.5 * rate), from = (int) (0.2 * rate);
    // The copies are taken before tone is filled, so all three start as silent buffers of the same
    // size.
    std::vector<std::vector<double>> tone (2, std::vector<double> ((size_t) total)), white = tone, pink = tone;
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            tone[(size_t) ch][(size_t) i] = 0.3 * std::sin (kTwoPi * 440.0 * i / rate);
            white[(size_t) ch][(size_t) i] = 0.2 * (random.nextDouble() - 0.5);
        }
    // Both channels carry the same pink noise, whereas the white noise above is drawn separately
    // for each channel.
    pink[0] = pink[1] = lagmeasure::pinkNoise (total, 0.1, 7, rate);
    // The phase of a 440 Hz tone repeats about every 100.2 samples at 44.1 kHz, so phase alone
    // cannot tell apart lags a whole period away; the reported latency is passed in alongside it.
    const double toneLag = lagmeasure::toneLag (tone[0], render<float> (*plugin, tone, block)[0], from, total, 440.0,
                                                rate, latency);
    const double whiteLag = lagmeasure::noiseLag (white[0], render<float> (*plugin, white, block)[0], from, total, 80);
    const double pinkLag = lagmeasure::noiseLag (pink[0], render<float> (*plugin, pink, block)[0], from, total, 80);
    // Printed before the checks, so the measured lags can be read on a pass as well as on a
    // failure.
    std::cout << "[ lag ] " << rate << " Hz " << oversample << ": reported " << latency << ", tone " << toneLag
              << ", white noise " << whiteLag << ", pink noise " << pinkLag << std::endl;
    // The reported latency is a whole number while the measured lag may be fractional; half a
    // sample means the report is the nearest integer.
    EXPECT_NEAR (toneLag, latency, 0.5);
    // At the higher rates most of white noise lies above what is heard, where the filters'
    // delay grows: there the programme-like noise stands for broadband material.
    if (rate < 50000.0)
        EXPECT_NEAR (whiteLag, latency, 0.5);
    EXPECT_NEAR (pinkLag, latency, 0.5);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, BundleLatency,
                          ::testing::Values (LatencyCase { 44100.0, "x1" }, LatencyCase { 44100.0, "x2" },
                                             LatencyCase { 44100.0, "x4" }, LatencyCase { 48000.0, "x1" },
                                             LatencyCase { 48000.0, "x2" }, LatencyCase { 48000.0, "x4" },
                                             LatencyCase { 88200.0, "x2" }, LatencyCase { 96000.0, "x4" }),
                          [] (const auto& info) {
    return std::to_string ((int) info.param.rate) + "_" + info.param.oversample;
});
