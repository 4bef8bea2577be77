#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvid
{

// The editor's three layouts as plain arithmetic: every position is a design value for a
// window kDesignWidth pixels wide, times s = width / kDesignWidth, each rounded on its own.
struct EditorLayout
{
    enum class Kind { collapsed, expanded, compact };

    Kind kind = Kind::collapsed;
    juce::Rectangle<int> topBar, trimMeterRow, micLinePanel, eqPanel, eqKnobsButton, eqCurveButton, eqFreqView,
        bottomBar, resizeCorner;
    bool eqKnobsButtonVisible = false, eqCurveButtonVisible = false, eqFreqViewVisible = false;

    static Kind kindFor (bool curveExpanded, bool knobsVisible);
    static EditorLayout compute (int width, int height, bool curveExpanded, bool knobsVisible);

    // Window height at the design width (686, 1044, 794) and the minimum design height of the
    // curve layouts (838 with the knobs, 552 without).
    static int designHeight (bool curveExpanded, bool knobsVisible);
    static int expandedMinDesignHeight (bool knobsVisible) { return knobsVisible ? 838 : 552; }

    // The window size for a scale percentage: roundToInt (11.4 p) × roundToInt (p / 100 × H).
    static juce::Point<int> sizeForPercent (int percent, bool curveExpanded, bool knobsVisible);
    static int percentForWidth (int width);

    // The size to ask the host for: the wanted size when it fits the display's user area, else
    // the largest size with the layout's proportions that does (the layout follows the width, so
    // the width shrinks until the height fits). Never below the 75 % size: on a display smaller
    // than that the window keeps it and the host's window clips or scrolls the rest. An empty
    // area (no display known) limits nothing.
    static juce::Point<int> sizeWithinArea (juce::Point<int> wanted, juce::Rectangle<int> userArea, bool curveExpanded,
                                            bool knobsVisible);
};

} // namespace korvid
