/*
 * Mouse presses run onClick if it is set, else they take the standard combo box path.
 */
#include "ClickComboBox.h"

namespace korvid
{

void ClickComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (onClick)
        onClick();
    else
        juce::ComboBox::mouseDown (e);
}

void ClickComboBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{}

bool ClickComboBox::keyPressed (const juce::KeyPress&)
{
    // False lets the key travel on to parent components.
    return false;
}

} // namespace korvid
