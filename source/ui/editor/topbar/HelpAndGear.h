#pragma once

#include "ui/editor/topbar/BarSlots.h"

#include <functional>

namespace korvid
{

// The help-overlay switch and the gear that opens the settings menu, at the bar's right end.
class HelpAndGear : public juce::Component
{
public:
    HelpAndGear();

    static int widthFor (const BarSlots&);
    void layOut (const BarSlots&, int x, int height);

    std::function<void (bool)> onHelpToggled;
    std::function<void()> onSettingsClicked;

    juce::TextButton helpButton { "?" };
    juce::TextButton settingsButton { juce::String::fromUTF8 (u8"⚙") };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpAndGear)
};

} // namespace korvid
