#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid
{

// What the text routing needs to know of a TrueType/OpenType file that JUCE 7 does not
// tell: which characters the face really has (JUCE's FreeType path quietly draws glyph 0,
// an empty box, for the others) and its em size relative to the line height JUCE scales by.
struct TrueTypeInfo
{
    bool valid = false;
    int unitsPerEm = 0;
    int ascender = 0;  // hhea, as FreeType reports it
    int descender = 0; // negative below the baseline
    // Family and style as FreeType names them (typographic names first), UTF-8: a face can be
    // named before FreeType has parsed it.
    std::string family, style;

    // Sorted, non-overlapping [first, last] code point ranges of the Unicode cmap.
    struct Range
    {
        char32_t first, last;
    };
    std::vector<Range> ranges;

    bool covers (char32_t c) const noexcept;

    // The em square in JUCE's outline units (1 = ascender − descender).
    float emInLineHeights() const noexcept;

    static TrueTypeInfo read (const void* data, size_t size);
};

} // namespace korvid
