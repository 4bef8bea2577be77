#pragma once

#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/ParameterWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace korvid
{

class KnobComponent;

// A callback tied to a parameter. It hears changes through a ParameterWatch, so it runs on the
// message thread after the parameter's listeners have returned, never inside them; values it
// writes itself reach it before the write returns. Values are plain (denormalised).
class ParamCallbackAttachment
{
public:
    ParamCallbackAttachment (juce::RangedAudioParameter&, std::function<void (float)> onChange,
                             juce::UndoManager* undo);

    // Calls the callback with the current value.
    void sendInitialUpdate();

    // Writes as the host would from a control: one complete gesture, or a gesture's parts.
    // A value the parameter already holds is not written.
    void setValueAsCompleteGesture (float plainValue);
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

private:
    juce::RangedAudioParameter& parameter;
    juce::UndoManager* const undoManager;
    std::function<void (float)> onChange;
    ParameterWatch watch;

    bool differs (float plainValue, float& normalised) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamCallbackAttachment)
};

// A knob that follows its parameter and writes it in host gestures (one per drag).
class ParamKnobAttachment : private juce::Slider::Listener
{
public:
    ParamKnobAttachment (juce::RangedAudioParameter&, juce::Slider&, juce::UndoManager* undo);
    ~ParamKnobAttachment() override;

private:
    juce::Slider& slider;
    ParamCallbackAttachment attachment;
    bool ignoreCallbacks = false;

    void show (float plainValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { attachment.endGesture(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnobAttachment)
};

// A toggle button that shows its on/off parameter by the processor's rule and writes a click
// as one gesture.
class ParamButtonAttachment : private juce::Button::Listener
{
public:
    ParamButtonAttachment (juce::RangedAudioParameter&, juce::Button&, juce::UndoManager* undo);
    ~ParamButtonAttachment() override;

private:
    juce::Button& button;
    ParamCallbackAttachment attachment;
    bool ignoreCallbacks = false;

    void show (float plainValue);
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamButtonAttachment)
};

// The one way the editor ties a control or a callback to a parameter. Each returns nothing when
// the layout lacks the parameter, so a panel built on a partial layout leaves the control
// unbound. A panel that switches between the first and the second channel rebinds by binding
// again to `onChannel (param, channel)` after it has dropped the old binding.
using KnobBinding = std::unique_ptr<ParamKnobAttachment>;
using ButtonBinding = std::unique_ptr<ParamButtonAttachment>;
using CallbackBinding = std::unique_ptr<ParamCallbackAttachment>;

// The knob follows the parameter and writes it in host gestures; its own one-off changes
// (typed values, resets) go to the same parameter, and the modified double click returns it to
// the parameter's default.
KnobBinding bindKnob (juce::AudioProcessorValueTreeState& state, Param param, KnobComponent& knob);

ButtonBinding bindButton (juce::AudioProcessorValueTreeState& state, Param param, juce::Button& button);

// `onChange` hears every change on the message thread; the caller sends the first update when
// it wants one. Values set through the binding are undone with `undo`, when given.
CallbackBinding bindCallback (juce::AudioProcessorValueTreeState& state, Param param,
                              std::function<void (float)> onChange, juce::UndoManager* undo = nullptr);

} // namespace korvid
