/*
 * Binds sliders, buttons and plain callbacks to plug-in parameters in both directions. A parameter
 * change reaches a ParameterWatch, which later hands the normalised value to
 * ParamCallbackAttachment; that converts it to a plain value and passes it to the knob or button's
 * show(). A user's change runs the other way, through the control's listener callback into the
 * attachment, which writes it to the host. An ignoreCallbacks flag keeps a value being shown from
 * being written back. The bind functions look up the parameter and return the owning binding,
 * which must be destroyed before its control.
 */
#include "ui/toolkit/ParamBinding.h"

#include "processor/OnOffParameter.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/UiFunctions.h"

namespace korvid
{

ParamCallbackAttachment::ParamCallbackAttachment (juce::RangedAudioParameter& p, std::function<void (float)> callback,
                                                  juce::UndoManager* undo)
    : parameter (p),
      undoManager (undo),
      onChange (std::move (callback)),
      watch (p, [this] (float normalised) {
          if (onChange != nullptr)
              onChange (parameter.convertFrom0to1 (normalised));
      })
{}

void ParamCallbackAttachment::sendInitialUpdate()
{
    watch.deliverCurrent();
}

// Compares in normalised form, the form the parameter stores: on a linear 0 to 10 range, 2.5 is
// compared as 0.25. The result is left in `normalised` for the caller to write.
bool ParamCallbackAttachment::differs (float plainValue, float& normalised) const
{
    normalised = parameter.convertTo0to1 (plainValue);
    return parameter.getValue() != normalised;
}

void ParamCallbackAttachment::setValueAsCompleteGesture (float plainValue)
{
    float normalised = 0.0f;
    // Leaving before beginGesture() means an unchanged value opens neither a host gesture nor an
    // undo transaction.
    if (! differs (plainValue, normalised))
        return;
    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
    // The write has just marked the watch as pending, so this runs onChange now; the asynchronous
    // update that follows finds nothing pending and does not repeat it.
    watch.deliverPending();
}

void ParamCallbackAttachment::beginGesture()
{
    // One transaction per gesture, so the many writes of a drag are not split into separate undo
    // steps.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void ParamCallbackAttachment::setValueAsPartOfGesture (float plainValue)
{
    float normalised = 0.0f;
    if (! differs (plainValue, normalised))
        return;
    parameter.setValueNotifyingHost (normalised);
    watch.deliverPending();
}

void ParamCallbackAttachment::endGesture()
{
    parameter.endChangeGesture();
}

//==============================================================================
ParamKnobAttachment::ParamKnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s, juce::UndoManager* undo)
    : slider (s),
      attachment (
          p, [this] (float v) { show (v); }, undo)
{
    slider.valueFromTextFunction = [&p] (const juce::String& text) {
        return (double) p.convertFrom0to1 (p.getValueForText (text));
    };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider maps positions exactly as the parameter does, custom conversions included;
    // each function keeps its own copy of the range and follows the slider's current ends.
    const auto range = p.getNormalisableRange();
    // Mutable because each call overwrites the ends of the lambda's own range copy before
    // converting.
    auto fromNormalised = [r = range] (double start, double end, double normalised) mutable {
        r.start = (float) start;
        r.end = (float) end;
        return (double) r.convertFrom0to1 ((float) normalised);
    };
    auto toNormalised = [r = range] (double start, double end, double mapped) mutable {
        r.start = (float) start;
        r.end = (float) end;
        return (double) r.convertTo0to1 ((float) mapped);
    };
    auto snapToLegal = [r = range] (double start, double end, double mapped) mutable {
        r.start = (float) start;
        r.end = (float) end;
        return (double) r.snapToLegalValue ((float) mapped);
    };
    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (fromNormalised),
                                                  std::move (toNormalised), std::move (snapToLegal) };
    // The constructor taking conversion functions leaves these three at their defaults, so they
    // are copied by hand.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // The listener is added last, so setting up the first value cannot come back as a parameter
    // write.
    attachment.sendInitialUpdate();
    // setValue() notifies nobody when the slider already holds the value, so the hook is called
    // directly.
    slider.valueChanged();
    slider.addListener (this);
}

ParamKnobAttachment::~ParamKnobAttachment()
{
    slider.removeListener (this);
}

void ParamKnobAttachment::show (float plainValue)
{
    // The notification must be synchronous: sliderValueChanged() then runs while the flag is still
    // set.
    const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void ParamKnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
ParamButtonAttachment::ParamButtonAttachment (juce::RangedAudioParameter& p, juce::Button& b, juce::UndoManager* undo)
    : button (b),
      attachment (
          p, [this] (float v) { show (v); }, undo)
{
    attachment.sendInitialUpdate();
    button.addListener (this);
}

ParamButtonAttachment::~ParamButtonAttachment()
{
    button.removeListener (this);
}

void ParamButtonAttachment::show (float plainValue)
{
    // Lit exactly when the processor hears the switch as on.
    const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
    // Notifying here also calls buttonClicked(), which the flag turns into a no-op.
    button.setToggleState (OnOffParameter::isOn (plainValue), juce::sendNotificationSync);
}

void ParamButtonAttachment::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
KnobBinding bindKnob (juce::AudioProcessorValueTreeState& state, Param param, KnobComponent& knob)
{
    const juce::String id = paramId (param);
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return {};
    auto binding = std::make_unique<ParamKnobAttachment> (*parameter, knob, state.undoManager);
    knob.gestureParameter = parameter;
    // Runs after the attachment's constructor, which sets a double-click value of its own.
    applyDoubleClickDefault (knob, state, id);
    return binding;
}

ButtonBinding bindButton (juce::AudioProcessorValueTreeState& state, Param param, juce::Button& button)
{
    auto* parameter = state.getParameter (paramId (param));
    if (parameter == nullptr)
        return {};
    return std::make_unique<ParamButtonAttachment> (*parameter, button, state.undoManager);
}

// Unlike the two binders above, this takes the undo manager from the caller, not from `state`;
// with null, gestures start no transaction.
CallbackBinding bindCallback (juce::AudioProcessorValueTreeState& state, Param param,
                              std::function<void (float)> onChange, juce::UndoManager* undo)
{
    auto* parameter = state.getParameter (paramId (param));
    if (parameter == nullptr)
        return {};
    return std::make_unique<ParamCallbackAttachment> (*parameter, std::move (onChange), undo);
}

} // namespace korvid
