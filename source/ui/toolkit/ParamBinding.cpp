#include "ui/toolkit/ParamBinding.h"

#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/UiFunctions.h"

namespace korvid
{

KnobBinding bindKnob (juce::AudioProcessorValueTreeState& state, Param param, KnobComponent& knob)
{
    const juce::String id = paramId (param);
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return {};
    auto binding = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, knob);
    knob.gestureParameter = parameter;
    applyDoubleClickDefault (knob, state, id);
    return binding;
}

ButtonBinding bindButton (juce::AudioProcessorValueTreeState& state, Param param, juce::Button& button)
{
    const juce::String id = paramId (param);
    if (state.getParameter (id) == nullptr)
        return {};
    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, button);
}

CallbackBinding bindCallback (juce::AudioProcessorValueTreeState& state, Param param,
                              std::function<void (float)> onChange, juce::UndoManager* undo)
{
    auto* parameter = state.getParameter (paramId (param));
    if (parameter == nullptr)
        return {};
    return std::make_unique<juce::ParameterAttachment> (*parameter, std::move (onChange), undo);
}

} // namespace korvid
