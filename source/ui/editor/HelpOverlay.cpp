/*
 * Tracks the registered control under the pointer and shows its text in a band over the editor.
 * mouseMove picks the target, timerStep counts the wait and then moves the opacity, and both ask
 * for a repaint of the band, which paintOverChildren draws. The three share
 * rebuildHelpLayoutIfNeeded, which keeps its last result while control, language and editor size
 * stay the same. With no target or zero opacity nothing is painted.
 */
#include "ui/editor/HelpOverlay.h"

#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"

namespace korvid
{

// Splits at the first blank line; later ones stay in the Japanese half, so "A\n\nB\n\nC" gives "A"
// or "B\n\nC".
juce::String HelpOverlay::languageHalf (const juce::String& text, bool japanese)
{
    const int i = text.indexOf ("\n\n");
    if (i < 0)
        return text;
    return japanese ? text.substring (i + 2) : text.substring (0, i);
}

// Cuts the text from the front, tag by tag: "a{warn}b{/warn}c" finds the tags at 1 and 8 and gives
// "a" normal, "b" as a warning and the rest from index 15, "c", normal.
std::vector<HelpOverlay::Segment> HelpOverlay::parseRuns (juce::String t)
{
    std::vector<Segment> runs;
    while (t.isNotEmpty())
    {
        const int i = t.indexOf ("{warn}");
        if (i < 0)
            break;
        if (i > 0)
            runs.push_back ({ t.substring (0, i), false });
        const int j = t.indexOf (i + 6, "{/warn}");
        if (j < 0)
        {
            runs.push_back ({ t.substring (i + 6), true });
            // The tail is already stored as a warning; left in t it would be added again below as
            // normal text.
            t.clear();
            break;
        }
        runs.push_back ({ t.substring (i + 6, j), true });
        t = t.substring (j + 7);
    }
    if (t.isNotEmpty())
        runs.push_back ({ t, false });
    return runs;
}

// The band takes at most a third of the height. With h = 686, a 40 pixel text and 28 pixels of
// padding on each side it is 96 high and starts at 590; a control whose bottom lies below 590
// sends it to the top.
juce::Rectangle<int> HelpOverlay::placeBand (int w, int h, float layoutHeight, juce::Rectangle<int> control)
{
    const int bandH = juce::jmin (h / 3, juce::roundToInt (layoutHeight) + 2 * designToPixels (28.0f, w));
    const int y = control.getBottom() <= h - bandH ? h - bandH : 0;
    return { 0, y, w, bandH };
}

void HelpOverlay::setHelpMode (bool on)
{
    helpMode = on;
    if (! on)
    {
        hoveredComponent = nullptr;
        helpAlpha = 0.0f;
        hoverTicks = 0;
        editor.repaint();
    }
}

void HelpOverlay::setLanguage (bool japanese)
{
    if (languageJa == japanese)
        return;
    languageJa = japanese;
    if (helpAlpha > 0.0f)
        editor.repaint();
}

juce::Component* HelpOverlay::findTarget (juce::Component* c) const
{
    for (; c != nullptr && c != &editor; c = c->getParentComponent())
        if (helpTargets.find (c) != helpTargets.end())
            return c;
    return nullptr;
}

void HelpOverlay::mouseMove (const juce::MouseEvent& e)
{
    if (! helpMode)
        return;
    auto* target = findTarget (e.eventComponent);
    // Moves within one control end here, so small movements do not restart the wait.
    if (target == hoveredComponent)
        return;
    hoveredComponent = target;
    hoverTicks = 0;
    // A band already showing takes over the new text at its current opacity, without a new wait.
    if (helpAlpha > 0.0f)
    {
        rebuildHelpLayoutIfNeeded();
        repaintHelpBand();
    }
}

void HelpOverlay::timerStep()
{
    // Asking the X server where the pointer is costs a round trip: only help mode needs it.
    if (! helpMode)
        return;
    const auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    timerStep (editor.isShowing() && editor.getScreenBounds().contains (p));
}

// At 30 ticks a second the first 15 on a target only count, the 16th starts the fade, and seven
// steps of 0.15 reach full opacity.
void HelpOverlay::timerStep (bool inside)
{
    if (! helpMode)
        return;

    const bool hasTarget = hoveredComponent != nullptr && helpTargets.find (hoveredComponent) != helpTargets.end();
    if (inside && hasTarget)
    {
        if (hoverTicks < 15)
        {
            ++hoverTicks;
            return;
        }
        if (helpAlpha >= 1.0f)
            return;
        helpAlpha = juce::jmin (helpAlpha + 0.15f, 1.0f);
    }
    else
    {
        // Leaving the window sends no mouseMove to this class, so the target is dropped here.
        if (! inside && hoveredComponent != nullptr)
        {
            hoveredComponent = nullptr;
            hoverTicks = 0;
        }
        if (helpAlpha <= 0.0f)
        {
            hoverTicks = 0;
            return;
        }
        helpAlpha = juce::jmax (helpAlpha - 0.15f, 0.0f);
    }
    // The layout comes first because it sets helpBand, the area to repaint.
    rebuildHelpLayoutIfNeeded();
    repaintHelpBand();
}

juce::Rectangle<int> HelpOverlay::bandWithSeparator (juce::Rectangle<int> band) const
{
    // A band at the top draws its separator line one pixel below itself.
    return band.getY() == 0 && ! band.isEmpty() ? band.withHeight (band.getHeight() + 1) : band;
}

// When the band moves or changes height, the old area is repainted too; otherwise its remains
// would stay on screen.
void HelpOverlay::repaintHelpBand()
{
    const auto r = bandWithSeparator (helpBand);
    if (r != lastHelpBand && ! lastHelpBand.isEmpty())
        editor.repaint (lastHelpBand);
    if (! r.isEmpty())
        editor.repaint (r);
    lastHelpBand = r;
}

bool HelpOverlay::rebuildHelpLayoutIfNeeded()
{
    const auto it = hoveredComponent != nullptr ? helpTargets.find (hoveredComponent) : helpTargets.end();
    if (it == helpTargets.end())
        return false;

    const int w = editor.getWidth(), h = editor.getHeight();
    // The key does not include the text: a new text for the same control shows only after control,
    // language or size changes.
    const Key key { hoveredComponent, languageJa, w, h };
    if (layoutValid && key == layoutKey)
        return true;
    layoutKey = key;
    layoutValid = true;

    auto* laf = dynamic_cast<CustomLookAndFeel*> (&editor.getLookAndFeel());
    juce::Typeface::Ptr face;
    if (laf != nullptr)
        face = languageJa && laf->japaneseRegular != nullptr ? laf->japaneseRegular : laf->playRegular;
    const float height = (float) w * 14.0f / (float) kDesignWidth;
    // Ligatures are off because HelpTextLayout measures characters one by one; joined glyphs would
    // have a different width.
    helpFont = fontcompat::withFeature (
        face != nullptr ? fontcompat::font (face, height) : fontcompat::defaultFont (height), "liga", 0);
    // A real bold face (Play Bold); the Japanese face has no bold weight shipped, so its
    // warnings stand out by colour alone.
    helpBoldFont = boldVersionOf (helpFont);

    helpSegments = parseRuns (languageHalf (it->second, languageJa));
    helpLineSpacing = (float) w * 6.0f / (float) kDesignWidth;
    helpPadX = designToPixels (16.0f, w);
    helpPadY = designToPixels (8.0f, w);

    helpLayout = HelpTextLayout::create (helpSegments, helpFont, helpBoldFont, (float) (w - 2 * helpPadX),
                                         helpLineSpacing);
    helpLayoutHeight = helpLayout.height();

    // The control's bounds are relative to its parent, while placeBand needs them in editor
    // coordinates.
    const auto control = editor.getLocalArea (hoveredComponent->getParentComponent(), hoveredComponent->getBounds());
    helpBand = placeBand (w, h, helpLayoutHeight, control);
    return true;
}

void HelpOverlay::paintOverChildren (juce::Graphics& g)
{
    if (! helpMode || helpAlpha <= 0.0f || ! rebuildHelpLayoutIfNeeded())
        return;

    const auto r = bandWithSeparator (helpBand);
    if (! g.getClipBounds().intersects (r))
        return;

    g.setColour (juce::Colours::black.withAlpha (helpAlpha * 0.85f));
    g.fillRect (r);
    g.setColour (colours::outline.withAlpha (helpAlpha));
    const int lineY = r.getY() == 0 ? r.getBottom() - 1 : r.getY();
    g.fillRect (0, lineY, editor.getWidth(), 1);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (r);
    const float th = (float) juce::jmax (0, r.getHeight() - 2 * helpPadY);
    // Centres the text in the band: 96 pixels high at 590 with 40 of text puts the top at 618.
    // Text taller than the band gets a negative offset and is clipped at both ends.
    const float top = (float) (r.getY() + helpPadY) + (th - helpLayoutHeight) * 0.5f;
    helpLayout.draw (g, { (float) (r.getX() + helpPadX), top }, helpFont, helpBoldFont,
                     juce::Colours::white.withAlpha (helpAlpha), juce::Colours::orangered.withAlpha (helpAlpha));
}

} // namespace korvid
