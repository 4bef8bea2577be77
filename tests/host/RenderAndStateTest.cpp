/*
 * Drives the loaded plug-in as a host would, checking that its audio stays finite and that its
 * settings survive a save. The render test runs one instance twice, in float and then in double,
 * so each pass sets its precision, prepares, processes and releases before the next begins. The
 * state test edits one instance by text, moves its saved chunk into a second and compares the two.
 */
#include "PluginHost.h"

#include <cmath>

namespace
{
template <typename Sample>
bool renderSine (juce::AudioPluginInstance& plugin, double rate, int blockSize, int totalSamples)
{
    // JUCE wants the precision chosen before prepareToPlay, and it must match the sample type of
    // the buffer handed to processBlock.
    plugin.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
    plugin.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    double phase = 0.0;
    // Whole blocks are run, so the count rounds up: 2205 samples in blocks of 17 take 130 blocks,
    // or 2210 samples.
    for (int done = 0; done < totalSamples; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / rate)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (Sample) (0.5 * std::sin (phase)));
        // The output replaces the input in the same buffer, so the sine is written afresh for each
        // block while its phase runs on.
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite ((double) buffer.getSample (ch, i));
    }
    plugin.releaseResources();
    return finite;
}

// Host-side normalised value of the parameter whose text the plug-in shows for it.
void setByText (juce::AudioProcessorParameter& p, const juce::String& text)
{
    p.setValueNotifyingHost (p.getValueForText (text));
}
} // namespace

class RenderAtRateAndBlock : public ::testing::TestWithParam<std::tuple<double, int>>
{};

TEST_P (RenderAtRateAndBlock, FloatAndDoubleStayFinite)
{
    const auto [rate, block] = GetParam();
    auto plugin = host::load (rate, block);
    ASSERT_NE (plugin, nullptr);
    if (auto* gain = host::findParameter (*plugin, "LMF Gain"))
        setByText (*gain, "6");
    // 50 ms, but at least three blocks: at 48 kHz a block of 4096 gives 12288 samples rather than
    // 2400.
    const int total = juce::jmax (block * 3, (int) (rate * 0.05));
    EXPECT_TRUE (renderSine<float> (*plugin, rate, block, total));
    EXPECT_TRUE (renderSine<double> (*plugin, rate, block, total));
}

INSTANTIATE_TEST_SUITE_P (Host, RenderAtRateAndBlock,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 17, 512, 4096)));

TEST (HostState, RoundTripsIntoAFreshInstance)
{
    auto first = host::load();
    ASSERT_NE (first, nullptr);
    const std::pair<const char*, const char*> edits[] {
        { "LMF Gain", "-4" }, { "HF Freq", "12500" },    { "Input Trim", "3.25" }, { "Style", "Style A" },
        { "Drive", "42.5" },  { "LF Shelf (R)", "Off" }, { "Oversample", "x4" },   { "Stereo Link", "Off" },
    };
    for (const auto& [name, text] : edits)
    {
        auto* p = host::findParameter (*first, name);
        ASSERT_NE (p, nullptr) << name;
        setByText (*p, text);
    }

    juce::MemoryBlock chunk;
    first->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);

    auto second = host::load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (chunk.getData(), (int) chunk.getSize());

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ (b[i]->getValue(), a[i]->getValue()) << a[i]->getName (100);

    // Two instances left at their defaults would also agree in the loop above; these texts show
    // that the edits themselves arrived.
    EXPECT_EQ (host::findParameter (*second, "LMF Gain")->getCurrentValueAsText(), "-4.00 dB");
    EXPECT_EQ (host::findParameter (*second, "Style")->getCurrentValueAsText(), "Style A");
}
