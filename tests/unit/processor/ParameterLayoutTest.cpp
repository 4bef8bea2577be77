/*
 * Pins down the contract that the processor's parameters offer to hosts and saved state: order,
 * ids, defaults, value mapping, displayed text, and the handling of bad input. A host position
 * from 0 to 1 goes through a parameter's range to a plain value, then to text, and the tests check
 * that path in both directions. The stepped ranges also depend on two snap flags held by the
 * processor, so tests that convert through them set the flags first. The remaining tests cover
 * aligning those flags with restored state, bus layouts, and the response curve given to the host.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/PluginProcessorParams.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

using namespace korvid;

namespace
{
// GoogleTest builds a new fixture for each test, so snap flags and parameter values changed in one
// test do not reach the next.
struct ProcessorFixture : ::testing::Test
{
    ThalrenEQProcessor processor;

    // Pass only ids that exist: a failed EXPECT_NE is reported but does not stop the function, and
    // the pointer is dereferenced next.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // The ranges read these flags at the moment of conversion, so one parameter object can give
    // 123 Hz and then 100 Hz for the same position once the flag changes.
    void setSnap (bool freq, bool gain)
    {
        processor.stepFreqSnap = freq;
        processor.stepGainSnap = gain;
    }
};

// One row of the value table: with snap set as given, the normalised position must convert to
// plain, and plain must display as text.
struct ValueCase
{
    const char* id;
    bool snap;
    float normalised;
    float plain;
    const char* text;
};
} // namespace

TEST_F (ProcessorFixture, LayoutHasTheFiftyTwoParametersInHostOrder)
{
    const auto& params = processor.getParameters();
    // Fatal on purpose, since the loop below indexes params up to kNumParameters.
    ASSERT_EQ (params.size(), kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
    {
        // getParameters returns base-class pointers, and the id and version hint are only
        // reachable through this derived type.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), kParameterIds[(size_t) i]) << i;
        // JUCE uses the version hint when it orders Audio Unit parameters, so changing one can
        // alter the order a host sees.
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
    // Ids ending in B belong to the second channel, which is shown to the user as (R).
    EXPECT_EQ (param ("lmfQB").getName (100), "LMF Q (R)");
    EXPECT_EQ (param ("hfShelfB").getName (100), "HF Shelf (R)");
    // Compares addresses: the host's bypass control has to be the very object in the parameter
    // tree, not a second parameter with the same meaning.
    EXPECT_EQ (processor.getBypassParameter(), &param ("bypass"));
}

// Hosts address parameters by position: the order is a promise to every saved project.
TEST (ParameterTable, HostOrderIdsAndLookupStayFixed)
{
    // clang-format off
    const char* const hostOrder[] {
        "bypass", "polarity", "presetAB", "stepGain", "stepFreq", "styleA", "eqOn", "fltr", "lfStep",
        "lfGain", "lfShelf", "lmfFreq", "lmfGain", "hmfFreq", "hmfGain", "hfStep", "hfGain", "hfShelf",
        "inputTrim", "outputTrim", "unityGain", "unityToClip", "refCal", "contQ", "lmfQ", "hmfQ", "clipper",
        "clipperDrive", "lecfFreq", "oversample", "hybridMode", "hybridTier", "drive", "analogExpansion",
        "stereoLink", "msStereoMode", "lfStepB", "lfGainB", "lfShelfB", "lmfFreqB", "lmfGainB", "lmfQB",
        "hmfFreqB", "hmfGainB", "hmfQB", "hfStepB", "hfGainB", "hfShelfB", "eqOnB", "v10Mode",
        "gpuProcessing", "mode"
    };
    // clang-format on
    ASSERT_EQ (std::size (hostOrder), (size_t) kNumParameters);
    // The Param enumerators double as indices into kParameterIds, so inserting an id in the table
    // without the matching enumerator breaks the lookup for those after it.
    for (int i = 0; i < kNumParameters; ++i)
    {
        EXPECT_STREQ (kParameterIds[(size_t) i], hostOrder[i]) << i;
        EXPECT_EQ (paramFromId (hostOrder[i]), (Param) i) << hostOrder[i];
    }
    // An unknown id returns Param::count, one past the last valid index, so callers must check for
    // it before indexing. Near matches do not count: lfGainC differs from lfGainB by one letter.
    EXPECT_EQ (paramFromId ("lfGainC"), Param::count);
    EXPECT_EQ (paramFromId (""), Param::count);

    // Only the audio thread reads these four; the processor listens to all the others. Compared
    // as text: the two tables may point at different copies of the same literal (translation
    // units keep their own under AddressSanitizer).
    const juce::StringArray heard (processorListenerParamIds.data(), (int) processorListenerParamIds.size());
    // Filled in host order, so the expected list must follow that order too.
    juce::StringArray unheard;
    for (int i = 0; i < kNumParameters; ++i)
        if (! heard.contains (kParameterIds[(size_t) i]))
            unheard.add (kParameterIds[(size_t) i]);
    EXPECT_EQ (unheard, juce::StringArray ({ "bypass", "polarity", "lecfFreq", "drive" }));
}

TEST_F (ProcessorFixture, DefaultsAndMetaFlags)
{
    const std::pair<const char*, float> defaults[] {
        { "bypass", 0 },       { "stepGain", 1 },   { "stepFreq", 1 },  { "eqOn", 1 },       { "lfStep", 50 },
        { "lmfFreq", 180 },    { "hmfFreq", 3000 }, { "hfStep", 7000 }, { "lfShelf", 1 },    { "hfShelf", 1 },
        { "lmfQ", 0.55f },     { "hmfQB", 0.55f },  { "clipper", 1 },   { "oversample", 0 }, { "stereoLink", 1 },
        { "msStereoMode", 1 }, { "eqOnB", 1 },      { "mode", 0 },      { "lfStepB", 50 },   { "gpuProcessing", 0 },
    };
    // The raw value is the plain one, not the 0 to 1 position, which is why the table holds 180
    // for lmfFreq.
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (processor.apvts.getRawParameterValue (id)->load(), value, 1e-6f) << id;

    for (const auto* id : kParameterIds)
    {
        // The meta flag tells a host that moving this parameter may change others. It must be set
        // on exactly these three.
        const bool meta = juce::String (id) == "inputTrim" || juce::String (id) == "unityToClip"
            || juce::String (id) == "contQ";
        EXPECT_EQ (param (id).isMetaParameter(), meta) << id;
    }
}

TEST_F (ProcessorFixture, SteppedRangesAndValueTexts)
{
    // The seven lfStep frequencies sit at sixths of the travel, so 0.55 is 3.3 steps along: free
    // it gives 123 Hz, snapped it falls back to step 3, 100 Hz. Gains sit at tenths, so 0.35 is
    // halfway between steps 3 and 4: -3 dB free, -4 dB snapped. For drive, 0.01 still shows as a
    // percentage while zero reads OFF.
    const ValueCase cases[] {
        { "lfStep", false, 0.5f, 100.0f, "100 Hz" },    { "lfStep", true, 0.5f, 100.0f, "100 Hz" },
        { "lfStep", false, 0.55f, 123.0f, "123 Hz" },   { "lfStep", true, 0.55f, 100.0f, "100 Hz" },
        { "lfStep", false, 1.0f, 400.0f, "400 Hz" },    { "lfStep", false, 0.0f, 30.0f, "30.0 Hz" },
        { "lfStep", false, 0.2f, 41.8f, "41.8 Hz" },    { "hfStepB", true, 1.0f, 20000.0f, "20000 Hz" },
        { "lmfGain", false, 0.35f, -3.0f, "-3.00 dB" }, { "lmfGain", true, 0.35f, -4.0f, "-4.00 dB" },
        { "lmfGain", true, 0.5f, 0.0f, "0.00 dB" },     { "lfGainB", false, 1.0f, 12.0f, "12.00 dB" },
        { "lmfQ", false, 1.0f, 1.3f, "1.3" },           { "inputTrim", false, 0.5f, 0.0f, "0.00 dB" },
        { "lecfFreq", false, 0.425f, 4.25f, "4.25" },   { "drive", false, 0.0f, 0.0f, "OFF" },
        { "drive", false, 0.0001f, 0.01f, "0.01 %" },   { "analogExpansion", false, 0.123f, 12.3f, "12.30 %" },
    };

    for (const auto& c : cases)
    {
        setSnap (c.snap, c.snap);
        auto& p = param (c.id);
        const float plain = p.convertFrom0to1 (c.normalised);
        EXPECT_NEAR (plain, c.plain, 1e-4f) << c.id << " @ " << c.normalised << " snap " << c.snap;
        // The text is made from the plain value mapped back to a position, so an error in either
        // direction of the range shows up here.
        EXPECT_EQ (p.getText (p.convertTo0to1 (plain), 100), c.text) << c.id << " @ " << c.normalised;
    }
}

TEST_F (ProcessorFixture, StepValuesMapToExactPositions)
{
    setSnap (false, false);
    auto& lf = param ("lfStep");
    // Steps are evenly spaced in position whatever the gaps in hertz: 50 Hz is step 2 of 0 to 6,
    // hence 1/3.
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (lf.convertTo0to1 (CookbookEQ::LF_HZ[i]), (float) i / 6.0f) << i;
    EXPECT_FLOAT_EQ (lf.convertTo0to1 (50.0f), 1.0f / 3.0f);

    auto& gain = param ("hmfGain");
    for (int i = 0; i < kNumEqGainDetents; ++i)
        EXPECT_NEAR (gain.convertTo0to1 (kEqGainDetents[i]), (float) i / 10.0f, 1e-6f) << i;
    // A value between steps is interpolated: -3 dB lies midway between the steps at 0.3 and 0.4.
    EXPECT_NEAR (gain.convertTo0to1 (-3.0f), 0.35f, 1e-6f);
}

TEST_F (ProcessorFixture, DoubleRangesMatchTheParameters)
{
    // The ranges below are given the address of this flag, so it has to outlive them.
    std::atomic<bool> snap { false };
    double lf[7];
    for (int i = 0; i < 7; ++i)
        lf[i] = CookbookEQ::LF_HZ[i];
    const auto knob = makeStepFreqRange<double> (lf, 7, &snap);
    const auto gainKnob = makeStepGainRange<double> (kEqGainDetents, kNumEqGainDetents, &snap);
    setSnap (false, false);
    // A step of 1/16 is exact in binary, so the loop lands on 1.0 and tests the top end as well.
    for (double p = 0.0; p <= 1.0; p += 0.0625)
    {
        // The wide tolerance leaves room for the parameter rounding to whole hertz, which can move
        // a value by up to 0.5.
        EXPECT_NEAR (knob.convertFrom0to1 (p), param ("lfStep").convertFrom0to1 ((float) p), 0.51) << p;
        EXPECT_NEAR (gainKnob.convertFrom0to1 (p), param ("lfGain").convertFrom0to1 ((float) p), 1e-4) << p;
    }
}

// "Off" is matched whatever its case or surrounding spaces, and a unit may follow with or without
// a space. Text without a number also gives 0, so the result cannot tell it from "Off".
TEST (ParameterText, ParsesNumbersUnitsAndOff)
{
    // clang-format off
    const std::pair<const char*, float> cases[] {
        { "Off", 0.0f },   { " OFF ", 0.0f }, { "12 dB", 12.0f }, { "-3.5dB", -3.5f },
        { "no number", 0.0f }, { "", 0.0f }, { "  7000 Hz", 7000.0f }, { "0.55", 0.55f },
    };
    // clang-format on
    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ (parseParamText (text), value) << text;
}

TEST (ParameterText, FormatsQWithoutTrailingZeros)
{
    EXPECT_EQ (formatParamValue (0.55f, {}, true), "0.55");
    EXPECT_EQ (formatParamValue (1.3f, {}, true), "1.3");
    EXPECT_EQ (formatParamValue (1.0f, {}, true), "1");
    // With the last argument false, the number of decimals falls as the value grows: 5.25 keeps
    // two, 50.0 keeps one.
    EXPECT_EQ (formatParamValue (5.25f, "Hz", false), "5.25 Hz");
    EXPECT_EQ (formatParamValue (50.0f, "Hz", false), "50.0 Hz");
}

// Text or values that are not numbers must never move a parameter.
TEST_F (ProcessorFixture, NonFiniteInputKeepsThePreviousValue)
{
    setSnap (false, false);
    for (const char* id : { "lfStep", "lmfGain", "inputTrim", "lmfQ", "drive", "hfStepB" })
    {
        auto& p = param (id);
        p.setValueNotifyingHost (0.37f);
        // Read back instead of assuming 0.37, because a range may round what it stores.
        const float before = p.getValue();

        // The last two are well-formed numbers that overflow to infinity, so checking for the
        // words alone would not catch them.
        for (const char* junk : { "nan", "inf", "-inf", "1e999", "-1e999" })
        {
            // This only converts and sets nothing. Returning the current position means that a
            // host which then writes the result leaves the parameter where it was.
            const float fromText = p.getValueForText (junk);
            EXPECT_TRUE (std::isfinite (fromText)) << id << " " << junk;
            EXPECT_NEAR (fromText, before, 1e-6f) << id << " " << junk;
        }

        p.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_NEAR (p.getValue(), before, 1e-6f) << id;
        // Infinity is held to a looser rule than NaN: the stored value must be finite, but it need
        // not equal the previous one.
        p.setValueNotifyingHost (std::numeric_limits<float>::infinity());
        EXPECT_TRUE (std::isfinite (processor.apvts.getRawParameterValue (id)->load())) << id;
    }
}

TEST (StepSnapAlignment, FollowsTheIncomingState)
{
    std::atomic<bool> freq { false }, gain { false };
    juce::ValueTree state ("Parameters");
    alignStepSnapToTree (state, freq, gain);
    EXPECT_FALSE (freq.load());
    EXPECT_FALSE (gain.load());

    state.appendChild (juce::ValueTree ("PARAM", { { "id", "stepFreq" } }), nullptr);
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "stepGain" }, { "value", 0.0 } }), nullptr);
    // Set beforehand so that the false expected below proves the stored 0.0 was applied.
    gain = true;
    alignStepSnapToTree (state, freq, gain);
    EXPECT_TRUE (freq.load()); // child without a value counts as on
    EXPECT_FALSE (gain.load());

    // Child 1 is stepGain, the second one appended. A value that is not a number must not switch
    // snapping on.
    state.getChild (1).setProperty ("value", "nan", nullptr);
    alignStepSnapToTree (state, freq, gain);
    EXPECT_FALSE (gain.load());
}

TEST_F (ProcessorFixture, BusLayoutsOfEqualMonoOrStereoWidth)
{
    using Set = juce::AudioChannelSet;
    // Describes one input and one output bus, because JUCE compares the bus counts before it asks
    // the processor about the channel sets.
    const auto supported = [this] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return processor.checkBusesLayoutSupported (l);
    };
    EXPECT_TRUE (supported (Set::stereo(), Set::stereo()));
    EXPECT_TRUE (supported (Set::mono(), Set::mono()));
    EXPECT_FALSE (supported (Set::stereo(), Set::mono()));
    EXPECT_FALSE (supported (Set::stereo(), Set::disabled()));
    // Equal widths are not enough: four channels match on both sides but exceed stereo.
    EXPECT_FALSE (supported (Set::quadraphonic(), Set::quadraphonic()));
    EXPECT_EQ (processor.getProgramName (0), "Factory Presets");
}

TEST_F (ProcessorFixture, ResponseCurveOnlyForTheEqualiserType)
{
    EXPECT_FALSE (processor.getResponseCurve (juce::AudioProcessor::CurveData::Type::Dynamics).curve);
    const auto eq = processor.getResponseCurve (juce::AudioProcessor::CurveData::Type::EQ);
    // Fatal because calling an empty std::function on the next line would throw.
    ASSERT_TRUE (eq.curve);
    EXPECT_NEAR (eq.curve (1000.0f), 0.0f, 1e-3f);
    EXPECT_EQ (eq.xRange.getStart(), 20.0f);
    EXPECT_EQ (eq.yRange.getEnd(), 18.0f);
}

// Every on/off parameter keeps what a host writes, within 0..1, and reads it as on above one
// half; the parameter tree holds the same value, so the audio side reads the same meaning.
TEST_F (ProcessorFixture, OnOffParametersKeepWhatIsWrittenAndAreOnAboveOneHalf)
{
    int onOff = 0;
    for (auto* p : processor.getParameters())
    {
        // Skipped parameters go unnoticed here, so the total after the loop catches one that stops
        // reporting itself as boolean.
        if (! p->isBoolean())
            continue;
        ++onOff;
        auto& param = *dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& id = param.paramID;
        // Each row is the value written, the value kept, and the text. 0.7 stays 0.7 instead of
        // jumping to 1, exactly 0.5 is still Off, and 1.5 and -0.2 are clamped to the ends. NaN
        // becomes 0 here, unlike the continuous parameters, which keep their previous value.
        for (const auto& [written, kept, text] : { std::tuple { 0.7f, 0.7f, "On" },
                                                   { 0.4f, 0.4f, "Off" },
                                                   { 0.5f, 0.5f, "Off" },
                                                   { 0.51f, 0.51f, "On" },
                                                   { 1.0f, 1.0f, "On" },
                                                   { 0.0f, 0.0f, "Off" },
                                                   { 1.5f, 1.0f, "On" },
                                                   { -0.2f, 0.0f, "Off" },
                                                   { std::numeric_limits<float>::quiet_NaN(), 0.0f, "Off" } })
        {
            param.setValueNotifyingHost (written);
            EXPECT_EQ (param.getValue(), kept) << id << " written " << written;
            EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), kept) << id << " written " << written;
            EXPECT_EQ (param.getCurrentValueAsText(), text) << id << " written " << written;
        }
    }
    EXPECT_EQ (onOff, 20);
}
