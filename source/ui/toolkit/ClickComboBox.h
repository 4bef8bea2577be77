#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// A combo box that shows a text but hands every click to its owner (which opens a menu of
// its own) and ignores the wheel and the keyboard, so its item never changes by accident.
class ClickComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
    ~ClickComboBox() override = default;

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
};

} // namespace korvid
