/*
 * Shared styling for the bar's controls: the groups call these functions from their constructors,
 * and again when the bar is laid out or a parameter changes what a toggle shows.
 */
#include "ui/editor/topbar/BarSlots.h"

#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{

void styleToggleText (SlideToggle& toggle, const BarSlots& slots)
{
    // Under another look and feel the cast gives null: the toggle keeps its typeface, and only the
    // height follows the bar.
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&toggle.getLookAndFeel()))
        toggle.typeface = laf->playRegular;
    toggle.fontHeight = slots.fontHeight();
    toggle.repaint();
}

void setTwoLabels (SlideToggle& toggle, const juce::String& first, const juce::String& second)
{
    toggle.labels[0] = first;
    toggle.labels[1] = second;
    toggle.labels[2] = {};
    toggle.numPositions = 2;
}

void setStopColours (SlideToggle& toggle, juce::Colour c0, juce::Colour c1, juce::Colour c2)
{
    toggle.stopColours[0] = c0;
    toggle.stopColours[1] = c1;
    toggle.stopColours[2] = c2;
    toggle.textColour = colours::text;
    toggle.repaint();
}

void styleBarButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, colours::button);
    b.setColour (juce::TextButton::buttonOnColourId, colours::accent);
    b.setColour (juce::TextButton::textColourOffId, colours::text);
    b.setColour (juce::TextButton::textColourOnId, colours::darkText);
    b.getProperties().set (props::blueBorder, true);
}

void styleCycleButton (CycleButton& b)
{
    // A click must not flip an on/off state, since the button steps through values; both
    // background colours below are equal for the same reason.
    b.setClickingTogglesState (false);
    b.getProperties().set (props::slideToggleButton, true);
    b.getProperties().set (props::fontHeightOverride, 13);
    b.setColour (juce::TextButton::buttonColourId, colours::barBackground);
    b.setColour (juce::TextButton::buttonOnColourId, colours::barBackground);
}

} // namespace korvid
