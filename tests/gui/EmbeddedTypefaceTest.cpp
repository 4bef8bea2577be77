/*
 * Loads each embedded font twice, through EmbeddedTypeface and through JUCE's own system typeface,
 * and requires equal results from the same bytes and text. The comparison goes from names and
 * metrics to glyph numbers and positions, and then to the outline of each glyph. A second test
 * feeds create with unusable data and expects a null result.
 */
#include "ui/toolkit/EmbeddedTypeface.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using korvid::EmbeddedTypeface;

// Text must look exactly as it did through JUCE's FreeType typeface: same name, metrics,
// outlines and advances, kerning included.
TEST (EmbeddedTypeface, DrawsAsJucesFreeTypeFace)
{
    // The Latin pairs bring in kerning, and the symbols and Japanese go through all three fonts,
    // so characters a font lacks must also be treated alike.
    const auto text = juce::String::fromUTF8 (u8"AVA To Wa ±12 dB -6.0 Hz ▲▼ 日本語のヘルプ、ノブ。");
    for (const char* resource : { "PlayRegular_ttf", "PlayBold_ttf", "IBMPlexSansJPRegular_ttf" })
    {
        SCOPED_TRACE (resource);
        int size = 0;
        const char* data = BinaryData::getNamedResource (resource, size);
        ASSERT_NE (data, nullptr);
        const auto ours = EmbeddedTypeface::create (data, (size_t) size);
        const auto juces = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (ours->getName(), juces->getName());
        EXPECT_EQ (ours->getStyle(), juces->getStyle());
        EXPECT_FLOAT_EQ (ours->getAscent(), juces->getAscent());
        EXPECT_FLOAT_EQ (ours->getDescent(), juces->getDescent());
        EXPECT_FLOAT_EQ (ours->getHeightToPointsFactor(), juces->getHeightToPointsFactor());
        EXPECT_FLOAT_EQ (ours->getStringWidth (text), juces->getStringWidth (text));

        juce::Array<int> glyphsA, glyphsB;
        juce::Array<float> xA, xB;
        ours->getGlyphPositions (text, glyphsA, xA);
        juces->getGlyphPositions (text, glyphsB, xB);
        // Equal glyph numbers come first because the loop below uses both arrays with one index.
        EXPECT_EQ (glyphsA, glyphsB);
        EXPECT_EQ (xA, xB);
        for (int i = 0; i < glyphsA.size(); ++i)
        {
            juce::Path a, b;
            ours->getOutlineForGlyph (glyphsA[i], a);
            juces->getOutlineForGlyph (glyphsB[i], b);
            EXPECT_EQ (a.toString(), b.toString()) << "U+" << juce::String::toHexString ((int) text[i]);
        }
    }
}

// Refusal is reported as a null pointer, whether the bytes are plain text, absent, or the first 40
// bytes of a real font.
TEST (EmbeddedTypeface, RefusesBytesThatAreNoFont)
{
    const char garbage[] = "not a font at all, just some bytes";
    EXPECT_EQ (EmbeddedTypeface::create (garbage, sizeof (garbage)), nullptr);
    EXPECT_EQ (EmbeddedTypeface::create (nullptr, 0), nullptr);
    int size = 0;
    const char* play = BinaryData::getNamedResource ("PlayRegular_ttf", size);
    EXPECT_EQ (EmbeddedTypeface::create (play, 40), nullptr); // truncated
}
