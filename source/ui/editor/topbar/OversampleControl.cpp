/*
 * Keeps one cycle button and the oversampling parameter in step. A parameter change reaches
 * applyOsAppearance through the binding; a step on the button writes the parameter first and then
 * draws the index that was chosen. Without a binding the button stays at its initial text and does
 * not step.
 */
#include "ui/editor/topbar/OversampleControl.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/topbar/ChoiceStep.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{

OversampleControl::OversampleControl (ThalrenEQProcessor& processor)
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (oversampleButton);
    styleCycleButton (oversampleButton);
    oversampleAttachment = bindCallback (
        processor.apvts, Param::oversample,
        [this] (float v) { applyOsAppearance (juce::jlimit (0, 2, juce::roundToInt (v))); }, &processor.undoManager);
    if (oversampleAttachment != nullptr)
    {
        oversampleButton.onCycle = [this, &processor] (int step) {
            // Steps wrap: from 4x (index 2) a step of 1 gives 3 % 3 = 0, so 1x; from 1x a step of
            // -1 gives -1, then 2, so 4x.
            if (auto* parameter = processor.apvts.getParameter (paramId (Param::oversample)))
                applyOsAppearance (stepThreeWayChoice (*parameter, step));
        };
        oversampleAttachment->sendInitialUpdate();
    }
}

int OversampleControl::widthFor (const BarSlots& s)
{
    return s.R (38);
}

void OversampleControl::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    s.place (oversampleButton, 0, s.R (38));
}

void OversampleControl::applyOsAppearance (int index)
{
    const int i = juce::jlimit (0, 2, index);
    static const char* texts[] = { "1x", "2x", "4x" };
    oversampleButton.setButtonText (texts[i]);
    const auto colour = i == 2 ? colours::heaviestSetting
        : i == 1               ? colours::toggleStops[0]
                               : colours::text.withAlpha (0.5f);
    oversampleButton.setColour (juce::TextButton::textColourOffId, colour);
    oversampleButton.setColour (juce::TextButton::textColourOnId, colour);
}

} // namespace korvid
