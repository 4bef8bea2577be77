#pragma once

#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/ParamBinding.h"

namespace korvid
{

class ThalrenEQProcessor;

// The non-linear stage: its model tier and its mode (Standard, Hybrid or Boost Hybrid).
// The tier is locked to its plainest look while the V10 mode holds it.
class StageControls : public juce::Component
{
public:
    explicit StageControls (ThalrenEQProcessor&);

    static int widthFor (const BarSlots&);
    void layOut (const BarSlots&, int x, int height);

    CycleButton tierButton { "Hi" };
    SlideToggle modeToggle;

private:
    ThalrenEQProcessor& processor;
    CallbackBinding tierAttachment, v10Attachment;
    bool v10Locked = false;
    int tierIndex = 0;
    CallbackBinding modeAttachment, hybridModeAttachment;

    void applyHybridTierAppearance (int index);
    void refreshModeToggle();
    void chooseMode (int position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageControls)
};

} // namespace korvid
