#pragma once

#include <juce_graphics/juce_graphics.h>

// The only place that knows which JUCE the GUI is built with. JUCE 8 makes fonts from
// juce::FontOptions, measures text with juce::GlyphArrangement and can switch OpenType
// features; JUCE 7 has none of these. Everything in the GUI calls these helpers instead,
// so moving to JUCE 8 changes this file only.
namespace korvid::fontcompat
{

// A font of the given typeface and height in pixels (JUCE 8: FontOptions{}.withTypeface
// (face).withHeight (height)); a null typeface gives the default sans face.
inline juce::Font font (juce::Typeface::Ptr typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);

    juce::Font f (typeface);
    f.setHeight (height);
    return f;
}

// The default sans face at a height (JUCE 8: juce::FontOptions (height)).
inline juce::Font defaultFont (float height)
{
    return juce::Font (height);
}

// Advance width of a line of text (JUCE 8: GlyphArrangement::getStringWidth (font, text)).
inline float textWidth (const juce::Font& f, const juce::String& text)
{
    return f.getStringWidthFloat (text);
}

// OpenType feature switches ("liga" and the like). JUCE 7 lays text out glyph by glyph
// without shaping, so ligatures never form and there is nothing to switch off.
inline juce::Font withFeature (const juce::Font& f, const char* /*featureTag*/, int /*value*/)
{
    return f;
}

} // namespace korvid::fontcompat
