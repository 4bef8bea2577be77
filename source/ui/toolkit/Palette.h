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

// The editor's bars, panels and dialogs.
// The top and bottom bars, and the buttons and boxes drawn flat on them.
inline const juce::Colour barBackground { 0xff0d0d0d };
// A bar setting's choices from light to heavy (FFT size, dB scale, octave slope, oversampling,
// the EQ's boost mode).
inline const juce::Colour lightestSetting { 0xff4caf50 };
inline const juce::Colour middleSetting { 0xfffdd835 };
inline const juce::Colour heaviestSetting { 0xffe53935 };
// A setting that leaves the plain path is on: a stereo mode, the Ex tier, practical clipping,
// reference calibration, the GPU engine.
inline const juce::Colour engagedMode { 0xffda2c35 };
// The GPU engine asked for but running on the CPU.
inline const juce::Colour gpuFallback { 0xffff8800 };
// The tier button at the plain tier, or while the tier is locked.
inline const juce::Colour plainTier { 0xff8a8a8a };
inline const juce::Colour lecfValue { 0xff4caf50 };
// The bottom bar's CPU and clipper-reduction bars: the empty track, and the fill from idle to full.
inline const juce::Colour loadTrack { 0x20ffffff };
inline const juce::Colour loadGradient[4] { juce::Colour (0xff4fc3f7), juce::Colour (0xfffdd835),
                                            juce::Colour (0xffe53935), juce::Colour (0xffff4444) };
// The mic-line panel's control names.
inline const juce::Colour panelLabel { 0xff5bbef2 };
// The EQ panel's frequency step labels round a knob: the chosen or hovered step, and the rest.
inline const juce::Colour stepLabelLit { 0xff2e86ff };
inline const juce::Colour stepLabel { 0xff4fa0e6 };
// Floating boxes over the editor: the curve view's node popup and the about dialog.
inline const juce::Colour popupBackground { 0xff0a0a0a };

// The EQ curve view.
inline const juce::Colour curveBackground { 0xff0a0a0a };
// The bands from low to high: their nodes, popups and value editors.
inline const juce::Colour bands[4] { juce::Colour (0xff8866ff), juce::Colour (0xff44aaff), juce::Colour (0xffff8844),
                                     juce::Colour (0xffffd24a) };
inline const juce::Colour gridLine { 0x22ffffff };
inline const juce::Colour gridZeroLine { 0x44ffffff };
inline const juce::Colour gridLevelText { 0x66ffffff };
inline const juce::Colour gridFreqText { 0x88ffffff };
// The node popup's frequency and Q rows (its gain row is the accent).
inline const juce::Colour popupFreq { 0xff8fd7ff };
inline const juce::Colour popupQ { 0xffb9a8ff };
// The label that opens the curve editor.
inline const juce::Colour curveEditLabel { 0xffda2c35 };
// The analyser's spectra before and after the EQ: fill under the line, and the line.
inline const juce::Colour preSpectrumFill { 0x1800aaff };
inline const juce::Colour preSpectrumLine { 0x6600ccff };
inline const juce::Colour postSpectrumFill { 0x18ff8800 };
inline const juce::Colour postSpectrumLine { 0x60ff9900 };
// The analyser's channel label, and while the pointer is on it.
inline const juce::Colour fftLabel { 0x88ffffff };
inline const juce::Colour fftLabelHover { 0xccffffff };
} // namespace colours

} // namespace korvid
