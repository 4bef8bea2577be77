/*
 * Limits how the editor window may be resized. configure picks one layout's rule by setting either
 * aspect or the design sizes and clearing the other, and checkBounds reads them while the window
 * is resized. There JUCE applies the size limits first, then width or height is corrected to the
 * rule, and last the origin moves so that the edge opposite the dragged one stays put.
 */
#include "ui/editor/SizeConstraints.h"

#include "ui/editor/EditorLayout.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>

namespace korvid
{

void ProportionalMinHeightConstrainer::configure (bool curveExpanded, bool knobsVisible)
{
    // Switches off JUCE's own ratio, which would otherwise act before the rules in checkBounds.
    setFixedAspectRatio (0.0);
    if (curveExpanded)
    {
        designW = kDesignWidth;
        designH = EditorLayout::expandedMinDesignHeight (knobsVisible);
        aspect = 0.0;
        setSizeLimits (855, juce::roundToInt (designH * 0.75), 2280, 2088);
    }
    else
    {
        designW = designH = 0;
        aspect = (double) kDesignWidth / 686.0;
        setSizeLimits (855, 514, 2280, 1372);
    }
}

void ProportionalMinHeightConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                    const juce::Rectangle<int>& limits, bool stretchingTop,
                                                    bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                   stretchingBottom, stretchingRight);
    const bool adjW = stretchingLeft || stretchingRight, adjH = stretchingTop || stretchingBottom;
    const int oldW = bounds.getWidth(), oldH = bounds.getHeight();
    int w = oldW, h = oldH;

    if (aspect > 0.0)
    {
        // On a corner drag the larger change leads, with the height's change converted to width:
        // 100 wider against 20 higher at a ratio of 1.66 compares 100 with about 33, so the height
        // follows.
        const bool widthLeads = adjW
            && (! adjH || std::abs (previous.getWidth() - w) >= std::abs (h - previous.getHeight()) * aspect);
        if (widthLeads)
            h = juce::roundToInt (w / aspect);
        else
            w = juce::roundToInt (h * aspect);
    }
    else if (designW > 0 && designH > 0)
    {
        const int m = juce::roundToInt ((double) w * designH / designW);
        if (h < m)
        {
            if (adjW && ! adjH)
                w = juce::roundToInt ((double) h * designW / designH); // the dragged width gives way
            else
                h = m;
        }
    }

    h = juce::jmax (0, h);
    w = juce::jmax (0, w);
    // Growing from 500 to 520 by the top edge moves y up by 20, so the bottom edge stays where it
    // was.
    if (h != oldH && stretchingTop)
        bounds.setY (bounds.getY() + oldH - h);
    if (w != oldW && stretchingLeft)
        bounds.setX (bounds.getX() + oldW - w);
    bounds.setSize (w, h);
}

} // namespace korvid
