#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace korvid
{

// An on/off parameter that keeps the value a host wrote (0.67 stays 0.67) and reads it as on
// above one half. A host reads back at once what it wrote, and a saved state gives that same
// value back: rounding it instead meant telling the host later, and a host that read in
// between saw a value that no restore could reproduce. The range has no step, so the
// parameter tree neither snaps what a host writes nor what a restore sets.
class OnOffParameter : public juce::RangedAudioParameter
{
public:
    OnOffParameter (const juce::ParameterID& id, const juce::String& parameterName, bool defaultOn, bool isMeta = false)
        : juce::RangedAudioParameter (id, parameterName,
                                      juce::AudioProcessorParameterWithIDAttributes().withMeta (isMeta)),
          value (defaultOn ? 1.0f : 0.0f),
          defaultValue (defaultOn ? 1.0f : 0.0f)
    {}

    bool get() const noexcept { return isOn (value.load (std::memory_order_relaxed)); }
    operator bool() const noexcept { return get(); }

    // The rule every reader of a raw on/off value uses: on above one half.
    static bool isOn (float v) noexcept { return v > 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    // Not a number reads as off, as it always did; anything else is kept within 0..1.
    void setValue (float newValue) override
    {
        value.store (newValue != newValue ? 0.0f : juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
    }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    juce::String getText (float v, int) const override { return isOn (v) ? TRANS ("On") : TRANS ("Off"); }

    float getValueForText (const juce::String& text) const override
    {
        const auto t = text.trim().toLowerCase();
        for (const auto* on : { "on", "yes", "true" })
            if (t == TRANS (on).toLowerCase())
                return 1.0f;
        for (const auto* off : { "off", "no", "false" })
            if (t == TRANS (off).toLowerCase())
                return 0.0f;
        return t.getIntValue() != 0 ? 1.0f : 0.0f;
    }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnOffParameter)
};

} // namespace korvid
