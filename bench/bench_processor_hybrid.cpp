/*
 * Runs the complete processor on a stereo sine, once as timed cases across mode, tier,
 * oversampling and sample rate, and once as a fixed number of blocks for a profiler. Both routes
 * set the parameters first, then prepare the processor, feed it blocks through the same functor
 * and release it at the end.
 */
#include "BenchCases.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
void setParam (korvid::ThalrenEQProcessor& p, const char* id, float plain)
{
    // The id must exist in apvts, because the pointer is used unchecked.
    auto* param = p.apvts.getParameter (id);
    // The host-facing setter takes a normalised value, so the plain one is converted through the
    // parameter's own range.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void configure (korvid::ThalrenEQProcessor& p, int mode, int tier, int oversample)
{
    setParam (p, "mode", (float) mode);
    setParam (p, "hybridMode", mode > 0 ? 1.0f : 0.0f);
    setParam (p, "hybridTier", (float) tier);
    setParam (p, "oversample", (float) oversample);
    setParam (p, "drive", 60.0f);
    setParam (p, "lfGain", 4.0f);
    setParam (p, "lmfGain", -2.0f);
    setParam (p, "hmfGain", 2.0f);
    setParam (p, "hfGain", 6.0f);
}

constexpr int kBlock = 512;

// One stereo block of a sine into the processor.
struct Feeder
{
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    double phase = 0.0;

    void operator() (korvid::ThalrenEQProcessor& p)
    {
        // Refilled on each call because processBlock overwrites the buffer in place. The phase
        // carries on, so the second block starts at 512 * 0.05 = 25.6 radians without a jump.
        for (int i = 0; i < kBlock; ++i, phase += 0.05)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (phase));
        p.processBlock (buffer, midi);
    }
};

// The whole processor, stereo, block 512, with the analog stage as configured.
void benchProcessor (const std::string& label, double rate, int mode, int tier, int oversample)
{
    juce::ScopedJuceInitialiser_GUI juce;
    korvid::ThalrenEQProcessor p;
    configure (p, mode, tier, oversample);
    p.prepareToPlay (rate, kBlock);

    Feeder feed;
    // The callable also generates the sine, so that cost is inside the measured work.
    korvid::bench::runTimed (label, kBlock, 2, rate, [&] { feed (p); });
    p.releaseResources();
}
} // namespace

KORVID_BENCH (processorHybrid)
{
    static const char* const tiers[] { "Base", "Hi", "Ex" };
    benchProcessor ("processor Standard 48k", 48000.0, 0, 0, 0);
    benchProcessor ("processor Standard 44.1k (resampled)", 44100.0, 0, 0, 0);
    for (int tier = 0; tier < 3; ++tier)
        for (int os = 0; os < 3; ++os)
            benchProcessor (std::string ("processor Hybrid ") + tiers[tier] + " x" + std::to_string (1 << os) + " 48k",
                            48000.0, 1, tier, os);
    benchProcessor ("processor Hybrid Hi x1 44.1k (resampled)", 44100.0, 1, 1, 0);
}

// A fixed amount of work for instruction-count profiles (valgrind --tool=callgrind
// "--toggle-collect=korvid::ThalrenEQProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)"):
// KORVID_PROFILE="tier oversample rate blocks" (tier 0 Base, 1 Hi, 2 Ex; oversample 0, 1, 2 for x1,
// x2, x4; 100 blocks of 512 unless given).
KORVID_BENCH (processorProfile)
{
    int tier = 1, oversample = 2;
    int blocks = 100;
    double rate = 48000.0;
    // Fields that are not parsed keep their defaults: "2 1" selects tier 2 and oversample 1, still
    // at 48000 Hz for 100 blocks.
    if (const char* spec = std::getenv ("KORVID_PROFILE"))
        std::sscanf (spec, "%d %d %lf %d", &tier, &oversample, &rate, &blocks);

    juce::ScopedJuceInitialiser_GUI juce;
    korvid::ThalrenEQProcessor p;
    configure (p, 1, tier, oversample);
    p.prepareToPlay (rate, kBlock);
    Feeder feed;
    for (int i = 0; i < blocks; ++i)
        feed (p);
    p.releaseResources();
    std::printf ("processorProfile: tier %d, oversample %d, %g Hz: %d blocks of %d\n", tier, oversample, rate, blocks,
                 kBlock);
}
