#pragma once

#include "processor/PluginProcessorParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace korvid
{

class KnobComponent;

// The one way the editor ties a control or a callback to a parameter. Each returns nothing when
// the layout lacks the parameter, so a panel built on a partial layout leaves the control
// unbound. A panel that switches between the first and the second channel rebinds by binding
// again to `onChannel (param, channel)` after it has dropped the old binding.
using KnobBinding = std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>;
using ButtonBinding = std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>;
using CallbackBinding = std::unique_ptr<juce::ParameterAttachment>;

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
