#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid::BarIcons
{

// The vector icons the top bar draws over its text-less buttons, each centred on the button's
// bounds and white while the button is on. The bounds are in the coordinates of the component
// that paints, which should be the same one at every size: the stroked shapes are fractional,
// so drawing them from another origin can move an edge pixel. k is the window scale: the
// icons' size limits grow with it, so they keep their proportion to the buttons at large sizes.
void drawPower (juce::Graphics&, juce::Rectangle<int> button, bool on, float k);
void drawPolarity (juce::Graphics&, juce::Rectangle<int> button, bool on, float k);
// An arrow into a tray (save) or out of it (load).
void drawTray (juce::Graphics&, juce::Rectangle<int> button, bool on, float k, bool save);
void drawGear (juce::Graphics&, juce::Rectangle<int> button, bool on, float k);
void drawUndo (juce::Graphics&, juce::Rectangle<int> button, bool on, float k);
void drawRedo (juce::Graphics&, juce::Rectangle<int> button, bool on, float k);

// The window scale the icons are drawn at: the top-level width over the design width.
float iconScale (const juce::Component&);

} // namespace korvid::BarIcons
