#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvid
{

// JUCE 7's software renderer resamples "high quality" as plain bilinear without mipmaps, so
// art drawn at a quarter of its size or less (526 px knob frames at ~135 px, 96 px LEDs at
// ~25 px, 2× switch art) aliases. Drawing caches are made here instead: the source is halved
// with a 2 × 2 box filter while it is still more than twice the target, and the last step
// is one high-quality resample. The result is ARGB (premultiplied, like every JUCE image).
//
// A target of zero or negative size, or an empty source area, gives an invalid image.
juce::Image downscaleImage (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height);

// The halving steps, exposed so that a strip can be kept already halved (decoded row by row)
// and still give exactly the pixels a downscale of the full image would.
constexpr int halvedSize (int size)
{
    return size > 1 ? (size + 1) / 2 : 1;
}

// One row of a halving: the averages of rows row0 and row1 (the same row for an odd last one)
// in pairs of columns; dest gets halvedSize (sourceWidth) pixels.
void halveRowPair (const juce::PixelARGB* row0, const juce::PixelARGB* row1, int sourceWidth, juce::PixelARGB* dest);

// How many halvings a downscale from sourceWidth × sourceHeight to width × height makes.
int halvingsFor (int sourceWidth, int sourceHeight, int width, int height);

inline juce::Image downscaleImage (const juce::Image& source, int width, int height)
{
    return downscaleImage (source, source.getBounds(), width, height);
}

} // namespace korvid
