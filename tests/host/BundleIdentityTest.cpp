/*
 * Pins down what a host sees of the plug-in bundle, so that a change to its public identity fails
 * a test. The first test compares the bundle's description with fixed strings and channel counts;
 * the other two each load their own instance and stop at once if that fails. One of them probes
 * bus layouts and processing capabilities, the other walks the live parameter list in step with
 * the expected table. The tests share only that constant table, so they can run in any order.
 */
#include "PluginHost.h"

#include <array>

namespace
{
// Names and defaults as a host sees them, in host order.
struct Expected
{
    // Plain form of the identifier; the host reports a hashed one, so this goes through
    // host::vst3IdFor before it is compared.
    const char* id;
    const char* name;
    // Compared as exact text, including case, decimals and unit: "OFF" does not match "Off", nor
    // "0 dB" "0.00 dB".
    const char* defaultText;
};

// Row position is part of the expectation: row 0 must be the host's parameter 0. When adding a
// parameter, raise the 52 as well; a size larger than the number of rows would leave null pointers
// at the end.
const std::array<Expected, 52> kExpected { {
    { "bypass", "Bypass", "Off" },
    { "polarity", "Polarity", "Off" },
    { "presetAB", "Preset A/B", "Off" },
    { "stepGain", "Step Gain", "On" },
    { "stepFreq", "Step Freq", "On" },
    { "styleA", "Style", "Style B" },
    { "eqOn", "EQ In", "On" },
    { "fltr", "FLTR", "Off" },
    { "lfStep", "LF Freq", "50.0 Hz" },
    { "lfGain", "LF Gain", "0.00 dB" },
    { "lfShelf", "LF Shelf", "On" },
    { "lmfFreq", "LMF Freq", "180 Hz" },
    { "lmfGain", "LMF Gain", "0.00 dB" },
    { "hmfFreq", "HMF Freq", "3000 Hz" },
    { "hmfGain", "HMF Gain", "0.00 dB" },
    { "hfStep", "HF Freq", "7000 Hz" },
    { "hfGain", "HF Gain", "0.00 dB" },
    { "hfShelf", "HF Shelf", "On" },
    { "inputTrim", "Input Trim", "0.00 dB" },
    { "outputTrim", "Output Trim", "0.00 dB" },
    { "unityGain", "Unity Gain", "Off" },
    { "unityToClip", "Unity To Clip", "Off" },
    { "refCal", "Ref Cal", "Off" },
    { "contQ", "Continuous Q", "Off" },
    { "lmfQ", "LMF Q", "0.55" },
    { "hmfQ", "HMF Q", "0.55" },
    { "clipper", "Clipper Mode", "Practical" },
    { "clipperDrive", "Clipper Drive", "0.00 dB" },
    { "lecfFreq", "LECF", "0.00" },
    { "oversample", "Oversample", "x1" },
    { "hybridMode", "Hybrid", "OFF" },
    { "hybridTier", "Hybrid Model", "Base" },
    { "drive", "Drive", "OFF" },
    { "analogExpansion", "Analog Expansion", "OFF" },
    { "stereoLink", "Stereo Link", "On" },
    { "msStereoMode", "M/S Stereo Mode", "On" },
    { "lfStepB", "LF Freq (R)", "50.0 Hz" },
    { "lfGainB", "LF Gain (R)", "0.00 dB" },
    { "lfShelfB", "LF Shelf (R)", "On" },
    { "lmfFreqB", "LMF Freq (R)", "180 Hz" },
    { "lmfGainB", "LMF Gain (R)", "0.00 dB" },
    { "lmfQB", "LMF Q (R)", "0.55" },
    { "hmfFreqB", "HMF Freq (R)", "3000 Hz" },
    { "hmfGainB", "HMF Gain (R)", "0.00 dB" },
    { "hmfQB", "HMF Q (R)", "0.55" },
    { "hfStepB", "HF Freq (R)", "7000 Hz" },
    { "hfGainB", "HF Gain (R)", "0.00 dB" },
    { "hfShelfB", "HF Shelf (R)", "On" },
    { "eqOnB", "EQ In (R)", "On" },
    { "v10Mode", "v1.0 Mode", "Off" },
    { "gpuProcessing", "GPU", "Off" },
    { "mode", "Mode", "Standard" },
} };
} // namespace

TEST (BundleIdentity, DescribesTheProduct)
{
    const auto d = host::describeBundle();
    EXPECT_EQ (d.name, "Korvid Thalren Analog");
    EXPECT_EQ (d.manufacturerName, "Pellam Audio");
    EXPECT_EQ (d.version, "1.3.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Fx|EQ");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (BundleIdentity, AcceptsMonoAndStereoOfEqualWidthOnly)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    // Builds a layout with exactly one input bus and one output bus, so each check below varies
    // only the channel sets.
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // Equal widths alone are not enough: 5.1 in and out match each other and must still be
    // refused.
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    // Validators refuse a program without a name.
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_FALSE (plugin->getProgramName (i).isEmpty()) << i;
}

TEST (BundleIdentity, ExposesTheParametersInOrderWithHashedIds)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // Has to stop the test on a mismatch, because the loop below uses the plug-in's parameter
    // count to index the table.
    ASSERT_EQ (params.size(), (int) kExpected.size());

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = kExpected[(size_t) i];
        auto* p = params[i];
        EXPECT_EQ (p->getName (200), e.name) << i;
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), host::vst3IdFor (e.id)) << e.id;
        // getText takes a normalised value, which getDefaultValue returns, so this checks the
        // default and its formatting together.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), e.defaultText) << e.id;
        // A freshly loaded instance must already stand at its defaults; the tolerance allows for
        // float rounding.
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6f) << e.id;
    }

    // Looks the parameter up by its bypass role rather than by index, which the loop above does
    // not cover.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}
