#include "BenchCases.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
void setParam (korvid::ThalrenEQProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// The whole processor, stereo, block 512, with the analog stage as configured.
void benchProcessor (const std::string& label, double rate, int mode, int tier, int oversample)
{
    juce::ScopedJuceInitialiser_GUI juce;
    korvid::ThalrenEQProcessor p;
    setParam (p, "mode", (float) mode);
    setParam (p, "hybridMode", mode > 0 ? 1.0f : 0.0f);
    setParam (p, "hybridTier", (float) tier);
    setParam (p, "oversample", (float) oversample);
    setParam (p, "drive", 60.0f);
    setParam (p, "lfGain", 4.0f);
    setParam (p, "lmfGain", -2.0f);
    setParam (p, "hmfGain", 2.0f);
    setParam (p, "hfGain", 6.0f);
    constexpr int block = 512;
    p.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    korvid::bench::runTimed (label, block, 2, rate, [&] {
        for (int i = 0; i < block; ++i, phase += 0.05)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (phase));
        p.processBlock (buffer, midi);
    });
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
