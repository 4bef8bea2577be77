/*
 * Paints WindowChrome into off-screen images and checks when its background is rendered again and
 * which material shows in which band. A helper builds the row geometry for the collapsed, compact
 * and expanded layouts at a given width, and others paint it and average the pixels of horizontal
 * bands. Materials are told apart by mean colour or brightness, not by exact pixels, so texture
 * detail may vary.
 */
#include "ui/editor/WindowChrome.h"

#include <gtest/gtest.h>

namespace korvid
{
namespace
{
// The rows of the three layouts at a width, as the editor lays them out.
ChromeGeometry geometry (int w, bool curveShown, bool knobsShown)
{
    // Positions are designed at a width of 1140 and each is scaled and rounded on its own; a width
    // of 1425 gives a factor of 1.25.
    const float s = (float) w / 1140.0f;
    const auto R = [s] (float v) { return juce::roundToInt (v * s); };
    ChromeGeometry g;
    g.width = w;
    g.knobsVisible = knobsShown;
    g.compactLayout = curveShown && ! knobsShown;
    // With the curve hidden the knobs flag has no effect on the height or the rows.
    const int designH = ! curveShown ? 686 : (knobsShown ? 1044 : 794);
    g.height = R ((float) designH);
    g.topBarBottom = R (40);
    g.trimMeterRow = { 0, R (72), w, R (80) };
    g.micLinePanelPresent = g.eqPanelPresent = g.eqPanelVisible = true;
    g.micLinePanel = { 0, R (168), w, g.compactLayout ? R (168) : R (112) };
    if (! curveShown)
    {
        g.eqPanel = { 0, R (296), w, R (294) };
        g.eqCurveButtonVisible = true;
        // The height is what remains above a bottom margin of 40, so separate rounding leaves no
        // gap there. At 1140 it is 686 - 40 - 622 = 24, like the other button rows.
        g.eqCurveButton = { 0, R (622), w, g.height - R (40) - R (622) };
    }
    else if (knobsShown)
    {
        g.eqPanel = { 0, R (328), w, R (294) };
        g.eqKnobsButtonVisible = g.eqCurveButtonVisible = true;
        g.eqKnobsButton = { 0, R (292), w, R (24) };
        g.eqCurveButton = { 0, R (654), w, R (24) };
    }
    else
    {
        g.eqPanel = { 0, R (280), w, R (56) };
        g.eqKnobsButtonVisible = true;
        g.eqKnobsButton = { 0, R (368), w, R (24) };
    }
    return g;
}

juce::Image render (WindowChrome& chrome, juce::Component& editor, const ChromeGeometry& geo)
{
    juce::Image image (juce::Image::ARGB, geo.width, geo.height, true);
    juce::Graphics g (image);
    chrome.paint (g, editor, geo);
    return image;
}

float meanBrightness (const juce::Image& image, int y0, int y1)
{
    double sum = 0;
    int n = 0;
    // y1 is exclusive. Every seventh column is enough for a mean, and an empty band gives 0.
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); x += 7)
        {
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
            ++n;
        }
    return n > 0 ? (float) (sum / n) : 0.0f;
}

// Averages each channel over every fifth column. Unlike the brightness helper it has no result for
// an empty band, so y0 must be below y1.
juce::Colour meanColour (const juce::Image& image, int y0, int y1)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); x += 5)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}
} // namespace

TEST (WindowChrome, GroundIsRenderedOncePerKey)
{
    juce::Component editor;
    editor.setSize (1140, 1044);
    WindowChrome chrome;
    const auto expanded = geometry (1140, true, true);
    render (chrome, editor, expanded);
    render (chrome, editor, expanded);
    // The second paint has the same geometry and must reuse the first ground.
    EXPECT_EQ (1, chrome.renders);

    // Another layout at the same width, another size: new grounds.
    auto compact = geometry (1140, true, false);
    render (chrome, editor, compact);
    EXPECT_EQ (2, chrome.renders);
    render (chrome, editor, geometry (1425, true, false));
    EXPECT_EQ (3, chrome.renders);

    // The key holds the bar buttons too: a moved button alone re-renders.
    compact.eqKnobsButton = compact.eqKnobsButton.translated (0, 1);
    EXPECT_NE (chromeCacheKey (geometry (1140, true, false)), chromeCacheKey (compact));
    // Panels enter the key as top and bottom: 168 + 168 = 336 for the mic line panel and 280 + 56
    // = 336 for the EQ panel. The hidden curve button contributes an empty rectangle, the visible
    // one its full bounds.
    EXPECT_EQ (juce::String ("1140,794,0,0,1,40,168,336,280,336,1,0 0 0 0,0 368 1140 24"),
               chromeCacheKey (geometry (1140, true, false)));
}

TEST (WindowChrome, RailsWoodAndGapsWhereTheRowsLeaveRoom)
{
    juce::Component editor;
    WindowChrome chrome;
    for (const int w : { 1140, 2280 })
    {
        // Both widths are whole multiples of 1140, so the bands below scale exactly by k.
        const int k = w / 1140;
        const auto image = render (chrome, editor, geometry (w, true, true));

        // Expanded at 1140: wood 40–64, rail 64–72, gap black 288–292 and 316–320 around the
        // "EQ Knobs" strip, wood 630–654.
        const auto wood = meanColour (image, 44 * k, 60 * k);
        EXPECT_GT (wood.getRed(), wood.getBlue()) << "walnut is warm";
        EXPECT_GT (meanBrightness (image, 64 * k, 72 * k), 0.2f) << "steel rail";
        EXPECT_LT (meanBrightness (image, 289 * k, 291 * k), 0.02f) << "black gap";
        EXPECT_LT (meanBrightness (image, 317 * k, 319 * k), 0.02f);
        const auto faceplate = meanColour (image, 400 * k, 500 * k);
        EXPECT_GT (faceplate.getBlue(), faceplate.getRed()) << "blue panel texture";
        // The EQ panel ends at 328 + 294 = 622 and its rail takes 8 more, so wood starts at 630
        // and runs to the curve button at 654.
        const auto bottomWood = meanColour (image, 634 * k, 650 * k);
        EXPECT_GT (bottomWood.getRed(), bottomWood.getBlue());
    }

    // Collapsed: the bottom wood runs from below the EQ panel's rail (598) to the "EQ Curve"
    // button (622); compact: no EQ-panel rails, wood from below MicLinePanel's rail to the
    // "EQ Knobs" button (344–368).
    const auto collapsed = render (chrome, editor, geometry (1140, false, true));
    EXPECT_GT (meanColour (collapsed, 600, 620).getRed(), meanColour (collapsed, 600, 620).getBlue());
    // MicLinePanel is taller here and ends at 168 + 168 = 336; with the 8 of its rail, wood starts
    // at 344.
    const auto compact = render (chrome, editor, geometry (1140, true, false));
    EXPECT_GT (meanColour (compact, 346, 366).getRed(), meanColour (compact, 346, 366).getBlue());
}

} // namespace korvid
