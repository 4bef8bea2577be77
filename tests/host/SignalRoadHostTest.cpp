#include "EqFigures.h"
#include "PluginHost.h"

#include <cmath>
#include <functional>
#include <thread>

namespace juce
{
// The message queue's dispatcher (juce_events, Linux run loop); not in JUCE's public headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kTwoPi = 6.283185307179586476925;

void setByText (juce::AudioPluginInstance& plugin, const char* name, const char* text)
{
    auto* p = host::findParameter (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->getValueForText (text));
}

// Parameter changes reach the plug-in with the next block and its equaliser on the plug-in's
// own message thread: play silence for a while so that everything has landed.
void letChangesLand (juce::AudioPluginInstance& plugin, int blockSize)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        silence.clear();
        plugin.processBlock (silence, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

// A plug-in reports a new latency by asking the host to restart the component, which the host
// does on its message thread: run that thread's queue until the condition holds (or ms pass).
bool pumpHostMessagesUntil (const std::function<bool()>& done, int ms = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

// Amplitude of a sine of known frequency in y[start, end), by least squares (with an offset).
double sineAmplitude (const std::vector<double>& y, int start, int end, double hz, double rate)
{
    const double w = kTwoPi * hz / rate;
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
    for (int i = start; i < end; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i), v = y[(size_t) i];
        ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1.0;
        ys += v * s, yc += v * c, y1 += v;
    }
    // Solve [ss sc s1; sc cc c1; s1 c1 n] [a b d] = [ys yc y1] by Cramer's rule.
    const auto det3 = [] (double a, double b, double c, double d, double e, double f, double g, double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    const double det = det3 (ss, sc, s1, sc, cc, c1, s1, c1, n);
    const double a = det3 (ys, sc, s1, yc, cc, c1, y1, c1, n) / det;
    const double b = det3 (ss, ys, s1, sc, yc, c1, s1, y1, n) / det;
    return std::hypot (a, b);
}

template <typename Sample>
std::vector<std::vector<double>> render (juce::AudioPluginInstance& plugin, const std::vector<std::vector<double>>& in,
                                         int blockSize)
{
    auto out = in;
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int total = (int) in[0].size();
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, (Sample) in[(size_t) ch][(size_t) (start + i)]);
        plugin.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (start + i)] = (double) view.getSample (ch, i);
    }
    return out;
}

class EqThroughBundle : public ::testing::TestWithParam<eqfigures::Case>
{};
} // namespace

namespace eqfigures
{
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
    setByText (*plugin, "Clipper Mode", "OFF");
    for (const auto& s : c.settings)
        setByText (*plugin, s.name, s.text);
    plugin->prepareToPlay (rate, block);
    letChangesLand (*plugin, block);

    const double amp = 0.25;
    const int settle = (int) (0.4 * rate), length = settle + (int) (0.2 * rate);
    for (const auto& probe : c.probes)
        for (int k = 0; k < eqfigures::kNumFreqs; ++k)
        {
            const double hz = eqfigures::kFreqs[(size_t) k];
            std::vector<std::vector<double>> in (2, std::vector<double> ((size_t) length));
            const double sign = probe.drive == eqfigures::Drive::opposite ? -1.0 : 1.0;
            for (int i = 0; i < length; ++i)
            {
                in[0][(size_t) i] = amp * std::sin (kTwoPi * hz * i / rate);
                in[1][(size_t) i] = sign * in[0][(size_t) i];
            }
            const auto out = render<float> (*plugin, in, block);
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
    setByText (*plugin, "LMF Gain", "6");
    plugin->prepareToPlay (rate, block);
    pumpHostMessagesUntil ([&] { return plugin->getLatencySamples() == latency; });
    EXPECT_EQ (plugin->getLatencySamples(), latency);

    const int processed = 16 * block, bypassed = 16 * block;
    std::vector<std::vector<double>> in (2, std::vector<double> ((size_t) (processed + bypassed)));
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

    run (part (0, processed));
    setByText (*plugin, "Bypass", "On");
    const auto out = run (part (processed, processed + bypassed));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < bypassed; ++i)
        {
            const double x = in[(size_t) ch][(size_t) (processed + i - latency)];
            const double expected = dbl ? x : (double) (float) x;
            if (out[(size_t) ch][(size_t) i] != expected)
            {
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
