#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// The stepping button of the voicing control: the same behaviour as CycleButton, a class of
// its own so the drive/clip/stereo panel's voicing button can be told apart.
class StyleCycleButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~StyleCycleButton() override = default;

    std::function<void (int)> onCycle;

protected:
    using juce::TextButton::clicked;
    void clicked (const juce::ModifierKeys& mods) override;
};

} // namespace korvid
