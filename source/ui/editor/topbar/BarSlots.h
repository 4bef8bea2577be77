#pragma once

#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/SlideToggle.h"
#include "ui/toolkit/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

// The top bar's grid for one bar width: every control sits in a slot, inset by a small gap,
// at one height. Each design value is rounded on its own, so a group that sums the same
// values places its controls on the same pixels the whole bar would.
struct BarSlots
{
    explicit BarSlots (int barWidth)
        : width (barWidth)
    {}

    int R (float v) const { return designToPixels (v, width); }

    // A control in the slot [start, start + slotWidth), in its group's coordinates.
    void place (juce::Component& c, int start, int slotWidth) const
    {
        c.setBounds (start + gap, R (6), slotWidth - 2 * gap, R (28));
    }

    // The text height of the bar's toggles and of its "?".
    float fontHeight() const { return juce::jlimit (9.0f, 28.0f, (float) width * 14.0f / (float) kDesignWidth); }

    const int width;
    const int pad = R (8), gap = R (2), button = R (36);
};

// Two controls side by side, the second a gap after the first, in design units.
struct BarPair
{
    float first, gap, second;

    int width (const BarSlots& s) const { return s.R (first) + s.R (gap) + s.R (second); }

    void place (const BarSlots& s, juce::Component& a, juce::Component& b) const
    {
        s.place (a, 0, s.R (first));
        s.place (b, s.R (first) + s.R (gap), s.R (second));
    }
};

// The toggles' labels follow the bar's size in the look's regular face.
void styleToggleText (SlideToggle& toggle, const BarSlots& slots);

// Two labelled positions (the third label unused).
void setTwoLabels (SlideToggle& toggle, const juce::String& first, const juce::String& second);
void setStopColours (SlideToggle& toggle, juce::Colour c0, juce::Colour c1, juce::Colour c2);

// The look every text button of the bar shares: dark, blue when on, outlined in blue.
void styleBarButton (juce::TextButton& button);
// The cycle buttons sit flat on the bar, drawn like a slide toggle's track.
void styleCycleButton (CycleButton& button);

} // namespace korvid
