#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// Keeps the editor's window on the display it is on, and keeps the user's scale while the window
// shows less than it: the scale is a setting saved with the state, and a small display must not
// overwrite what the user chose.
class ScreenFit
{
public:
    // Stands in for the display's user area (tests); empty means the real display.
    std::function<juce::Rectangle<int>()> userAreaOverride;

    // The user area of the display the editor is on, in the editor's own pixels.
    juce::Rectangle<int> userAreaFor (const juce::Component& editor) const;

    // The size to ask for in place of wanted, which stands for the scale percent; remembers the
    // percent when the size had to shrink to fit.
    juce::Point<int> sizeToAskFor (const juce::Component& editor, juce::Point<int> wanted, int percent,
                                   bool curveExpanded, bool knobsVisible);

    // The scale a window this wide stands for: the user's while it keeps the width it shrank to.
    int percentShownBy (int width) const;
    // The width the shown scale wants: the user's scale's full width while shrunk.
    int widthWanted (int width) const;
    // The scale to store once the window has this width: any width but the shrunk one (the user
    // dragged the corner, the host chose) is a scale of its own.
    int percentAfterResize (int width);

private:
    int shrunkPercent = 0, shrunkWidth = 0;
};

} // namespace korvid
