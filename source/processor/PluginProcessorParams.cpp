/*
 * Defines the plug-in's parameters: their ranges, defaults, text forms and registration order.
 * Equaliser bands come from a table whose rows makeBandParameter turns into a step range, a linear
 * range or a switch, and float parameters pass through makeFloat, which wraps their range against
 * values that are not finite. Two atomic flags, for frequency and gain steps, are passed into the
 * step ranges and can be set here from a saved tree or from an array of values.
 */
#include "processor/PluginProcessorParams.h"
#include "processor/PluginProcessor.h"
#include "dsp/CookbookEQ.h"
#include "processor/OnOffParameter.h"

#include <memory>

namespace korvid
{

// The index found is cast straight to Param, so kParameterIds must stay in enum order. An unknown
// id gives Param::count, which callers must check before using the result as an index.
Param paramFromId (const juce::String& id) noexcept
{
    for (size_t i = 0; i < kParameterIds.size(); ++i)
        if (id == kParameterIds[i])
            return (Param) i;
    return Param::count;
}

// Q values drop trailing zeros (0.5500 becomes 0.55, 1.0000 becomes 1), and frequencies lose
// decimals as they grow: 5.00 Hz, 50.0 Hz, 3000 Hz. Other values keep two decimals, and an empty
// unit adds no trailing space.
juce::String formatParamValue (float value, const juce::String& unit, bool isQ)
{
    juce::String text;

    if (isQ)
    {
        text = juce::String (value, 4);
        // Stripping stops at the decimal point, so the zeros of a whole number survive: 10.0000
        // ends as 10.
        while (text.containsChar ('.') && text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    else if (unit == "Hz")
    {
        const auto a = std::abs (value);
        text = juce::String (value, a < 10.0f ? 2 : (a < 100.0f ? 1 : 0));
    }
    else
    {
        text = juce::String (value, 2);
    }

    return unit.isEmpty() ? text : text + " " + unit;
}

// The limit is half of the last decimal shown, so what would print as 0.00 reads OFF, which
// parseParamText turns back into 0.
juce::String formatPercentValue (float value)
{
    return value < 0.005f ? juce::String ("OFF") : formatParamValue (value, "%", false);
}

// Only the leading number is read, so a unit after it does no harm: "50.0 Hz" gives 50.
float parseParamText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return 0.0f;
    return trimmed.getFloatValue();
}

// Sets the two flags from the saved parameters without going through the parameter objects. A
// parameter absent from the tree leaves its flag alone.
void alignStepSnapToTree (const juce::ValueTree& state, std::atomic<bool>& freqSnap, std::atomic<bool>& gainSnap)
{
    const auto align = [&state] (const char* id, std::atomic<bool>& flag) {
        const auto child = state.getChildWithProperty ("id", juce::String (id));
        if (! child.isValid())
            return;
        // An entry without a value counts as on, the default that the layout gives both step
        // switches.
        const double v = child.hasProperty ("value") ? (double) child.getProperty ("value") : 1.0;
        if (std::isfinite (v)) // a damaged value leaves the flag as it is
            flag.store (OnOffParameter::isOn ((float) juce::jlimit (0.0, 1.0, v)));
    };
    align ("stepFreq", freqSnap);
    align ("stepGain", gainSnap);
}

// Same rule as for the tree, but the array is indexed by Param, so there is no missing-entry case;
// a value that is not finite leaves its flag alone.
void alignStepSnapToValues (const ParameterValues& values, std::atomic<bool>& freqSnap,
                            std::atomic<bool>& gainSnap) noexcept
{
    const auto align = [&values] (Param p, std::atomic<bool>& flag) {
        const float v = values[(size_t) p];
        if (std::isfinite (v))
            flag.store (OnOffParameter::isOn (juce::jlimit (0.0f, 1.0f, v)));
    };
    align (Param::stepFreq, freqSnap);
    align (Param::stepGain, gainSnap);
}

namespace
{
enum class BandKind { frequency, gain, q, shelf };

// One row per band parameter, in kEqBandParams order (band by band: frequency, gain, shape).
struct EqBandDef
{
    const char* name;
    BandKind kind;
    // Set only for frequency rows; gain rows share one detent table, and the other kinds have no
    // steps.
    const float* steps;
    int numSteps;
    // In plain units, not normalised; for a shelf row, anything above 0.5 means on.
    float defaultValue;
};

const EqBandDef kBandDefs[12] {
    { "LF Freq", BandKind::frequency, CookbookEQ::LF_HZ, 7, 50.0f },
    { "LF Gain", BandKind::gain, nullptr, 0, 0.0f },
    { "LF Shelf", BandKind::shelf, nullptr, 0, 1.0f },
    { "LMF Freq", BandKind::frequency, CookbookEQ::LMF_HZ, 7, 180.0f },
    { "LMF Gain", BandKind::gain, nullptr, 0, 0.0f },
    { "LMF Q", BandKind::q, nullptr, 0, 0.55f },
    { "HMF Freq", BandKind::frequency, CookbookEQ::HMF_HZ, 7, 3000.0f },
    { "HMF Gain", BandKind::gain, nullptr, 0, 0.0f },
    { "HMF Q", BandKind::q, nullptr, 0, 0.55f },
    { "HF Freq", BandKind::frequency, CookbookEQ::HF_HZ, 7, 7000.0f },
    { "HF Gain", BandKind::gain, nullptr, 0, 0.0f },
    { "HF Shelf", BandKind::shelf, nullptr, 0, 1.0f },
};

// Lets a range and a text parser answer with the parameter's current value when asked
// to convert something that is not a number, so NaN or infinity never replaces a value.
struct CurrentValue
{
    // Not owned. The range inside the parameter shares this object, so a copy of that range must
    // not be used once the parameter is gone.
    std::atomic<juce::AudioParameterFloat*> param { nullptr };

    // The fallback serves conversions made before makeFloat has stored the pointer, such as during
    // the parameter's construction.
    float get (float fallback) const noexcept
    {
        const auto* p = param.load (std::memory_order_acquire);
        return p != nullptr ? p->get() : fallback;
    }
};

// The inner range does the real conversion and the wrapper steps in only for NaN or infinity. With
// Drive at 40, a NaN to be normalised becomes 40 and so 0.4. Snapping stays with the inner range,
// which is why no interval is passed on.
juce::NormalisableRange<float> guardRange (juce::NormalisableRange<float> inner, std::shared_ptr<CurrentValue> current,
                                           float defaultValue)
{
    const auto from = [inner, current, defaultValue] (float, float, float p) {
        return std::isfinite (p) ? inner.convertFrom0to1 (p) : current->get (defaultValue);
    };
    const auto to = [inner, current, defaultValue] (float, float, float v) {
        if (! std::isfinite (v))
            v = current->get (defaultValue);
        return inner.convertTo0to1 (v);
    };
    const auto legal = [inner, current, defaultValue] (float, float, float v) {
        return std::isfinite (v) ? inner.snapToLegalValue (v) : current->get (defaultValue);
    };
    return { inner.start, inner.end, from, to, legal };
}

// Snapping counts steps from the start, not from zero, and rounds halves up: in -24 to 24 by 0.01,
// 1.237 lies 2523.7 steps up and becomes step 2524, or 1.24. Converting from 0..1 does not snap.
// The interval must not be zero, nor start equal end, as both are divided by.
juce::NormalisableRange<float> linearRange (float start, float end, float interval)
{
    const auto from = [] (float s, float e, float p) { return s + (e - s) * juce::jlimit (0.0f, 1.0f, p); };
    const auto to = [] (float s, float e, float v) { return juce::jlimit (0.0f, 1.0f, (v - s) / (e - s)); };
    const auto legal = [interval] (float s, float e, float v) {
        return juce::jlimit (s, e, s + interval * std::floor ((v - s) / interval + 0.5f));
    };
    return { start, end, from, to, legal };
}

// The range and the text parser share one CurrentValue, so typed text that yields no finite number
// keeps the current setting. The meta flag tells the host that this parameter may change others.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      std::function<juce::String (float)> toText, bool meta = false)
{
    auto current = std::make_shared<CurrentValue>();
    auto fromText = [current, defaultValue] (const juce::String& text) {
        const auto v = parseParamText (text);
        return std::isfinite (v) ? v : current->get (defaultValue);
    };
    auto param = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID (id, 1), name, guardRange (std::move (range), current, defaultValue), defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
            .withValueFromStringFunction (fromText)
            .withMeta (meta));
    // Possible only now, because the range had to exist before the parameter it refers to.
    current->param.store (param.get(), std::memory_order_release);
    return param;
}

std::unique_ptr<OnOffParameter> makeBool (const juce::String& id, const juce::String& name, bool def, bool meta = false)
{
    return std::make_unique<OnOffParameter> (juce::ParameterID (id, 1), name, def, meta);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const juce::StringArray& choices, int def)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID (id, 1), name, choices, def);
}

auto withUnit (const juce::String& unit, bool isQ = false)
{
    return [unit, isQ] (float v) { return formatParamValue (v, unit, isQ); };
}

std::unique_ptr<juce::RangedAudioParameter> makeBandParameter (const EqBandDef& def, Param param,
                                                               const juce::String& nameSuffix,
                                                               const std::atomic<bool>* freqSnap,
                                                               const std::atomic<bool>* gainSnap)
{
    const juce::String id = paramId (param);
    const juce::String name = juce::String (def.name) + nameSuffix;

    switch (def.kind)
    {
        case BandKind::frequency:
            return makeFloat (id, name, makeStepFreqRange<float> (def.steps, def.numSteps, freqSnap), def.defaultValue,
                              withUnit ("Hz"));
        case BandKind::gain:
            return makeFloat (id, name, makeStepGainRange<float> (kEqGainDetents, kNumEqGainDetents, gainSnap),
                              def.defaultValue, withUnit ("dB"));
        case BandKind::q:
            return makeFloat (id, name, linearRange (0.37f, 1.3f, 0.001f), def.defaultValue, withUnit ({}, true));
        // Leaves the switch for the on/off parameter below, as a shelf has no range.
        case BandKind::shelf:
            break;
    }
    return makeBool (id, name, def.defaultValue > 0.5f);
}
} // namespace

// Parameters are registered in the order of these calls, so moving one shifts the index of those
// after it. Choices are held by position too: other code tests hybridMode for 2 to pick the boost
// models and uses hybridTier to index the model table, so their entries must keep their places.
juce::AudioProcessorValueTreeState::ParameterLayout ThalrenEQProcessor::createParameterLayout (
    const std::atomic<bool>* freqSnap, const std::atomic<bool>* gainSnap)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Three rows make a band: row 7, HMF Gain, is band 2, parameter 1. The same row serves both
    // channels, so their defaults and ranges agree.
    const auto band = [&] (int row, int channel = 0, const char* nameSuffix = "") {
        const Param param = kEqBandParams[row / 3][channel][row % 3];
        layout.add (makeBandParameter (kBandDefs[row], param, nameSuffix, freqSnap, gainSnap));
    };

    layout.add (makeBool ("bypass", "Bypass", false));
    layout.add (makeBool ("polarity", "Polarity", false));
    layout.add (makeBool ("presetAB", "Preset A/B", false));
    layout.add (makeBool ("stepGain", "Step Gain", true));
    layout.add (makeBool ("stepFreq", "Step Freq", true));
    layout.add (makeChoice ("styleA", "Style", { "Style B", "Style A", "Style BA" }, 0));
    layout.add (makeBool ("eqOn", "EQ In", true));
    layout.add (makeBool ("fltr", "FLTR", false));

    // Rows 5 and 8, the two Q controls, are left out here and added after contQ; adding them in
    // this loop as well would register their ids twice.
    for (int row : { 0, 1, 2, 3, 4, 6, 7, 9, 10, 11 })
        band (row);

    layout.add (makeFloat ("inputTrim", "Input Trim", linearRange (-24.0f, 24.0f, 0.01f), 0.0f, withUnit ("dB"), true));
    layout.add (makeFloat ("outputTrim", "Output Trim", linearRange (-24.0f, 24.0f, 0.01f), 0.0f, withUnit ("dB")));
    layout.add (makeBool ("unityGain", "Unity Gain", false));
    layout.add (makeBool ("unityToClip", "Unity To Clip", false, true));
    layout.add (makeBool ("refCal", "Ref Cal", false));
    layout.add (makeBool ("contQ", "Continuous Q", false, true));
    band (5);
    band (8);
    layout.add (makeChoice ("clipper", "Clipper Mode", { "OFF", "Practical", "Accurate" }, 1));
    layout.add (makeFloat ("clipperDrive", "Clipper Drive", linearRange (-24.0f, 24.0f, 0.01f), 0.0f, withUnit ("dB")));
    layout.add (makeFloat ("lecfFreq", "LECF", linearRange (0.0f, 10.0f, 0.01f), 0.0f, withUnit ({})));
    layout.add (makeChoice ("oversample", "Oversample", { "x1", "x2", "x4" }, 0));
    layout.add (makeChoice ("hybridMode", "Hybrid", { "OFF", "Hybrid", "Boost Hybrid" }, 0));
    layout.add (makeChoice ("hybridTier", "Hybrid Model", { "Base", "Hi", "Ex" }, 0));
    layout.add (makeFloat ("drive", "Drive", linearRange (0.0f, 100.0f, 0.01f), 0.0f, formatPercentValue));
    layout.add (
        makeFloat ("analogExpansion", "Analog Expansion", linearRange (0.0f, 100.0f, 0.01f), 0.0f, formatPercentValue));
    layout.add (makeBool ("stereoLink", "Stereo Link", true));
    layout.add (makeBool ("msStereoMode", "M/S Stereo Mode", true));

    // The second channel takes the twelve rows straight through, Q included, so its order differs
    // from the first channel's.
    for (int row = 0; row < 12; ++row)
        band (row, 1, " (R)");

    layout.add (makeBool ("eqOnB", "EQ In (R)", true));
    layout.add (makeBool ("v10Mode", "v1.0 Mode", false));
    layout.add (makeBool ("gpuProcessing", "GPU", false));
    layout.add (makeChoice ("mode", "Mode", { "Standard", "Hybrid" }, 0));
    return layout;
}

} // namespace korvid
