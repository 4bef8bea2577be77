#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace korvid
{

// An on/off parameter that holds exactly 0 or 1. JUCE's own bool parameter keeps whatever a
// host writes (0.4, 0.7), reports it back, and a later state restore that means the same
// switch position leaves the in-between value in place; this one stores the position only,
// and tells the host the position when a write had to be rounded.
class OnOffParameter : public juce::RangedAudioParameter
{
public:
    OnOffParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn, bool meta = false)
        : juce::RangedAudioParameter (id, name, juce::AudioProcessorParameterWithIDAttributes().withMeta (meta)),
          value (defaultOn ? 1.0f : 0.0f),
          defaultValue (defaultOn ? 1.0f : 0.0f)
    {}

    bool get() const noexcept { return value.load (std::memory_order_relaxed) > 0.5f; }
    operator bool() const noexcept { return get(); }

    // The rule every reader of a raw on/off value uses: on above one half.
    static float positionOf (float v) noexcept { return v > 0.5f ? 1.0f : 0.0f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue) override
    {
        const float position = positionOf (newValue);
        value.store (position, std::memory_order_relaxed);
        if (newValue != position)
        {
            positionToAnnounce.store (true, std::memory_order_release);
            if (onRoundedWrite)
                onRoundedWrite();
        }
    }

    // Called (on the writing thread) when a write was rounded, so the owner can have the
    // position announced soon; set once before the parameter is shared.
    std::function<void()> onRoundedWrite;

    // A host that wrote an in-between value still shows it (the plug-in's edit controller
    // keeps what the host sent) until it is told the position the switch took. Message
    // thread only: tells the host, as an edit of its own, when a write needed rounding.
    void announcePositionIfRounded()
    {
        if (! positionToAnnounce.exchange (false, std::memory_order_acq_rel))
            return;
        beginChangeGesture();
        setValueNotifyingHost (getValue());
        endChangeGesture();
    }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    juce::String getText (float v, int) const override { return positionOf (v) > 0.5f ? TRANS ("On") : TRANS ("Off"); }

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
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    std::atomic<bool> positionToAnnounce { false };
    const float defaultValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnOffParameter)
};

} // namespace korvid
