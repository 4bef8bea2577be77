#pragma once

#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/ParamBinding.h"

namespace korvid
{

class ThalrenEQProcessor;

// The oversampling factor, 1x, 2x or 4x, stepped by clicks and the wheel.
class OversampleControl : public juce::Component
{
public:
    explicit OversampleControl (ThalrenEQProcessor&);

    static int widthFor (const BarSlots&);
    void layOut (const BarSlots&, int x, int height);

    CycleButton oversampleButton { "1x" };

private:
    CallbackBinding oversampleAttachment;

    void applyOsAppearance (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversampleControl)
};

} // namespace korvid
