#pragma once

#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/FlashButton.h"
#include "ui/toolkit/ParamBinding.h"

#include <functional>

namespace korvid
{

class ThalrenEQProcessor;

// The A/B slot switch and the button that copies the active slot to the other one.
class SlotControls : public juce::Component
{
public:
    // showActiveSlot redraws everything that shows the active slot (this group and the
    // preset box); it runs now and whenever the slot parameter moves.
    SlotControls (ThalrenEQProcessor&, std::function<void()> showActiveSlot);

    static int widthFor (const BarSlots&);

    SlideToggle abToggle;
    FlashButton copyAbButton { "A>B" };

    void showSlot (bool slotB);

    // Takes the slot at x on a bar of the given grid and height, and places the controls in it.
    void layOut (const BarSlots&, int x, int height);

private:
    ThalrenEQProcessor& processor;
    std::function<void()> showActiveSlot;
    CallbackBinding presetAbAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotControls)
};

} // namespace korvid
