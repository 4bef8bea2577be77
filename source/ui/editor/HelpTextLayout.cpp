/*
 * Turns styled runs into lines that fit a width and draws them. create flattens the runs into
 * single characters with their widths, walks them while remembering the last permitted break, and
 * hands each range to emitLine, which joins neighbours of one style into pieces again. draw must
 * get the same fonts as create, since the positions of the pieces come from their measured widths.
 */
#include "ui/editor/HelpTextLayout.h"

#include <unordered_map>

namespace korvid
{
namespace
{
struct Glyph
{
    juce::juce_wchar c;
    bool warn;
    float advance;
};
} // namespace

// Covers kana, ideographs up to 0x9fff, their compatibility forms and the full-width and
// half-width forms; Hangul and characters above 0xffff are not included.
bool HelpTextLayout::isCjk (juce::juce_wchar c) noexcept
{
    return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0x3400 && c <= 0x4dbf)
        || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef);
}

bool HelpTextLayout::mayNotStartLine (juce::juce_wchar c) noexcept
{
    static const auto set = juce::String::fromUTF8 (
        u8")]},.!?:;%、。，．・：；？！ー」』）］｝〕〉》】〙〗〟’”ゝゞヽヾ々ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャ"
        u8"ュョヮヵヶ…‥");
    return set.containsChar (c);
}

bool HelpTextLayout::mayNotEndLine (juce::juce_wchar c) noexcept
{
    static const auto set = juce::String::fromUTF8 (u8"([{「『（［｛〔〈《【〘〖〝‘“");
    return set.containsChar (c);
}

// The order of the tests matters: of several spaces only the last allows a break, and the
// line-start and line-end rules are asked before the CJK rule, so "音。" stays together while "音量"
// may split.
bool HelpTextLayout::canBreakBetween (juce::juce_wchar a, juce::juce_wchar b) noexcept
{
    if (b == ' ' || b == '\n')
        return false; // the break comes after the spaces
    if (a == ' ')
        return true;
    if (mayNotStartLine (b) || mayNotEndLine (a))
        return false;
    if (a == '-' || a == '/')
        return juce::CharacterFunctions::isLetterOrDigit (b);
    return isCjk (a) || isCjk (b);
}

HelpTextLayout HelpTextLayout::create (const std::vector<Run>& runs, const juce::Font& font, const juce::Font& warnFont,
                                       float maxWidth, float spacing)
{
    HelpTextLayout layout;
    layout.lineHeight = juce::jmax (font.getHeight(), warnFont.getHeight());
    layout.lineSpacing = spacing;

    // Every character with its advance in its run's font (widths cached per font and character).
    std::vector<Glyph> glyphs;
    // One cache per font, as the same character can differ in width between normal and warning
    // text.
    std::unordered_map<juce::juce_wchar, float> widths[2];
    for (const auto& run : runs)
    {
        const auto& f = run.warn ? warnFont : font;
        auto& cache = widths[run.warn ? 1 : 0];
        for (auto p = run.text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '\r')
                continue;
            auto it = cache.find (c);
            if (it == cache.end())
                it = cache.emplace (c, c == '\n' ? 0.0f : f.getStringWidthFloat (juce::String::charToString (c))).first;
            glyphs.push_back ({ c, run.warn, it->second });
        }
    }

    // Adds the range as one line. An empty range still adds a line without pieces, which keeps the
    // height of a blank line in the text.
    const auto emitLine = [&] (size_t begin, size_t end) {
        while (end > begin && glyphs[end - 1].c == ' ')
            --end; // trailing spaces hang outside the line
        Line line;
        size_t i = begin;
        while (i < end)
        {
            size_t j = i;
            juce::String text;
            while (j < end && glyphs[j].warn == glyphs[i].warn)
                text += juce::String::charToString (glyphs[j++].c);
            const auto& f = glyphs[i].warn ? warnFont : font;
            // The piece is measured whole, so kerning counts here although the line breaks used
            // single widths.
            const float w = f.getStringWidthFloat (text);
            line.pieces.push_back ({ text, glyphs[i].warn, line.width, w });
            line.width += w;
            i = j;
        }
        layout.lines.push_back (std::move (line));
    };

    const size_t n = glyphs.size();
    size_t start = 0;
    // With ten-unit characters and a width of 50, "aaa bbb" overflows at index 5, goes back to the
    // break at 4 and gives "aaa" and "bbb". next is greater than start in every case, so the loop
    // ends.
    while (start < n)
    {
        float width = 0.0f;
        size_t lastBreak = start, end = n, next = n;
        for (size_t j = start; j < n; ++j)
        {
            const auto c = glyphs[j].c;
            if (c == '\n')
            {
                end = j;
                next = j + 1;
                break;
            }
            // Tested before the width, so a break directly before the overflowing character
            // counts.
            if (j > start && canBreakBetween (glyphs[j - 1].c, c))
                lastBreak = j;
            // Spaces may pass the edge, and the first character is accepted at any width, so a
            // line too narrow for one character still moves on.
            if (c != ' ' && j > start && width + glyphs[j].advance > maxWidth)
            {
                // Break at the last opportunity; a word longer than the line is cut.
                end = next = lastBreak > start ? lastBreak : j;
                break;
            }
            width += glyphs[j].advance;
        }
        emitLine (start, end);
        start = next;
        // Spaces after a break are dropped so that the next line starts flush left.
        while (start < n && glyphs[start].c == ' ')
            ++start;
    }
    return layout;
}

void HelpTextLayout::draw (juce::Graphics& g, juce::Point<float> topLeft, const juce::Font& font,
                           const juce::Font& warnFont, juce::Colour colour, juce::Colour warnColour) const
{
    float top = topLeft.y;
    for (const auto& line : lines)
    {
        for (const auto& piece : line.pieces)
        {
            const auto& f = piece.warn ? warnFont : font;
            juce::GlyphArrangement glyphs;
            // addLineOfText takes the baseline, hence the ascent added to the line's top.
            glyphs.addLineOfText (f, piece.text, topLeft.x + piece.x, top + f.getAscent());
            g.setColour (piece.warn ? warnColour : colour);
            glyphs.draw (g);
        }
        top += lineHeight + lineSpacing;
    }
}

} // namespace korvid
