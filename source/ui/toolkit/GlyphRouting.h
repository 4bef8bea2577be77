#pragma once

#include <juce_graphics/juce_graphics.h>

#include "ui/toolkit/TrueTypeTables.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace korvid
{

// The one place that decides which face draws a character. JUCE 7 on Linux does no font
// fallback: its FreeType path draws glyph 0 (an empty box) for a character the face lacks,
// whatever fallback name is set. A RoutedTypeface is a typeface made of a primary face and
// fallback faces, asked in order by their real character maps, with a few drawn symbols
// (triangles, arrows, the gear, the tick) for what none of the faces has. Text is split into
// runs per face and each face's glyphs are scaled to the primary face's em size, so mixed
// text ("日本語" in a Play row, "▶" after a label) sits on one baseline at one size.
//
// Every font the GUI makes goes through makeFont with one of these, so labels, buttons,
// menus, alert windows and inline editors all route the same way.
class RoutedTypeface final : public juce::Typeface
{
public:
    // A face FreeType parses only when one of its glyphs is first needed: a large face that
    // only some text uses costs nothing until that text shows. Shared by every routed
    // typeface that falls back to it, so the font is parsed once.
    class DeferredTypeface
    {
    public:
        DeferredTypeface (const void* fontData, size_t fontSize)
            : data (fontData),
              size (fontSize)
        {}
        juce::Typeface::Ptr get(); // safe from any thread; the first caller parses
        bool isParsed() const noexcept { return parsed.load(); }
        // Parses on a worker now, so that text needing the face finds it ready (get() waits
        // for that parse if it is still under way).
        void startParsing();

    private:
        const void* data;
        size_t size;
        std::once_flag once;
        juce::Typeface::Ptr typeface;
        std::atomic<bool> parsed { false };
        std::future<void> parse; // last: joined before the rest goes
    };

    struct Face
    {
        juce::Typeface::Ptr typeface; // null while a deferred face is not yet parsed
        TrueTypeInfo info;
        std::shared_ptr<DeferredTypeface> deferred;
    };

    // The faces in order of preference; the first gives the name, style and line metrics.
    explicit RoutedTypeface (std::vector<Face> faces);

    // Index of the face that draws c, kDrawnSymbol for a drawn symbol, or -1 when nothing has
    // it (the primary face's glyph 0 is drawn then).
    static constexpr int kDrawnSymbol = 15;
    int faceFor (juce::juce_wchar c) const noexcept;

    // A typeface from font file bytes with its character map read, or an empty Face.
    static Face loadFace (const void* data, size_t size);
    // The same, with FreeType's parse put off until the face draws or measures (the bytes
    // must outlive the face, as embedded data does).
    static Face deferredFace (const void* data, size_t size);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;

    // The drawn symbol for c in em units (baseline at 0, ascending upwards as negative y) and
    // its advance, or false when there is none.
    static bool drawnSymbol (juce::juce_wchar c, juce::Path& path, float& advance);

private:
    std::vector<Face> faces;
    std::vector<float> scales; // each face's outlines times this match the primary's em

    juce::Typeface& typefaceAt (size_t index) const;

    template <typename Fn>
    void forEachRun (const juce::String& text, Fn&& fn) const;

    JUCE_DECLARE_NON_COPYABLE (RoutedTypeface)
};

} // namespace korvid
