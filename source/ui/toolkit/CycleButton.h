#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// A text button that asks its owner to step a short list of states: +1 on a click, −1 on a
// right click or Ctrl-click. It holds no state itself; the owner changes the setting and
// the button's text and colours in onCycle.
class CycleButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~CycleButton() override = default;

    std::function<void (int)> onCycle;

protected:
    using juce::TextButton::clicked;
    void clicked (const juce::ModifierKeys& mods) override;
};

} // namespace korvid
