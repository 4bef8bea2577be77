/*
 * Shows one of two pictures according to the button's toggle state, which JUCE flips on a click.
 * Replacing the pictures only stores them and asks for a repaint; the next paint picks the current
 * one, fits it into the bounds, fetches a copy reduced to device pixels and draws that. Each
 * position has its own cached copy, so flipping back and forth rebuilds nothing while size and
 * pixel density stay the same.
 */
#include "ui/panels/ImageToggleButton.h"

#include "ui/toolkit/ImageDownscale.h"

namespace korvid
{

ImageToggleButton::ImageToggleButton()
    : juce::Button ({})
{
    setClickingTogglesState (true);
}

ImageToggleButton::~ImageToggleButton() = default;

void ImageToggleButton::setImages (juce::Image off, juce::Image on)
{
    offImage = std::move (off);
    onImage = std::move (on);
    repaint();
}

// The cache key is the source, the whole-pixel drawn size and the pixel scale; a moved placement
// of equal size reuses the copy. juce::Image compares by shared pixel data, not content, so a
// different image object of the same size forces a rebuild, while pixels edited in place would
// not.
const juce::Image& ImageToggleButton::reducedFor (Reduced& cache, const juce::Image& source,
                                                  juce::Rectangle<float> placed, float pixelScale)
{
    const auto drawn = placed.getSmallestIntegerContainer();
    if (cache.image.isNull() || cache.source != source || cache.drawn.getWidth() != drawn.getWidth()
        || cache.drawn.getHeight() != drawn.getHeight() || cache.pixelScale != pixelScale)
    {
        cache.source = source;
        cache.drawn = drawn;
        cache.pixelScale = pixelScale;
        // A 40 by 20 placement at scale 1.5 gives a 60 by 30 copy. The floor of 1 keeps a sliver
        // from rounding to a zero-sized image.
        cache.image = downscaleImage (source, juce::jmax (1, juce::roundToInt (placed.getWidth() * pixelScale)),
                                      juce::jmax (1, juce::roundToInt (placed.getHeight() * pixelScale)));
    }
    return cache.image;
}

void ImageToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = getToggleState();
    const auto& image = on ? onImage : offImage;
    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float opacity = ! isEnabled() ? 0.4f : shouldDrawButtonAsHighlighted ? 1.0f : 0.94f;
    g.setOpacity (opacity);

    // Centred, aspect kept, never enlarged.
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid
                                                     | juce::RectanglePlacement::onlyReduceInSize);
    const auto bounds = getLocalBounds().toFloat();
    const auto placed = placement.appliedTo (image.getBounds().toFloat(), bounds);
    if (placed.isEmpty())
        return;

    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto& reduced = reducedFor (on ? reducedOn : reducedOff, image, placed, pixelScale);
    if (! reduced.isValid())
        return;
    g.drawImage (reduced, placed, juce::RectanglePlacement::stretchToFit);
}

} // namespace korvid
