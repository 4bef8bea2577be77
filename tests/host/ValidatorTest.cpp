/*
 * Runs loaded plug-in instances through host-like use: parameter writes from a second thread
 * during processing, repeated preparing at changing rates and block sizes, and a long run of
 * silence. Each test loads its own instance and processes stereo buffers in place, then judges the
 * output by whether it is finite or by its peak. The noise comes from generators with fixed seeds,
 * so the input repeats from run to run.
 */
#include "PluginHost.h"

#include <random>
#include <thread>

// Checks in the spirit of a plug-in validator: what a demanding host may do to an instance.

namespace
{
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

void fillNoise (juce::AudioBuffer<float>& b, std::mt19937& rng, float level)
{
    std::uniform_real_distribution<float> d (-level, level);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, d (rng));
}
} // namespace

TEST (Validator, RandomAutomationFromAnotherThreadWhileProcessing)
{
    auto plugin = host::load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread automation ([&] {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto& params = plugin->getParameters();
        while (! stop.load())
        {
            auto* p = params[(int) (rng() % (unsigned) params.size())];
            // Bypass is never written here; the skip also passes over the sleep, so another
            // parameter is drawn at once.
            if (p == plugin->getBypassParameter())
                continue;
            p->setValueNotifyingHost (unit (rng));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::mt19937 rng (3);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int block = 0; block < 400; ++block)
    {
        fillNoise (buffer, rng, 0.5f);
        plugin->processBlock (buffer, midi);
        finite = finite && allFinite (buffer);
        // Saves at blocks 0, 50, ... 350, between two blocks on this thread but possibly during a
        // write from the other one.
        if (block % 50 == 0)
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            // Not an ASSERT: that would return with the thread still joinable, and its destructor
            // would then end the whole process.
            EXPECT_GT (state.getSize(), 0u);
        }
    }
    // The thread uses the plug-in and the flag by reference, so it has to be joined before either
    // goes away.
    stop = true;
    automation.join();
    plugin->releaseResources();
    EXPECT_TRUE (finite);
}

TEST (Validator, ReprepareWithChangingRatesAndBlockSizes)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 rng (11);
    juce::MidiBuffer midi;
    const double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 22050.0, 32000.0 };
    const int blocks[] { 1, 16, 64, 333, 512, 1024, 2048 };
    for (int round = 0; round < 12; ++round)
    {
        // The lists have 8 and 7 entries, so wrapping shifts the pairs: round 7 runs 32000 Hz with
        // 1 sample, round 8 44100 Hz with 16.
        const double rate = rates[(size_t) round % std::size (rates)];
        const int block = blocks[(size_t) round % std::size (blocks)];
        plugin->prepareToPlay (rate, block);
        // Hosts may send blocks shorter than announced (longer ones break VST3's contract and
        // JUCE's own hosting buffers; the processor's chunking is tested directly).
        for (const int n : { block, juce::jmax (1, block / 3), 1 })
        {
            juce::AudioBuffer<float> buffer (2, n);
            fillNoise (buffer, rng, 1.0f);
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer)) << rate << " / " << n;
        }
        plugin->releaseResources();
    }
}

TEST (Validator, SilenceInStaysQuietAfterSettling)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 100; ++block)
    {
        // The last block's output is still in the buffer and would otherwise be fed back in as
        // input.
        buffer.clear();
        plugin->processBlock (buffer, midi);
        // Blocks 0 to 10 (5632 samples, about 117 ms) may still settle and are not measured.
        if (block > 10)
            peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_LT (peak, 1e-6f);
}
