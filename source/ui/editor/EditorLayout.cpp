/*
 * Turns the window size and two view flags into rectangles for the editor's parts, and works out
 * window sizes for a zoom percentage or a limited screen area. Everything is static arithmetic
 * without stored state. The vertical scale comes from the width, so a caller should pair a width
 * with the height that designHeight() implies; compute() uses the real height only for the bottom
 * edge and what stretches down to it.
 */
#include "ui/editor/EditorLayout.h"

#include "ui/toolkit/UiScale.h"

namespace korvid
{

EditorLayout::Kind EditorLayout::kindFor (bool curveExpanded, bool knobsVisible)
{
    if (! curveExpanded)
        return Kind::collapsed;
    return knobsVisible ? Kind::expanded : Kind::compact;
}

int EditorLayout::designHeight (bool curveExpanded, bool knobsVisible)
{
    // These tests must agree with kindFor(). While the curve is collapsed, knobsVisible has no
    // effect.
    return ! curveExpanded ? 686 : (knobsVisible ? 1044 : 794);
}

juce::Point<int> EditorLayout::sizeForPercent (int percent, bool curveExpanded, bool knobsVisible)
{
    const float p = (float) percent;
    // At 100 percent the collapsed layout is 1140 by 686; at 150 it is 1710 by 1029.
    return { juce::roundToInt (p * 11.4f),
             juce::roundToInt (p * 0.01f * (float) designHeight (curveExpanded, knobsVisible)) };
}

int EditorLayout::percentForWidth (int width)
{
    return juce::roundToInt ((float) width * 100.0f / (float) kDesignWidth);
}

juce::Point<int> EditorLayout::sizeWithinArea (juce::Point<int> wanted, juce::Rectangle<int> userArea,
                                               bool curveExpanded, bool knobsVisible)
{
    const int areaW = userArea.getWidth(), areaH = userArea.getHeight();
    // An empty area says nothing about the screen, so the wanted size is kept.
    if (userArea.isEmpty() || (wanted.x <= areaW && wanted.y <= areaH))
        return wanted;

    const float designH = (float) designHeight (curveExpanded, knobsVisible);
    // Rounded like a layout switch at a kept width, so the later height correction finds nothing to do.
    const auto heightFor = [designH] (int w) {
        return juce::roundToInt ((float) w * (1.0f / (float) kDesignWidth) * designH);
    };
    // Starts up to one pixel too wide, since the cast cuts off the fraction, and the loop then
    // steps down until the rounded height really fits.
    int w = juce::jmin (wanted.x, areaW, (int) ((double) areaH * (double) kDesignWidth / (double) designH) + 1);
    while (w > 0 && heightFor (w) > areaH)
        --w;

    const auto minimum = sizeForPercent (75, curveExpanded, knobsVisible);
    // The 75 percent minimum wins over the area, so the result can be larger than userArea.
    if (w < minimum.x)
        return minimum;
    return { w, heightFor (w) };
}

EditorLayout EditorLayout::compute (int w, int h, bool curveExpanded, bool knobsVisible)
{
    EditorLayout l;
    l.kind = kindFor (curveExpanded, knobsVisible);
    w = juce::jmax (0, w);
    h = juce::jmax (0, h);
    const float s = (float) w * (1.0f / (float) kDesignWidth);
    const auto px = [s] (float v) { return juce::roundToInt (v * s); };
    const auto row = [&] (float top, float height) { return juce::Rectangle<int> (0, px (top), w, px (height)); };
    // Takes absolute pixel edges, unlike row(), and gives zero height when they cross.
    const auto span = [&] (int top, int bottom) {
        return juce::Rectangle<int> (0, top, w, juce::jmax (0, bottom - top));
    };

    l.topBar = row (0, 40);
    l.trimMeterRow = row (72, 80);
    l.bottomBar = juce::Rectangle<int> (0, h - px (40), w, px (40));
    // A fixed 16 px at every scale, and it overlaps the bottom bar.
    l.resizeCorner = juce::Rectangle<int> (w - 16, h - 16, 16, 16);
    const int bottomTop = l.bottomBar.getY();

    switch (l.kind)
    {
        case Kind::collapsed:
            l.micLinePanel = row (168, 112);
            l.eqPanel = row (296, 294);
            l.eqCurveButtonVisible = true;
            l.eqCurveButton = span (px (622), bottomTop);
            break;
        case Kind::expanded:
        {
            l.micLinePanel = row (168, 112);
            l.eqPanel = row (328, 294);
            l.eqKnobsButtonVisible = l.eqCurveButtonVisible = l.eqFreqViewVisible = true;
            l.eqKnobsButton = row (292, 24);
            const int curveTop = px (678);
            l.eqCurveButton = span (px (654), curveTop);
            // Fills the space down to the bottom bar, 326 px at scale 1 and height 1044. In a
            // window that is too short it keeps px (120) and runs under the bar.
            l.eqFreqView = juce::Rectangle<int> (0, curveTop, w, juce::jmax (bottomTop - curveTop, px (120)));
            break;
        }
        case Kind::compact:
        {
            l.micLinePanel = row (168, 168);
            l.eqPanel = row (280, 56);
            l.eqKnobsButtonVisible = l.eqFreqViewVisible = true;
            const int curveTop = px (392);
            // Ends at the same curveTop where the curve view starts, so rounding leaves no gap
            // between them.
            l.eqKnobsButton = span (px (368), curveTop);
            l.eqFreqView = juce::Rectangle<int> (0, curveTop, w, juce::jmax (bottomTop - curveTop, px (120)));
            break;
        }
    }
    return l;
}

} // namespace korvid
