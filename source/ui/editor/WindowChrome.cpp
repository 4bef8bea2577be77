/*
 * Draws the editor's background in two layers: a textured, shaded ground kept as one image, and
 * the rails, wood strips and black gaps painted over it. prepare can render the ground on another
 * thread before the first paint; paint takes that image if size and texture origin still match,
 * and otherwise renders it on the spot. The ground is rebuilt only when the geometry key changes,
 * while the rails are drawn on every paint from images cached at their last size. The overlay
 * functions let other components carry on the same texture and shading.
 */
#include "ui/editor/WindowChrome.h"

#include "ui/toolkit/EmbeddedImage.h"
#include "ui/toolkit/ImageDownscale.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"

#include <array>
#include <cstring>

namespace korvid
{
namespace
{
const char* const kPanelTexture = "vintage_blue_panel_texture_v2.png";
// The order must match RackImage below, whose values index this list, the loaded images and the
// scaled cache.
const char* const kRackFiles[] = {
    "racking_t1.png", "racking_t2.png", "racking_t3.png",       "racking_b1.png",
    "racking_b2.png", "racking_b3.png", "racking_top_wood.png", "racking_bottom_wood.png"
};

const juce::Image& panelTexture()
{
    // The background render and a paint may both ask for this first; a local static is initialised
    // once, and the other thread waits for it.
    static const juce::Image image = sharedEmbeddedImage (kPanelTexture);
    return image;
}

enum RackImage : int { t1, t2, t3, b1, b2, b3, topWood, bottomWood, rackImageCount };

const std::array<juce::Image, rackImageCount>& rackImages()
{
    static const std::array<juce::Image, rackImageCount> images = [] {
        std::array<juce::Image, rackImageCount> loaded;
        for (size_t i = 0; i < loaded.size(); ++i)
            loaded[i] = sharedEmbeddedImage (kRackFiles[i]);
        return loaded;
    }();
    return images;
}

// The art is made for a 2280-pixel window; at smaller sizes JUCE's bilinear stretch of a
// 16-pixel rail into 8 pixels aliases the screw heads. Each image is kept pre-scaled to the
// size it was last drawn at (the window rarely changes size), so painting is a plain blit.
const juce::Image& scaledRackImage (RackImage which, int w, int h)
{
    struct Scaled
    {
        juce::Image image;
        int w = 0, h = 0;
    };
    // One entry per image, shared by the whole process and changed without a lock, so it may only
    // be used from the painting thread.
    static std::array<Scaled, rackImageCount> cache;

    auto& entry = cache[(size_t) which];
    if (entry.w != w || entry.h != h)
    {
        const auto& source = rackImages()[(size_t) which];
        if (! source.isValid())
            entry.image = {};
        else if (source.getWidth() == w && source.getHeight() == h)
            entry.image = source;
        else if (w <= source.getWidth() && h <= source.getHeight())
            entry.image = downscaleImage (source, w, h);
        else
            entry.image = source.rescaled (w, h, juce::Graphics::highResamplingQuality);
        // Stored for a missing image too, so the same size does not go through the choice above
        // again on every paint.
        entry.w = w;
        entry.h = h;
    }
    return entry.image;
}

void drawRack (juce::Graphics& g, RackImage which, int width, int y, int h)
{
    if (h <= 0 || width <= 0)
        return;
    const auto& image = scaledRackImage (which, width, h);
    if (! image.isValid())
        return;
    // JUCE draws images with the current colour's opacity, so an opaque colour has to be set
    // first.
    g.setColour (juce::Colours::white);
    g.drawImageAt (image, 0, y);
}

// Black between two rails, leaving out the strip of the "EQ Knobs" bar button where it
// sits inside the gap.
void fillGap (juce::Graphics& g, const ChromeGeometry& geo, int a, int b)
{
    if (a >= b)
        return;
    g.setColour (juce::Colours::black);
    const auto& k = geo.eqKnobsButton;
    // The button's rows are left out across the full width: a gap from 168 to 192 with the button
    // at 172 to 188 is filled from 168 to 172 and from 188 to 192.
    if (geo.eqKnobsButtonVisible && geo.knobsVisible && ! k.isEmpty() && k.getY() < b && a < k.getBottom())
    {
        g.fillRect (0, a, geo.width, k.getY() - a);
        g.fillRect (0, k.getBottom(), geo.width, b - k.getBottom());
    }
    else
        g.fillRect (0, a, geo.width, b - a);
    g.setColour (juce::Colours::white);
}

juce::Point<int> textureOrigin (juce::Component& component)
{
    // A component that is itself the top level starts the texture at 0, 0.
    auto* top = component.getTopLevelComponent();
    return top != nullptr && top != &component ? top->getLocalPoint (&component, juce::Point<int>())
                                               : juce::Point<int>();
}

void tileTexture (juce::Graphics& g, juce::Point<int> origin, juce::Rectangle<float> area, float alpha)
{
    const auto& texture = panelTexture();
    if (! texture.isValid())
        return;
    juce::Graphics::ScopedSaveState state (g);
    const auto clip = area.getSmallestIntegerContainer();
    g.reduceClipRegion (clip);
    // The negative origin lines the tiles up with the window: a component at 100, 60 starts its
    // tiles at -100, -60, so the pattern runs on across component borders without a seam.
    g.setTiledImageFill (texture, -origin.x, -origin.y, alpha);
    g.fillRect (area);
}

// The dark ground with the texture and the shading; touches no component, so it can be
// rendered on any thread.
juce::Image renderGround (int width, int height, juce::Point<int> origin)
{
    // Opaque: drawn under the meters 30 times a second, an RGB copy costs less than a blend.
    juce::Image ground (juce::Image::RGB, width, height, false);
    {
        // The ground colour has equal bytes, so a byte fill paints it.
        const auto grey = colours::background.getRed();
        jassert (colours::background.getGreen() == grey && colours::background.getBlue() == grey);
        // The enclosing block ends this pixel access before a Graphics is opened on the image. The
        // image was created uncleared, so the fill has to reach every pixel.
        const juce::Image::BitmapData pixels (ground, juce::Image::BitmapData::writeOnly);
        // Goes row by row because a line may take more bytes in memory than its pixels fill.
        for (int y = 0; y < height; ++y)
            std::memset (pixels.getLinePointer (y), grey, (size_t) (width * pixels.pixelStride));
    }
    juce::Graphics g (ground);
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    tileTexture (g, origin, bounds, 0.55f);
    // The shading leaves out a band of t at the top and bottom: with height 600 and t 40 it covers
    // rows 40 to 560.
    const int t = designToPixels (40.0f, width);
    overlayFaceplateShading (g, bounds, { 0.0f, (float) t, (float) width, (float) (height - 2 * t) });
    return ground;
}

juce::String boundsText (const juce::Rectangle<int>& r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
        + juce::String (r.getHeight());
}
} // namespace

juce::String chromeCacheKey (const ChromeGeometry& geo)
{
    // Starts with width and height, as in "1140,686,1,". An absent panel adds -1 instead of its
    // bounds, so values left in its rectangle cannot force a new render.
    juce::String key;
    const auto add = [&key] (int v) { key << v << ","; };
    add (geo.width);
    add (geo.height);
    add (geo.knobsVisible ? 1 : 0);
    add (geo.eqCurveButtonVisible ? 1 : 0);
    add (geo.eqKnobsButtonVisible ? 1 : 0);
    add (geo.topBarBottom);
    add (geo.micLinePanelPresent ? geo.micLinePanel.getY() : -1);
    add (geo.micLinePanelPresent ? geo.micLinePanel.getBottom() : -1);
    add (geo.eqPanelPresent ? geo.eqPanel.getY() : -1);
    add (geo.eqPanelPresent ? geo.eqPanel.getBottom() : -1);
    add (geo.eqPanelPresent ? (geo.eqPanelVisible ? 1 : 0) : -1);
    key << boundsText (geo.eqCurveButton) << "," << boundsText (geo.eqKnobsButton);
    return key;
}

void overlayBlueVintageTextureSpanning (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                                        float alpha)
{
    tileTexture (g, textureOrigin (component), area, alpha);
}

void overlayFaceplateShading (juce::Graphics& g, juce::Rectangle<float> span, juce::Rectangle<float> area)
{
    // Both gradients run horizontally across span, while area only says what gets filled, so
    // pieces painted separately with the same span match. On a span from 0 to 1000 the black fades
    // from 8% at the edges to nothing at 320 and returns from 680, and the white peaks at 500.
    const float cy = span.getY() + span.getHeight() * 0.5f;
    {
        juce::ColourGradient dark (juce::Colours::black.withAlpha (0.08f), span.getX(), cy,
                                   juce::Colours::black.withAlpha (0.08f), span.getRight(), cy, false);
        dark.addColour (0.32, juce::Colours::transparentBlack);
        dark.addColour (0.68, juce::Colours::transparentBlack);
        g.setGradientFill (dark);
        g.fillRect (area);
    }
    {
        juce::ColourGradient light (juce::Colours::transparentWhite, span.getX(), cy, juce::Colours::transparentWhite,
                                    span.getRight(), cy, false);
        light.addColour (0.5, juce::Colours::white.withAlpha (0.08f));
        g.setGradientFill (light);
        g.fillRect (area);
    }
}

void paintChromeRails (juce::Graphics& g, const ChromeGeometry& geo)
{
    const int w = geo.width;
    const int r = designToPixels (8.0f, w);

    const int tb = geo.topBarBottom;
    const int ty = geo.trimMeterRow.getY(), th = geo.trimMeterRow.getHeight();
    const int my = geo.micLinePanel.getY(), mb = geo.micLinePanel.getBottom();

    // Rails sit outside the panel they frame, so the wood stops r above the meter row: with the
    // bar ending at 40, the row at 60 and r 8, it is 12 high.
    if (tb < ty - r)
        drawRack (g, topWood, w, tb, ty - r - tb);
    if (r > 0)
    {
        drawRack (g, t1, w, ty - r, r);
        drawRack (g, b1, w, ty + th, r);
    }
    fillGap (g, geo, ty + th + r, my - r);
    if (r > 0)
    {
        drawRack (g, t2, w, my - r, r);
        drawRack (g, b3, w, mb, r);
    }

    // From here f is the first row below the rails drawn so far and end is where the bottom wood
    // stops; a layout without the part that follows returns early and gets no wood.
    int f = mb + r, end = 0;
    if (geo.compactLayout)
    {
        if (! geo.eqKnobsButtonVisible)
            return;
        end = geo.eqKnobsButton.getY();
    }
    else
    {
        if (! geo.eqPanelVisible)
            return;
        const int ey = geo.eqPanel.getY(), eh = geo.eqPanel.getHeight();
        fillGap (g, geo, f, ey - r);
        if (r > 0)
        {
            drawRack (g, t3, w, ey - r, r);
            drawRack (g, b2, w, ey + eh, r);
        }
        f = ey + eh + r;
        // Without the curve button to mark the end, the wood gets a fixed design height of 24.
        end = geo.eqCurveButtonVisible ? geo.eqCurveButton.getY() : f + designToPixels (24.0f, w);
    }
    if (f < end)
        drawRack (g, bottomWood, w, f, end - f);
}

WindowChrome::WindowChrome()
{
    // The editor is built before its first paint; the ground's images decode meanwhile.
    startDecodingEmbeddedImages ({ kPanelTexture, kRackFiles[0], kRackFiles[1], kRackFiles[2], kRackFiles[3],
                                   kRackFiles[4], kRackFiles[5], kRackFiles[6], kRackFiles[7] });
}

// A ground still being rendered is waited for here, since a future from std::async blocks on
// destruction until its task has finished.
WindowChrome::~WindowChrome() = default;

void WindowChrome::prepare (juce::Component& editor, int width, int height)
{
    // Does nothing once a ground exists or is already under way, so repeated calls start no second
    // render.
    if (chromeCache.isValid() || preparedGround.valid() || width < 1 || height < 1)
        return;
    preparedWidth = width;
    preparedHeight = height;
    // Worked out on the calling thread because it walks the component tree, which the render
    // thread must not touch; paint compares it later.
    preparedOrigin = textureOrigin (editor);
    preparedGround = std::async (std::launch::async, renderGround, width, height, preparedOrigin);
}

void WindowChrome::paint (juce::Graphics& g, juce::Component& editor, const ChromeGeometry& geo)
{
    if (geo.width < 1 || geo.height < 1)
        return;

    const auto key = chromeCacheKey (geo);
    if (! chromeCache.isValid() || chromeKey != key)
    {
        const auto origin = textureOrigin (editor);
        // get() waits if the render is still running. A window resized or moved within its parent
        // since prepare fails the comparison, and the ground is rendered here instead.
        if (preparedGround.valid() && preparedWidth == geo.width && preparedHeight == geo.height
            && preparedOrigin == origin)
            chromeCache = preparedGround.get();
        else
            chromeCache = renderGround (geo.width, geo.height, origin);
        // Drops a result that did not match, waiting for its task if need be, so it cannot be
        // picked up by a later paint.
        preparedGround = {};
        chromeKey = key;
        ++renders;
    }

    g.drawImageAt (chromeCache, 0, 0);
    paintChromeRails (g, geo);
}

} // namespace korvid
