#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvid
{

// Line breaking of the help band's text. JUCE 7's TextLayout breaks lines only at spaces, so
// a Japanese sentence (no spaces) never wraps and runs off the band. Here every character is
// measured in its run's font and lines break at spaces, after hyphens and between CJK
// characters, with the basic kinsoku rules: closing brackets, small kana, the long-vowel mark
// and sentence punctuation never start a line, opening brackets never end one.
struct HelpTextLayout
{
    struct Run
    {
        juce::String text;
        bool warn = false;
    };

    // A piece of one line in one font, at x from the line's left edge.
    struct Piece
    {
        juce::String text;
        bool warn = false;
        float x = 0.0f, width = 0.0f;
    };

    struct Line
    {
        std::vector<Piece> pieces;
        float width = 0.0f;
    };

    std::vector<Line> lines;
    float lineHeight = 0.0f, lineSpacing = 0.0f;

    // Height of all lines with the spacing between them.
    float height() const noexcept
    {
        return lines.empty() ? 0.0f : (float) lines.size() * lineHeight + (float) (lines.size() - 1) * lineSpacing;
    }

    // Lays runs out at maxWidth; warning runs use warnFont. "\n" ends a line.
    static HelpTextLayout create (const std::vector<Run>& runs, const juce::Font& font, const juce::Font& warnFont,
                                  float maxWidth, float lineSpacing);

    // Draws the lines from the top-left of area (clipped by the caller).
    void draw (juce::Graphics&, juce::Point<float> topLeft, const juce::Font& font, const juce::Font& warnFont,
               juce::Colour colour, juce::Colour warnColour) const;

    static bool isCjk (juce::juce_wchar c) noexcept;
    static bool mayNotStartLine (juce::juce_wchar c) noexcept;
    static bool mayNotEndLine (juce::juce_wchar c) noexcept;
    // A line may break between a and b (b the first character of the next line).
    static bool canBreakBetween (juce::juce_wchar a, juce::juce_wchar b) noexcept;
};

} // namespace korvid
