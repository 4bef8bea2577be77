#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/toolkit/UiScale.h"

namespace korvid
{

// Holds the place of a panel or bar that is not built yet: a named component of the size
// the layout gives it, drawn as a faint frame with its name so the window's geometry shows.
// Each one is replaced by its real class (same member, same bounds) when that is written.
class StandInPanel : public juce::Component
{
public:
    explicit StandInPanel (const juce::String& name)
    {
        setName (name);
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (juce::Colour (0xff1a1c24).withAlpha (0.6f));
        g.fillRect (b);
        g.setColour (juce::Colour (0xff5c5f6d).withAlpha (0.6f));
        g.drawRect (b, 1.0f);
        const float s = windowScale (*this, 0.75f, 2.0f); // the editor's width, not the host window's
        g.setColour (juce::Colour (0xfff0f0f0).withAlpha (0.45f));
        g.setFont (getLookAndFeel().getLabelFont (label).withHeight (juce::jlimit (9.0f, 28.0f, 13.0f * s)));
        g.drawText (getName(), getLocalBounds().reduced (juce::roundToInt (10 * s), 0),
                    juce::Justification::centredLeft);
    }

private:
    juce::Label label;
};

} // namespace korvid
