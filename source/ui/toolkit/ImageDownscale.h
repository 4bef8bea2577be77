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

inline juce::Image downscaleImage (const juce::Image& source, int width, int height)
{
    return downscaleImage (source, source.getBounds(), width, height);
}

} // namespace korvid
