#include "BenchCases.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <string>

// The whole processor in Standard mode with its default settings (clipper "Practical",
// drive 0, no neural stage) and all four equaliser bands active: stereo, block 512, in the
// host's 32-bit and 64-bit entries.

namespace
{
void setParam (korvid::ThalrenEQProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

template <typename Sample>
void benchStandard (double rate)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    korvid::ThalrenEQProcessor p;
    setParam (p, "mode", 0.0f);
    setParam (p, "lfGain", 4.0f);
    setParam (p, "lmfGain", -4.0f);
    setParam (p, "hmfGain", 6.0f);
    setParam (p, "hfGain", -2.0f);
    constexpr int block = 512;
    p.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                             : juce::AudioProcessor::singlePrecision);
    p.prepareToPlay (rate, block);

    // A fresh copy of the same music-like input every call, so the level never drifts.
    juce::AudioBuffer<Sample> source (2, block), buffer (2, block);
    juce::Random rng (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, (Sample) (0.3 * std::sin (0.05 * i + ch) + 0.05 * (rng.nextDouble() - 0.5)));
    juce::MidiBuffer midi;

    const std::string label = std::string ("processor Standard, 4 bands, ") + (rate == 44100.0 ? "44.1k" : "48k")
        + (std::is_same_v<Sample, double> ? " double" : " float");
    korvid::bench::runTimed (label, block, 2, rate, [&] {
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
    });
    p.releaseResources();
}
} // namespace

KORVID_BENCH (processorStandard)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        benchStandard<float> (rate);
        benchStandard<double> (rate);
    }
}

// The 64-bit pass-through of an all-neutral instance (EQ and clipper off, trims at 0 dB);
// in the 44.1 kHz family it still feeds the resampler pair.
KORVID_BENCH (processorNeutralDouble)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        korvid::ThalrenEQProcessor p;
        setParam (p, "eqOn", 0.0f);
        setParam (p, "clipper", 0.0f);
        constexpr int block = 512;
        p.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        p.prepareToPlay (rate, block);
        juce::AudioBuffer<double> buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.3 * std::sin (0.05 * i + ch));
        juce::MidiBuffer midi;
        korvid::bench::runTimed (std::string ("processor neutral pass-through ") + (rate == 44100.0 ? "44.1k" : "48k")
                                     + " double",
                                 block, 2, rate, [&] { p.processBlock (buffer, midi); });
        p.releaseResources();
    }
}
