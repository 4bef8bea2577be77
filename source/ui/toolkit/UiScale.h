#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

// Every GUI size is a design value for a window this many pixels wide.
inline constexpr int kDesignWidth = 1140;

// The component the window scale is read from: the plug-in editor above c (or c itself),
// else c's top-level component. Not the desktop window: under a host that applies a content
// scale, JUCE 7's VST3 wrapper scales the editor by a transform, so the top-level window is
// the editor's width times the host scale, while the editor keeps its own width.
juce::Component& scaleReference (juce::Component& c);

// The editor width over the design width, clamped; a component not yet in a window (zero
// width) gets the lower bound.
float windowScale (const juce::Component& c, float lowest, float highest);

// roundToInt (width × v / kDesignWidth), the design-unit rule of the layouts.
inline int designToPixels (float v, int width)
{
    return juce::roundToInt ((float) width * v / (float) kDesignWidth);
}

} // namespace korvid

namespace korvid
{
// JUCE 7 on X11 reports every wheel notch as a delta of exactly 50/256 (≈ 0.195); other
// platforms report about a third of a unit. Wheel handlers count notches with this, so one
// notch moves one row or one step everywhere.
inline constexpr float kWheelDeltaPerNotch = 50.0f / 256.0f;

inline float wheelNotches (const juce::MouseWheelDetails& wheel)
{
    return wheel.deltaY / kWheelDeltaPerNotch;
}
} // namespace korvid
