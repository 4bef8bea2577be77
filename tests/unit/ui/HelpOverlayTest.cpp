/*
 * Checks the path of a help text to the screen: languageHalf takes one half of it, parseRuns cuts
 * that into plain and warning runs, and HelpTextLayout::create breaks the runs into lines. A
 * separate test covers placeBand, which chooses where the overlay's band goes. The layout tests
 * use real texts from HelpTexts and the shared typefaces, so a change of wording or font can alter
 * their results as much as a change in the layout code.
 */
#include "ui/editor/HelpOverlay.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/HelpTexts.h"

#include <gtest/gtest.h>

namespace korvid
{
namespace
{
// Marks each run with W or N and brackets, so one string comparison covers text, order, warning
// flag and run boundaries. Two adjacent warnings stay distinct: W[1]W[2] is not W[12].
juce::String runsText (const std::vector<HelpOverlay::Segment>& runs)
{
    juce::String out;
    for (const auto& r : runs)
        out << (r.warn ? "W[" : "N[") << r.text << "]";
    return out;
}

// The pieces of a line are joined without a separator, so any space must come from the pieces
// themselves.
juce::String lineText (const HelpTextLayout::Line& line)
{
    juce::String s;
    for (const auto& p : line.pieces)
        s << p.text;
    return s;
}
} // namespace

TEST (HelpOverlay, WarningRunsAndLanguageHalves)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // No empty runs are expected: a text that is all warning gives a single W run. A passage that
    // is never closed stays a warning to the end of the text.
    const Case cases[] = {
        { "plain", "N[plain]" },
        { "a {warn}b{/warn} c", "N[a ]W[b]N[ c]" },
        { "{warn}all{/warn}", "W[all]" },
        { "x{warn}open to the end", "N[x]W[open to the end]" },
        { "{warn}1{/warn}{warn}2{/warn}", "W[1]W[2]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (juce::String (c.expected), runsText (HelpOverlay::parseRuns (c.text))) << c.text;

    // A blank line separates the halves, and true asks for the second one. A text without a blank
    // line is returned whole.
    EXPECT_EQ (juce::String ("Eng"), HelpOverlay::languageHalf ("Eng\n\nJap", false));
    EXPECT_EQ (juce::String ("Jap"), HelpOverlay::languageHalf ("Eng\n\nJap", true));
    EXPECT_EQ (juce::String ("Same"), HelpOverlay::languageHalf ("Same", true));
}

TEST (HelpOverlay, BandSitsAtTheBottomUnlessTheControlIsThere)
{
    // w 1140, h 686: padding 2 × 28; a 40-pixel text gives a 96-pixel band.
    struct Case
    {
        int w, h;
        float textHeight;
        juce::Rectangle<int> control;
        juce::Rectangle<int> band;
    };
    // In the first row the band starts at 686 - 96 = 590. A control at y 500 with height 90 only
    // touches that row, while height 91 overlaps it and sends the band to the top. The cap is 686
    // / 3, rounded down to 228. In the last row the padding doubles with the size: 80 + 2 × 56 =
    // 192.
    const Case cases[] = {
        { 1140, 686, 40.0f, { 10, 6, 32, 28 }, { 0, 590, 1140, 96 } },    // top bar: band at the bottom
        { 1140, 686, 40.0f, { 100, 646, 40, 40 }, { 0, 0, 1140, 96 } },   // bottom bar: band at the top
        { 1140, 686, 40.0f, { 100, 500, 40, 90 }, { 0, 590, 1140, 96 } }, // ends just where the band starts
        { 1140, 686, 40.0f, { 100, 500, 40, 91 }, { 0, 0, 1140, 96 } },
        { 1140, 686, 900.0f, { 10, 6, 32, 28 }, { 0, 458, 1140, 228 } },   // long text: a third of the height
        { 2280, 1372, 80.0f, { 20, 12, 64, 56 }, { 0, 1180, 2280, 192 } }, // 200 %
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.band, HelpOverlay::placeBand (c.w, c.h, c.textHeight, c.control)) << c.control.toString();
}

TEST (HelpTextLayout, JapaneseWrapsBetweenCharactersWithKinsoku)
{
    const auto& faces = CustomLookAndFeel::sharedFaces();
    ASSERT_TRUE (faces.japanese != nullptr);
    const auto font = makeFont (faces.japanese, 14.0f);

    // The first three texts contain a warning passage, so their lines are also laid out across run
    // boundaries.
    for (const char* key : { "gpuProcessing", "lecf", "drive", "mode", "preset" })
    {
        const auto it = HelpTexts::get().find (key);
        ASSERT_NE (HelpTexts::get().end(), it) << key;
        const auto runs = HelpOverlay::parseRuns (HelpOverlay::languageHalf (it->second, true));
        const auto layout = HelpTextLayout::create (runs, font, font, 300.0f, 4.0f);

        juce::String all, joined;
        for (const auto& r : runs)
            all << r.text;
        EXPECT_GT (layout.lines.size(), 1u) << key;
        for (const auto& line : layout.lines)
        {
            const auto text = lineText (line);
            joined << text;
            EXPECT_LE (line.width, 300.5f) << key << ": " << text;
            // The two checks below read the first and last character, so the line must not be
            // empty.
            ASSERT_TRUE (text.isNotEmpty());
            // Kinsoku forbids some characters at a line's edges: a full stop may not open a line,
            // and an opening bracket may not close one.
            EXPECT_FALSE (HelpTextLayout::mayNotStartLine (text[0])) << key << ": " << text;
            EXPECT_FALSE (HelpTextLayout::mayNotEndLine (text.getLastCharacter())) << key << ": " << text;
        }
        // Nothing is lost but the spaces at the breaks.
        EXPECT_EQ (all.removeCharacters (" "), joined.removeCharacters (" ")) << key;
    }
}

TEST (HelpTextLayout, EnglishBreaksAtSpacesAndWarningsUseTheBoldFace)
{
    const auto& faces = CustomLookAndFeel::sharedFaces();
    const auto font = makeFont (faces.regular, 14.0f);
    const auto bold = boldVersionOf (font);
    // Compares pointers: the bold version must use the shared bold typeface object itself.
    EXPECT_EQ (faces.bold.get(), bold.getTypefacePtr().get());

    const auto text = HelpTexts::get().at ("drive");
    const auto runs = HelpOverlay::parseRuns (HelpOverlay::languageHalf (text, false));
    const auto layout = HelpTextLayout::create (runs, font, bold, 420.0f, 6.0f);
    ASSERT_GT (layout.lines.size(), 2u);

    juce::String all;
    for (const auto& r : runs)
        all << r.text;
    // Every line is the next stretch of the text, and it ends at a space or after a hyphen.
    int at = 0;
    bool sawWarning = false;
    for (const auto& line : layout.lines)
    {
        // Spaces dropped at a break belong to no line, so they are stepped over before the next
        // line is matched.
        while (all[at] == ' ')
            ++at;
        const auto laid = lineText (line);
        // The search starts at the current position, so it returns that same position only if the
        // line continues the text exactly there. Skipped text gives a later index or -1.
        ASSERT_EQ (at, all.indexOf (at, laid)) << laid;
        at += laid.length();
        // The position now points just past the line, so a space found here is the one at the
        // break. A slash is accepted as a break point too.
        EXPECT_TRUE (at == all.length() || all[at] == ' ' || laid.endsWithChar ('-') || laid.endsWithChar ('/'))
            << laid;
        for (const auto& p : line.pieces)
            sawWarning |= p.warn;
    }
    EXPECT_EQ (all.length(), at);
    EXPECT_TRUE (sawWarning);
    // The gap of 6 lies only between lines: three lines have two gaps, 12 pixels in all.
    EXPECT_NEAR (layout.lines.size() * layout.lineHeight + (layout.lines.size() - 1) * 6.0f, layout.height(), 0.01f);

    // A forced break and a word longer than the line.
    const auto forced = HelpTextLayout::create ({ { "one\ntwo", false } }, font, font, 1000.0f, 0.0f);
    // Both words fit easily into 1000 pixels, so the second line can only come from the newline.
    ASSERT_EQ (2u, forced.lines.size());
    const auto cut = HelpTextLayout::create ({ { "Supercalifragilisticexpialidocious", false } }, font, font, 60.0f,
                                             0.0f);
    // The word has no space to break at, so a second line means it was cut inside.
    EXPECT_GT (cut.lines.size(), 1u);
}

} // namespace korvid
