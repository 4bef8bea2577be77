#pragma once

#include "KnobStripStore.h"

#include <juce_graphics/juce_graphics.h>

namespace korvid
{

// One photographed film strip of a knob: `frames` frames of frameWidth × frameHeight side by
// side, the knob's rotation centre (pivot) as fractions of a frame, the mapping from the
// knob's position to a frame, and the drawn width of a frame relative to the knob diameter.
struct KnobArtSpec
{
    const char* fileName = nullptr; // embedded image; null when the style has no art
    int frames = 0;
    int frameWidth = 0, frameHeight = 0;
    float pivotX = 0.5f, pivotY = 0.5f;
    bool upsideDown = false;
    float frameOffset = 0.0f, frameSpan = 0.0f; // frame = round (position × span + offset)
    float capScale = 1.0f;
};

// Knob styles as the knob numbers them: 0 and 1 have no art, 2 is the frequency/small knob,
// 3 the large gain knob.
constexpr int kKnobStyleTop = 2;
constexpr int kKnobStyleBase = 3;

// The strip of a style; smallArt picks the small strips of a top knob, variant 0 blue,
// 1 red, 2 yellow.
const KnobArtSpec& knobArtSpecFor (int style, bool smallArt, int artVariant);

// Frame of the strip for a position 0..1, always inside the strip.
int knobArtFrameIndex (const KnobArtSpec& art, float position);

// Frame of a square-frame fall-back strip: the gain strip runs with the position, the
// frequency strips against it.
int fallbackFrameIndex (int frames, float position, bool baseStyle);

// True when a decoded strip has exactly the size its table row promises; anything else is
// refused so that a frame is never cut from outside the image or drawn clipped.
bool stripMatchesSpec (const juce::Image& strip, const KnobArtSpec& art);

// A fall-back strip by file name ("dial770_…"): any decodable image of square frames, or null.
const juce::Image* fallbackStripImage (const char* fileName);

// Copies of a frame (or of a whole strip) with every pixel of alpha 179 or less cleared: the
// knob's solid body without its soft shadow, the silhouette the hover glow follows.
juce::Image capOnlyFrame (const juce::Image& strip, juce::Rectangle<int> frame);
juce::Image capOnlyStrip (const juce::Image& strip);
// Forgets every cap-only copy (they hold on to the strip they were cut from).
void dropCapCopies();

// Tests only, through setKnobStripForTests: the image a fall-back strip decodes to from now on
// (null forgets every such image and every fall-back strip decoded).
void seedFallbackStripForTests (const char* fileName, const juce::Image* image);

} // namespace korvid
