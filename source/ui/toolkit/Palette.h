#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvid
{

// The palette shared by the look-and-feel and the widgets: every colour the toolkit draws
// with, named for what it is used for.
namespace colours
{
// The window and its text.
inline const juce::Colour background { 0xff0c0c0c };
inline const juce::Colour windowBackground { 0xff141414 };
inline const juce::Colour text { 0xfff0f0f0 };
// Text on an accent-filled button or a highlighted menu item.
inline const juce::Colour darkText { 0xff0f0f0f };
inline const juce::Colour accent { 0xff2f9fe0 };
// The thin halo round a lit vintage button.
inline const juce::Colour accentHalo { 0xff8fd8ff };
// Dividers and button borders.
inline const juce::Colour outline { 0xff5c5f6d };
inline const juce::Colour button { 0xff1e1e1e };
inline const juce::Colour menuBackground { 0xff0d0d0d };
inline const juce::Colour rotaryOutline { 0xffa4a7b4 };
// A button flashing to draw the eye (an available update).
inline const juce::Colour flash { 0xfff28a26 };

// Value boxes, inline value editors and slide toggles.
inline const juce::Colour editorBackground { 0xff0a0a0a };
inline const juce::Colour fieldBackground { 0xff121220 };
inline const juce::Colour fieldOutline { 0xff2a2c36 };
inline const juce::Colour toggleTrack { 0xff1a1c24 };
inline const juce::Colour toggleText { 0xffddddee };
// A slide toggle's positions, left to right, unless its owner sets its own.
inline const juce::Colour toggleStops[4] { juce::Colour (0xff4fc3f7), juce::Colour (0xffff9800),
                                           juce::Colour (0xffff8800), juce::Colour (0xfffdd835) };

// The vector knobs drawn where no film strip is available: a blue body or a grey one with a cap.
inline const juce::Colour knobBlueLight { 0xff5bbef2 };
inline const juce::Colour knobBlueDark { 0xff1c6fa8 };
inline const juce::Colour knobGrey { 0xffc8c8c8 };
inline const juce::Colour knobGreyDark { 0xffa0a0a0 };
inline const juce::Colour knobPointer { 0xff1f1f1f };

// The LED meter's zones from quiet to clipping, and its scale labels.
inline const juce::Colour meterZones[4] { juce::Colour (0xff00bfbf), juce::Colour (0xff3fbf3f),
                                          juce::Colour (0xffe8c420), juce::Colour (0xffec2424) };
inline const juce::Colour meterScaleText { 0x99ffffff };
} // namespace colours

} // namespace korvid
