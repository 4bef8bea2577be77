#include "ui/toolkit/GlyphRouting.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using korvid::RoutedTypeface;

namespace
{
struct Embedded
{
    const char* data = nullptr;
    size_t size = 0;
};

Embedded embedded (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return { data, data != nullptr && size > 0 ? (size_t) size : 0 };
}

juce::Path outlineOf (juce::Typeface& face, const juce::String& character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (character, glyphs, offsets);
    juce::Path p;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph (glyphs[0], p);
    return p;
}
} // namespace

// A face parsed late must measure and draw exactly as one parsed at once, name included
// (fonts are looked up by name when JUCE drops a typeface).
TEST (DeferredFace, MatchesTheFaceParsedAtOnce)
{
    for (const char* resource : { "IBMPlexSansJPRegular_ttf", "PlayRegular_ttf", "PlayBold_ttf" })
    {
        SCOPED_TRACE (resource);
        const auto font = embedded (resource);
        ASSERT_NE (font.data, nullptr);
        RoutedTypeface now ({ RoutedTypeface::loadFace (font.data, font.size) });
        RoutedTypeface late ({ RoutedTypeface::deferredFace (font.data, font.size) });
        EXPECT_EQ (late.getName(), now.getName());
        EXPECT_EQ (late.getStyle(), now.getStyle());
        EXPECT_FALSE (late.getName().isEmpty());
        EXPECT_FLOAT_EQ (late.getAscent(), now.getAscent());
        EXPECT_FLOAT_EQ (late.getDescent(), now.getDescent());
        EXPECT_FLOAT_EQ (late.getHeightToPointsFactor(), now.getHeightToPointsFactor());
        const auto text = juce::String::fromUTF8 (u8"EQ 日本語 ±12 dB");
        EXPECT_FLOAT_EQ (late.getStringWidth (text), now.getStringWidth (text));
        for (const auto* c : { u8"A", u8"g", u8"日" })
        {
            const auto character = juce::String::fromUTF8 (c);
            const auto a = outlineOf (late, character), b = outlineOf (now, character);
            EXPECT_EQ (a.getBounds(), b.getBounds()) << c;
            EXPECT_EQ (a.toString(), b.toString()) << c;
        }
    }
}

// Text the fallback face does not draw leaves it unparsed; the first character it draws
// parses it, once for every routed typeface that shares it.
TEST (DeferredFace, FallbackIsParsedOnlyWhenItsTextShows)
{
    const auto play = embedded ("PlayRegular_ttf"), plex = embedded ("IBMPlexSansJPRegular_ttf");
    const auto japanese = RoutedTypeface::deferredFace (plex.data, plex.size);
    ASSERT_NE (japanese.deferred, nullptr);
    RoutedTypeface regular ({ RoutedTypeface::loadFace (play.data, play.size), japanese });
    RoutedTypeface other ({ RoutedTypeface::loadFace (play.data, play.size), japanese });

    EXPECT_GT (regular.getStringWidth ("Output Gain -6.0 dB"), 0.0f);
    EXPECT_FALSE (outlineOf (regular, "Q").isEmpty());
    EXPECT_FALSE (japanese.deferred->isParsed());

    EXPECT_GT (regular.getStringWidth (juce::String::fromUTF8 (u8"言語")), 0.0f);
    EXPECT_TRUE (japanese.deferred->isParsed());
    EXPECT_FALSE (outlineOf (other, juce::String::fromUTF8 (u8"語")).isEmpty());
    EXPECT_EQ (japanese.deferred->get().get(), japanese.deferred->get().get());

    // Parsed on a worker ahead of time: the same glyphs once asked for.
    const auto early = RoutedTypeface::deferredFace (plex.data, plex.size);
    early.deferred->startParsing();
    RoutedTypeface withEarly ({ RoutedTypeface::loadFace (play.data, play.size), early });
    const auto word = juce::String::fromUTF8 (u8"語");
    EXPECT_EQ (outlineOf (withEarly, word).toString(), outlineOf (regular, word).toString());
    EXPECT_TRUE (early.deferred->isParsed());
}
