#include "BenchCases.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// What a block that carries equaliser automation costs the audio thread: the whole processor in
// Standard mode with four active bands, 64-sample blocks at 48 kHz, processed on a thread that
// is not the message thread, as a host's audio thread. Every other block brings new gains for
// all four bands, written the way JUCE's VST3 client applies a block's automation (the
// reactions, then the designs at the start of the block); the blocks between bring none. Each
// block is timed on its own, and each changing block is set against the quiet block after it.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kPairs = 20000;

void setParam (korvid::ThalrenEQProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

double percentile (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::lround (q * (double) (v.size() - 1))];
}

void printRow (const char* label, const std::vector<double>& us)
{
    std::printf ("  %-30s median %6.2f us   p5 %6.2f   p95 %6.2f   p99 %7.2f   max %8.2f\n", label,
                 percentile (us, 0.5), percentile (us, 0.05), percentile (us, 0.95), percentile (us, 0.99),
                 *std::max_element (us.begin(), us.end()));
}
} // namespace

KORVID_BENCH (eqAutomationBlock)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime; // the message thread is this one
    korvid::ThalrenEQProcessor p;
    const char* bands[4] { "lfGain", "lmfGain", "hmfGain", "hfGain" };
    // Two settings on the gain detents, so that each write changes the band.
    const float gains[2][4] { { 4.0f, -4.0f, 6.0f, -2.0f }, { 6.0f, -6.0f, 9.0f, -4.0f } };
    for (int b = 0; b < 4; ++b)
        setParam (p, bands[b], gains[0][b]);
    p.prepareToPlay (kRate, kBlock);

    std::vector<double> quiet, changing, extra;
    quiet.reserve (kPairs);
    changing.reserve (kPairs);
    extra.reserve (kPairs);
    std::thread audio ([&] {
        juce::AudioBuffer<float> source (2, kBlock), buffer (2, kBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                source.setSample (ch, i, (float) (0.3 * std::sin (0.05 * i + ch)));
        juce::MidiBuffer midi;
        using Clock = std::chrono::steady_clock;
        const auto microseconds = [] (Clock::duration d) {
            return std::chrono::duration<double, std::micro> (d).count();
        };
        for (int pair = -500; pair < kPairs; ++pair) // the first 500 pairs warm up
        {
            buffer.makeCopyOf (source, true);
            const auto t0 = Clock::now();
            for (int b = 0; b < 4; ++b)
                setParam (p, bands[b], gains[(pair & 1) == 0 ? 1 : 0][b]);
            p.processBlock (buffer, midi);
            const auto t1 = Clock::now();
            buffer.makeCopyOf (source, true);
            const auto t2 = Clock::now();
            p.processBlock (buffer, midi);
            const auto t3 = Clock::now();
            if (pair < 0)
                continue;
            changing.push_back (microseconds (t1 - t0));
            quiet.push_back (microseconds (t3 - t2));
            extra.push_back (changing.back() - quiet.back());
        }
    });
    audio.join();

    const double budget = 1.0e6 * kBlock / kRate;
    std::printf ("Equaliser automation, processor Standard, %d-sample blocks at 48k (budget %.1f us), %d blocks "
                 "each:\n",
                 kBlock, budget, kPairs);
    printRow ("no band changed", quiet);
    printRow ("all four bands changed", changing);
    printRow ("cost of the change (paired)", extra);
    std::printf ("  the change costs %.2f %% of the block's budget (median; p95 %.2f %%)\n",
                 100.0 * percentile (extra, 0.5) / budget, 100.0 * percentile (extra, 0.95) / budget);
    std::fflush (stdout);
    p.releaseResources();
}
