#include "ui/toolkit/ImageDownscale.h"

namespace korvid
{
namespace
{
// One 2 × 2 box-filter halving; an odd last row or column is averaged with itself.
juce::Image halve (const juce::Image& src)
{
    const int sw = src.getWidth(), sh = src.getHeight();
    const int dw = halvedSize (sw), dh = halvedSize (sh);
    juce::Image dst (juce::Image::ARGB, dw, dh, false);
    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (dst, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < dh; ++y)
    {
        const int y0 = juce::jmin (2 * y, sh - 1), y1 = juce::jmin (2 * y + 1, sh - 1);
        halveRowPair (reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y0)),
                      reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y1)), sw,
                      reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y)));
    }
    return dst;
}
} // namespace

void halveRowPair (const juce::PixelARGB* row0, const juce::PixelARGB* row1, int sourceWidth, juce::PixelARGB* dest)
{
    const int dw = halvedSize (sourceWidth);
    for (int x = 0; x < dw; ++x)
    {
        const int x0 = juce::jmin (2 * x, sourceWidth - 1), x1 = juce::jmin (2 * x + 1, sourceWidth - 1);
        const auto& a = row0[x0];
        const auto& b = row0[x1];
        const auto& c = row1[x0];
        const auto& d = row1[x1];
        dest[x].setARGB ((juce::uint8) ((a.getAlpha() + b.getAlpha() + c.getAlpha() + d.getAlpha() + 2) >> 2),
                         (juce::uint8) ((a.getRed() + b.getRed() + c.getRed() + d.getRed() + 2) >> 2),
                         (juce::uint8) ((a.getGreen() + b.getGreen() + c.getGreen() + d.getGreen() + 2) >> 2),
                         (juce::uint8) ((a.getBlue() + b.getBlue() + c.getBlue() + d.getBlue() + 2) >> 2));
    }
}

int halvingsFor (int sourceWidth, int sourceHeight, int width, int height)
{
    int halvings = 0;
    while (width > 0 && height > 0 && sourceWidth >= 2 * width && sourceHeight >= 2 * height)
    {
        sourceWidth = halvedSize (sourceWidth);
        sourceHeight = halvedSize (sourceHeight);
        ++halvings;
    }
    return halvings;
}

juce::Image downscaleImage (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height)
{
    sourceArea = sourceArea.getIntersection (source.getBounds());
    if (! source.isValid() || sourceArea.isEmpty() || width <= 0 || height <= 0)
        return {};

    // Work on an ARGB copy of the area (a sub-image shares the pixels; the halving reads
    // plain ARGB rows).
    juce::Image current (juce::Image::ARGB, sourceArea.getWidth(), sourceArea.getHeight(), true);
    {
        juce::Graphics g (current);
        g.drawImageAt (source.getClippedImage (sourceArea), 0, 0);
    }
    // Halve while both sides are at least twice the target, so the final resample always
    // shrinks by less than two and bilinear filtering sees every source pixel.
    for (int n = halvingsFor (current.getWidth(), current.getHeight(), width, height); n > 0; --n)
        current = halve (current);
    if (current.getWidth() == width && current.getHeight() == height)
        return current;

    juce::Image result (juce::Image::ARGB, width, height, true);
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (current, 0, 0, width, height, 0, 0, current.getWidth(), current.getHeight());
    return result;
}

} // namespace korvid
