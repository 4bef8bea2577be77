#pragma once

#include "../MessagePump.h"
#include "ui/toolkit/KnobStripStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace korvid::test
{

// Writes a screenshot to <build>/artefacts/<folder>/<name>.png, for a person to look at;
// true when it was written.
inline bool saveShot (const juce::Image& image, const juce::String& folder, const juce::String& name)
{
    const auto dir = juce::File (KORVID_ARTEFACT_DIR).getChildFile (folder);
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// A snapshot for a person to look at. The knobs' film strips decode on worker threads; without
// the wait a loaded machine captures the flat stand-in drawn until they arrive.
inline juce::Image shotWithKnobArt (juce::Component& c)
{
    pumpUntil ([] { return knobArtSettled(); }, 20000);
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Bounds of the pixels that differ from the background colour (empty when none do).
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background, int tolerance = 24)
{
    juce::Rectangle<int> ink;
    bool any = false;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const int d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                + std::abs (c.getBlue() - background.getBlue());
            if (d > tolerance)
            {
                const juce::Rectangle<int> px (x, y, 1, 1);
                ink = any ? ink.getUnion (px) : px;
                any = true;
            }
        }
    return ink;
}

// Share of the area's pixels that have its most common colour: near 1 where nothing was
// painted (a flat fill, or the cleared pixels of a snapshot), well below over art and text.
inline float dominantColourFraction (const juce::Image& image, juce::Rectangle<int> area,
                                     juce::Colour* dominant = nullptr)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 1.0f;
    std::unordered_map<juce::uint32, int> counts;
    int most = 0;
    juce::uint32 mostColour = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto argb = data.getPixelColour (x, y).getARGB();
            if (const int n = ++counts[argb]; n > most)
            {
                most = n;
                mostColour = argb;
            }
        }
    if (dominant != nullptr)
        *dominant = juce::Colour (mostColour);
    return (float) most / (float) (area.getWidth() * area.getHeight());
}

// Every descendant of a component (children first, then theirs).
inline std::vector<juce::Component*> descendantsOf (juce::Component& parent)
{
    std::vector<juce::Component*> all (parent.getChildren().begin(), parent.getChildren().end());
    for (size_t i = 0; i < all.size(); ++i)
        for (auto* c : all[i]->getChildren())
            all.push_back (c);
    return all;
}

// How many pixels a showing label's text is wider than the room inside its border (0 when it
// fits, squashed no further than the label allows): a label that has to cut its text.
inline float labelTextOverflow (const juce::Label& label)
{
    const auto room = label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    const auto font = label.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (label));
    const auto squash = label.getMinimumHorizontalScale() > 0.0f ? label.getMinimumHorizontalScale()
                                                                 : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    return std::max (0.0f, font.getStringWidthFloat (label.getText()) * squash - (float) room);
}

} // namespace korvid::test
