/*
 * Checks how text is shared out among several font faces, from the character maps up to rendered
 * pixels. TrueTypeInfo is tested directly on font bytes; the faces of CustomLookAndFeel are then
 * asked, through routed, which face serves a character, and outlineOf shows whether it has a
 * shape. The later tests draw mixed text and symbols into images and measure the ink, so they also
 * cover the placing and size that the maps cannot show. The last one saves a sheet of sample
 * lines.
 */
#include "GuiTestSupport.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/GlyphRouting.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using korvid::CustomLookAndFeel;
using korvid::RoutedTypeface;

namespace
{
// Every character beyond ASCII that the interface's texts use (labels, menus, help texts in
// English and Japanese), plus the ones the widgets draw.
const char* const kInterfaceCharacters =
    u8"±Ø—→↶↷−≈▲▶▼⚙、。〜あいうえかがきくけこさしじすずせそただづてでとどなにのはへまみめもやよらりるれわをんァアィイウ"
    u8"ェォオキクグサシジスズセソタダチッテデトドナニネノハバパピフブプボマミメモャュラリルレロンー上下両中予代件位低体"
    u8"作併使保個値内再処刃制前剣加効動化取可右合同名和品図域場増壊変大存定実対小尾層左差弱強影必応性意感慎成戻抑択数整"
    u8"日時書最有期末本条来果極楽橙機歪段況注深減測濁物特状現理生用由発白的目相確空端策約組聴能自色蔵製要視設認語読調込"
    u8"近適選重間除際非音響項飽高／"
    u8"…•°×·";

// The cast gives access to faceFor, which the juce::Typeface base does not have. The reference is
// borrowed, so the caller's pointer must keep the face alive while it is used.
RoutedTypeface& routed (const juce::Typeface::Ptr& face)
{
    auto* r = dynamic_cast<RoutedTypeface*> (face.get());
    EXPECT_NE (r, nullptr);
    return *r;
}

// The path stays empty unless the character becomes exactly one glyph, so a character that yields
// none or several counts as drawing nothing.
juce::Path outlineOf (juce::Typeface& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path p;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph (glyphs[0], p);
    return p;
}
} // namespace

TEST (GlyphRouting, CharacterMapsAreReadFromTheFontFiles)
{
    int size = 0;
    const char* play = BinaryData::getNamedResource ("PlayRegular_ttf", size);
    ASSERT_NE (play, nullptr);
    const auto info = korvid::TrueTypeInfo::read (play, (size_t) size);
    ASSERT_TRUE (info.valid);
    EXPECT_GT (info.unitsPerEm, 0);
    EXPECT_TRUE (info.covers ('A'));
    EXPECT_TRUE (info.covers (0x00b1));  // ±
    EXPECT_FALSE (info.covers (0x65e5)); // 日: Play has no Japanese
    EXPECT_FALSE (info.covers (0x25b2)); // ▲

    // This lookup overwrites size with the length of the second font; the truncated read of the
    // first font below passes its own length of 40.
    const char* plex = BinaryData::getNamedResource ("IBMPlexSansJPRegular_ttf", size);
    ASSERT_NE (plex, nullptr);
    const auto jp = korvid::TrueTypeInfo::read (plex, (size_t) size);
    EXPECT_TRUE (jp.covers (0x65e5));
    EXPECT_FALSE (jp.covers (0xe000));                          // private use
    EXPECT_FALSE (korvid::TrueTypeInfo::read (play, 40).valid); // truncated file
    EXPECT_FALSE (korvid::TrueTypeInfo::read (nullptr, 0).valid);
}

TEST (GlyphRouting, EveryInterfaceCharacterHasARealGlyphInEveryFace)
{
    const auto& faces = CustomLookAndFeel::sharedFaces();
    const auto text = juce::String::fromUTF8 (kInterfaceCharacters)
        + " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    for (const auto& face : { faces.regular, faces.bold, faces.japanese })
    {
        ASSERT_NE (face, nullptr);
        auto& r = routed (face);
        // Stepping with the character pointer yields whole code points, however many bytes each
        // one takes in the string.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            EXPECT_GE (r.faceFor (c), 0) << "no face for U+" << juce::String::toHexString ((int) c);
            // A space rightly has no outline, so it is checked for a face but not for a shape.
            if (c != ' ')
            {
                EXPECT_FALSE (outlineOf (r, c).isEmpty())
                    << face->getName() << " " << face->getStyle() << " draws nothing for U+"
                    << juce::String::toHexString ((int) c);
            }
        }
    }
    // Play itself lacks these: they must come from another face or be drawn.
    auto& regular = routed (faces.regular);
    // Index 0 is the primary face. It is the answer for characters that face has and also the
    // fallback when no face has the character; any other index means a different source.
    EXPECT_EQ (regular.faceFor ('E'), 0);
    EXPECT_NE (regular.faceFor (0x65e5), 0);
    EXPECT_NE (regular.faceFor (0x2699), 0); // ⚙
    EXPECT_EQ (regular.faceFor (0xe000), 0); // nothing has it: the primary face's box
}

TEST (GlyphRouting, MixedRunsShareOneBaselineAndSize)
{
    CustomLookAndFeel laf;
    const auto font = korvid::makeFont (laf.playRegular, 40.0f);
    // Width of a mixed string is the sum of its runs.
    const float latin = font.getStringWidthFloat ("EQ "),
                japanese = font.getStringWidthFloat (juce::String::fromUTF8 (u8"日本語"));
    // Three characters must take more than 100 pixels at height 40, so they average over 33 each
    // and cannot be narrow substitutes.
    EXPECT_GT (japanese, 40.0f * 2.5f);
    EXPECT_NEAR (font.getStringWidthFloat ("EQ " + juce::String::fromUTF8 (u8"日本語")), latin + japanese, 0.5f);

    // Rendered: the Japanese glyphs are ink, about one em high, on the Latin baseline.
    juce::Image image (juce::Image::RGB, 400, 80, true);
    {
        // The inner block ends the graphics context before the image is read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText ("H" + juce::String::fromUTF8 (u8"日"), 10, 60);
    }
    const int hWidth = juce::roundToInt (font.getStringWidthFloat ("H"));
    // The image is cut where the advance of the H ends, at 10 + hWidth. Both pieces keep the full
    // height of 80, so the bottoms of their ink can be compared directly with the baseline at 60.
    const auto hInk = korvid::test::inkBounds (image.getClippedImage ({ 0, 0, 10 + hWidth, 80 }), juce::Colours::black);
    const auto jInk = korvid::test::inkBounds (image.getClippedImage ({ 10 + hWidth, 0, 200, 80 }),
                                               juce::Colours::black);
    ASSERT_FALSE (hInk.isEmpty());
    ASSERT_FALSE (jInk.isEmpty());
    EXPECT_NEAR (hInk.getBottom(), 60, 2);
    EXPECT_NEAR (jInk.getBottom(), 60, 6);          // CJK glyphs reach a little below the baseline
    EXPECT_GT (jInk.getHeight(), hInk.getHeight()); // and above the cap height
    // The limit is 1.2 times the font height of 40, which catches a face drawn at a larger scale
    // than its neighbour.
    EXPECT_LT (jInk.getHeight(), 48);
}

TEST (GlyphRouting, DrawnSymbolsAreSolidShapes)
{
    CustomLookAndFeel laf;
    const auto font = korvid::makeFont (laf.playRegular, 40.0f);
    for (const char* symbol : { u8"▲", u8"▼", u8"▶", u8"⚙", u8"→" })
    {
        juce::Image image (juce::Image::RGB, 80, 80, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawSingleLineText (juce::String::fromUTF8 (symbol), 10, 50);
        }
        const auto ink = korvid::test::inkBounds (image, juce::Colours::black);
        // Blank output fails here, as its ink has no width, and so does a mere speck or thin
        // stroke. The baseline is at 50, so the ink may reach at most 2 pixels below it.
        EXPECT_GT (ink.getWidth(), 12) << symbol;
        EXPECT_GT (ink.getHeight(), 8) << symbol;
        EXPECT_LE (ink.getBottom(), 52) << symbol;
    }
}

// Not a check: a sheet of the routed faces saved with the test artefacts, to look at.
TEST (GlyphRouting, SampleSheetForReview)
{
    CustomLookAndFeel laf;
    juce::Image image (juce::Image::RGB, 900, 330, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0c0c0c));
        g.setColour (juce::Colour (0xfff0f0f0));
        const juce::String lines[] = {
            juce::String::fromUTF8 (u8"▲  EQ Curve   ▼  EQ Knobs   Settings ▶   ⚙  ↶ ↷"),
            juce::String::fromUTF8 (u8"日本語  /  English   ±12 dB  −6  ≈ 0.7 dB  a → b  Ø  —  ／"),
            juce::String::fromUTF8 (u8"ヘルプ: つまみをドラッグして値を変更します。"),
        };
        // Three faces with three lines each make nine baselines, 34 apart: the last is at 50 + 8 *
        // 34 = 322, just inside the image height of 330.
        float y = 50;
        for (const auto& face : { laf.playRegular, laf.playBold, laf.japaneseRegular })
        {
            g.setFont (korvid::makeFont (face, 24.0f));
            for (const auto& line : lines)
            {
                g.drawSingleLineText (line, 14, juce::roundToInt (y));
                y += 34;
            }
        }
    }
    // What can fail here is the saving of the image; how the glyphs look is left to the eye.
    ASSERT_TRUE (korvid::test::saveShot (image, "screenshots", "glyph-routing"));
}
