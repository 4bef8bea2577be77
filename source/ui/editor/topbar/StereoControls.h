#pragma once

#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/FlashButton.h"
#include "ui/toolkit/ParamBinding.h"

namespace korvid
{

class ThalrenEQProcessor;

// L/R or M/S processing, and the button that copies the edited channel's EQ to the other
// channel while the channels are not linked.
class StereoControls : public juce::Component
{
public:
    explicit StereoControls (ThalrenEQProcessor&);

    static int widthFor (const BarSlots&);
    void layOut (const BarSlots&, int x, int height);

    SlideToggle stereoModeToggle;
    FlashButton copyChannelButton { "L>R" };

    void setMonoMode (bool mono);
    // The copy runs from the edited channel (0: left or mid, 1: right or side).
    void setActiveEqChannel (int channel);

private:
    ThalrenEQProcessor& processor;
    CallbackBinding msStereoAttachment, stereoLinkAttachment;
    bool editingSecondChannel = false;

    void updateCopyLabel();
    void copyChannel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoControls)
};

} // namespace korvid
