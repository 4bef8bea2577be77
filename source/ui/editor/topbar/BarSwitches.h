#pragma once

#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/ParamBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

class ThalrenEQProcessor;

// Bypass and polarity, then undo and redo: four icon buttons at the bar's left end.
class BarSwitches : public juce::Component
{
public:
    explicit BarSwitches (ThalrenEQProcessor&);

    // The width the group takes on a bar of the given width.
    static int widthFor (const BarSlots&);

    juce::TextButton bypassButton { juce::String::fromUTF8 ("BYP") };
    juce::TextButton polarityButton { juce::String::fromUTF8 (u8"Ø") };
    juce::TextButton undoButton { juce::String::fromUTF8 (u8"↶") };
    juce::TextButton redoButton { juce::String::fromUTF8 (u8"↷") };

    // Takes the slot at x on a bar of the given grid and height, and places the controls in it.
    void layOut (const BarSlots&, int x, int height);

private:
    ButtonBinding bypassAttachment, polarityAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarSwitches)
};

} // namespace korvid
