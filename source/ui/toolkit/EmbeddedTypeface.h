#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace korvid
{

// A typeface that FreeType reads straight from font bytes which outlive it (embedded data).
// JUCE's own typeface for font bytes first lists every font installed on the machine (a walk
// through the system font folders, long where many fonts are installed) and copies the bytes;
// this one does neither, and keeps a FreeType library of its own, so it may be made on any
// thread. Outlines, advances and kerning come out as JUCE's FreeType path gives them.
class EmbeddedTypeface final : public juce::CustomTypeface
{
public:
    // Null when FreeType cannot read the bytes as a font.
    static juce::Typeface::Ptr create (const void* data, size_t size);
    ~EmbeddedTypeface() override;

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct FreeType;
    explicit EmbeddedTypeface (std::unique_ptr<FreeType>);
    std::unique_ptr<FreeType> freeType;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypeface)
};

} // namespace korvid
