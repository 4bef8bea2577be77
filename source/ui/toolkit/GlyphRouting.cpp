/*
 * Splits text among several font faces and a small set of symbols drawn in code, and presents the
 * result to JUCE as one typeface. Measuring and layout both walk the text through forEachRun,
 * which asks faceFor who draws each character. Layout packs the chosen face into the upper bits of
 * the glyph number, and getOutlineForGlyph unpacks it to fetch the shape from the same source.
 * Widths, offsets and outlines are all brought to the primary face's scale, so these three paths
 * have to apply the same factors. A deferred face is parsed when typefaceAt first needs it, or
 * earlier on a worker.
 */
#include "ui/toolkit/GlyphRouting.h"

#include "ui/toolkit/EmbeddedTypeface.h"

namespace korvid
{
namespace
{
// Glyph 5 of face 1 becomes (1 << 21) | 5 = 2097157. Real face indices have to stay below
// kDrawnSymbol (15), or their numbers would read as drawn symbols.
constexpr int kFaceShift = 21; // glyph numbers: face index above the 21 bits of a code point
constexpr int kCodeMask = (1 << kFaceShift) - 1;

// Turns a centre line into an outline that can be filled, since glyph shapes are filled and never
// stroked. The rounded flag affects the line ends only; corners are curved either way.
juce::Path strokeOutline (const juce::Path& centreLine, float thickness, bool rounded = true)
{
    juce::Path out;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                          rounded ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt)
        .createStrokedPath (out, centreLine);
    return out;
}

juce::Path triangle (float x1, float y1, float x2, float y2, float x3, float y3)
{
    juce::Path p;
    p.addTriangle (x1, y1, x2, y2, x3, y3);
    return p;
}

juce::Path arrow (bool right)
{
    // Shaft and head on the maths axis (a little above the x-height's middle).
    const float y = -0.33f, l = 0.08f, r = 0.86f, t = 0.075f;
    juce::Path line;
    // The shaft stops 0.1 short of the tip. There the head is still about 0.067 high on either
    // side of the axis, more than the shaft's half thickness of 0.0375, so the square end stays
    // hidden inside it.
    line.startNewSubPath (right ? l : r, y);
    line.lineTo (right ? r - 0.1f : l + 0.1f, y);
    auto p = strokeOutline (line, t, false);
    if (right)
        p.addTriangle (r, y, r - 0.3f, y - 0.2f, r - 0.3f, y + 0.2f);
    else
        p.addTriangle (l, y, l + 0.3f, y - 0.2f, l + 0.3f, y + 0.2f);
    return p;
}

juce::Path turnArrow (bool clockwise)
{
    // A top semicircle with the head on its end: ↷ turns right, ↶ left.
    const float cx = 0.47f, cy = -0.25f, rad = 0.3f, t = 0.075f;
    juce::Path arc;
    // JUCE measures these angles clockwise from twelve o'clock, so the arc runs from nine o'clock
    // over the top to three. The end that carries the head is cut back by 0.25 radians.
    arc.addCentredArc (cx, cy, rad, rad, 0.0f, -juce::MathConstants<float>::halfPi + (clockwise ? 0.0f : 0.25f),
                       juce::MathConstants<float>::halfPi - (clockwise ? 0.25f : 0.0f), true);
    auto p = strokeOutline (arc, t, false);
    const float endX = clockwise ? cx + rad : cx - rad;
    p.addTriangle (endX - 0.16f, cy - 0.02f, endX + 0.16f, cy - 0.02f, endX, cy + 0.24f);
    return p;
}

juce::Path gear()
{
    const float cx = 0.5f, cy = -0.36f, outer = 0.42f, inner = 0.32f, hole = 0.13f;
    const int teeth = 8;
    juce::Path p;
    for (int i = 0; i < teeth * 4; ++i)
    {
        // Each tooth: two points out, two points in, so the teeth have flat tops.
        const float a = juce::MathConstants<float>::twoPi * ((float) i - 0.5f) / (float) (teeth * 4);
        // Points 1 and 2 of each group of four lie on the outer radius, the other two on the inner
        // one. Tops, flanks and gaps therefore each take 1/32 of a turn.
        const float rad = ((i % 4) == 1 || (i % 4) == 2) ? outer : inner;
        const float x = cx + std::sin (a) * rad, y = cy - std::cos (a) * rad;
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    p.closeSubPath();
    // The hole runs the other way round, so it stays empty under non-zero winding too.
    p.addCentredArc (cx, cy, hole, hole, 0.0f, juce::MathConstants<float>::twoPi, 0.0f, true);
    p.closeSubPath();
    return p;
}
} // namespace

// Both the routing test and the drawing use this switch, so a new case here is enough to make a
// symbol available. The path is replaced, not added to, and is left alone when the result is
// false; the advance is written in either case.
bool RoutedTypeface::drawnSymbol (juce::juce_wchar c, juce::Path& path, float& advance)
{
    advance = 0.9f;
    switch ((int) c)
    {
        case 0x25b2:
            path = triangle (0.1f, 0.0f, 0.8f, 0.0f, 0.45f, -0.62f);
            return true; // ▲
        case 0x25bc:
            path = triangle (0.1f, -0.62f, 0.8f, -0.62f, 0.45f, 0.0f);
            return true; // ▼
        case 0x25b6:
            path = triangle (0.14f, -0.66f, 0.14f, 0.04f, 0.76f, -0.31f);
            return true; // ▶
        case 0x25c0:
            path = triangle (0.76f, -0.66f, 0.76f, 0.04f, 0.14f, -0.31f);
            return true; // ◀
        case 0x25b4:
            advance = 0.6f;
            path = triangle (0.08f, 0.0f, 0.52f, 0.0f, 0.3f, -0.4f);
            return true; // ▴
        case 0x25be:
            advance = 0.6f;
            path = triangle (0.08f, -0.4f, 0.52f, -0.4f, 0.3f, 0.0f);
            return true; // ▾
        case 0x25b8:
            advance = 0.6f;
            path = triangle (0.1f, -0.52f, 0.1f, -0.08f, 0.5f, -0.3f);
            return true; // ▸
        case 0x25c2:
            advance = 0.6f;
            path = triangle (0.5f, -0.52f, 0.5f, -0.08f, 0.1f, -0.3f);
            return true; // ◂
        case 0x2192:
            path = arrow (true);
            return true; // →
        case 0x2190:
            path = arrow (false);
            return true; // ←
        case 0x21b7:
            path = turnArrow (true);
            return true; // ↷
        case 0x21b6:
            path = turnArrow (false);
            return true; // ↶
        case 0x2699:
            advance = 1.0f;
            path = gear();
            return true; // ⚙
        case 0x2713:     // ✓
        case 0x2714:
        {
            juce::Path tick;
            tick.startNewSubPath (0.12f, -0.34f);
            tick.lineTo (0.34f, -0.1f);
            tick.lineTo (0.8f, -0.66f);
            path = strokeOutline (tick, 0.1f);
            return true;
        }
        case 0x2715: // ✕
        case 0x2716:
        {
            // Two separate strokes in one path, so a single call to strokeOutline gives both bars
            // of the cross.
            juce::Path cross;
            cross.startNewSubPath (0.18f, -0.62f);
            cross.lineTo (0.72f, -0.08f);
            cross.startNewSubPath (0.72f, -0.62f);
            cross.lineTo (0.18f, -0.08f);
            path = strokeOutline (cross, 0.09f);
            return true;
        }
        default:
            return false;
    }
}

namespace
{
// The table information must be valid because coverage and scaling are computed from it, even
// before a deferred face is parsed. typefaceAt relies on this test when it assumes that one of the
// two pointers is set.
bool usable (const RoutedTypeface::Face& f)
{
    return (f.typeface != nullptr || f.deferred != nullptr) && f.info.valid;
}

// Our own FreeType typeface; JUCE's when FreeType refuses the bytes (it is never null).
juce::Typeface::Ptr parseFace (const void* data, size_t size)
{
    if (auto face = EmbeddedTypeface::create (data, size))
        return face;
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

// The primary face's name and style; a deferred face is named from its own name table.
juce::String nameOf (const std::vector<RoutedTypeface::Face>& faces, bool style)
{
    if (faces.empty() || ! usable (faces.front()))
        return {};
    const auto& f = faces.front();
    // Reading the name from the table information keeps construction from forcing the parse of a
    // deferred face.
    if (f.typeface != nullptr)
        return style ? f.typeface->getStyle() : f.typeface->getName();
    return juce::String::fromUTF8 (style ? f.info.style.c_str() : f.info.family.c_str());
}
} // namespace

juce::Typeface::Ptr RoutedTypeface::DeferredTypeface::get()
{
    // Callers that arrive during the parse wait here until it is done. Afterwards the pointer is
    // not written again, so reading it needs no lock.
    std::call_once (once, [this] {
        typeface = parseFace (data, size);
        // Set after the pointer, so whoever sees isParsed() return true can count on the parse
        // having finished.
        parsed = true;
    });
    return typeface;
}

void RoutedTypeface::DeferredTypeface::startParsing()
{
    // The future also serves as the mark that a worker was started. It is checked and assigned
    // without a lock, so calls to startParsing must not overlap. The async policy forces a real
    // thread; a deferred launch would do nothing until someone waited on it.
    if (! parse.valid())
        parse = std::async (std::launch::async, [this] { get(); });
}

RoutedTypeface::RoutedTypeface (std::vector<Face> facesToUse)
    : juce::Typeface (nameOf (facesToUse, false), nameOf (facesToUse, true))
{
    // Unusable faces are dropped here, so a face index counts only the kept ones and the first
    // kept face acts as primary.
    for (auto& f : facesToUse)
        if (usable (f))
            faces.push_back (std::move (f));

    // JUCE sizes a typeface by line height, and the em takes a different share of that in each
    // font. With 0.8 for the primary and 0.5 for a fallback, the fallback is scaled by 1.6; the
    // primary's own factor is 1. Entries match faces by index.
    const float primaryEm = faces.empty() ? 1.0f : faces.front().info.emInLineHeights();
    for (const auto& f : faces)
        scales.push_back (primaryEm / f.info.emInLineHeights());
}

RoutedTypeface::Face RoutedTypeface::loadFace (const void* data, size_t size)
{
    Face face;
    if (data == nullptr || size == 0)
        return face;
    face.info = TrueTypeInfo::read (data, size);
    if (face.info.valid)
        face.typeface = parseFace (data, size);
    return face;
}

// Coverage, names and scaling come from the tables read here, so routing works before any parse.
// Copies of the Face share one DeferredTypeface and therefore one parse.
RoutedTypeface::Face RoutedTypeface::deferredFace (const void* data, size_t size)
{
    Face face;
    if (data == nullptr || size == 0)
        return face;
    face.info = TrueTypeInfo::read (data, size);
    if (face.info.valid)
        face.deferred = std::make_shared<DeferredTypeface> (data, size);
    return face;
}

// The index must be that of a kept face. For a deferred face this call may parse the font or wait
// for a parse under way.
juce::Typeface& RoutedTypeface::typefaceAt (size_t index) const
{
    const auto& f = faces[index];
    return f.typeface != nullptr ? *f.typeface : *f.deferred->get();
}

int RoutedTypeface::faceFor (juce::juce_wchar c) const noexcept
{
    // Controls, spaces and line breaks stay with the primary face (its metrics for them).
    if (c < 0x21)
        return faces.empty() ? -1 : 0;
    // Real glyphs win over drawn symbols: ▶ is drawn in code only when no face covers it.
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].info.covers ((char32_t) c))
            return (int) i;
    juce::Path unused;
    float advance = 0;
    if (drawnSymbol (c, unused, advance))
        return kDrawnSymbol;
    // An uncovered character goes to the primary face; -1 comes back only when there are no faces
    // at all.
    return faces.empty() ? -1 : 0;
}

// Calls fn with the face, the text and the character count of each run, in text order. If no face
// has ▶, "A▶▶B" gives four runs: A, ▶, ▶ and B. A space belongs to the primary face, so it also
// ends a run of fallback text.
template <typename Fn>
void RoutedTypeface::forEachRun (const juce::String& text, Fn&& fn) const
{
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        const auto runStart = p;
        const int face = faceFor (*p);
        int length = 0;
        // Each drawn symbol is its own run; face runs go on while the face stays.
        do
        {
            ++p;
            ++length;
        } while (face != kDrawnSymbol && ! p.isEmpty() && faceFor (*p) == face);
        fn (face, juce::String (runStart, p), length);
    }
}

// Only the primary face sets the line metrics, so fallback text does not move the baseline.
// Without faces, 0.8 and 0.2 still add up to one line height.
float RoutedTypeface::getAscent() const
{
    return faces.empty() ? 0.8f : typefaceAt (0).getAscent();
}

float RoutedTypeface::getDescent() const
{
    return faces.empty() ? 0.2f : typefaceAt (0).getDescent();
}

float RoutedTypeface::getHeightToPointsFactor() const
{
    return faces.empty() ? 1.0f : typefaceAt (0).getHeightToPointsFactor();
}

float RoutedTypeface::getStringWidth (const juce::String& text)
{
    float width = 0;
    const float em = faces.empty() ? 1.0f : faces.front().info.emInLineHeights();
    forEachRun (text, [&] (int face, const juce::String& run, int) {
        if (face == kDrawnSymbol)
        {
            juce::Path unused;
            float advance = 0;
            drawnSymbol (run[0], unused, advance);
            // Drawn advances are in em units and widths in line heights: 0.9 with an em of 0.8
            // adds 0.72. getGlyphPositions must add the same amounts, or measured and laid out
            // text would differ.
            width += advance * em;
        }
        else if (face >= 0)
            width += typefaceAt ((size_t) face).getStringWidth (run) * scales[(size_t) face];
    });
    return width;
}

void RoutedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                        juce::Array<float>& xOffsets)
{
    float x = 0;
    // The offsets hold one entry more than the glyphs: the start, then the right edge of each
    // character.
    xOffsets.add (0);
    const float em = faces.empty() ? 1.0f : faces.front().info.emInLineHeights();
    forEachRun (text, [&] (int face, const juce::String& run, int length) {
        if (face == kDrawnSymbol)
        {
            juce::Path unused;
            float advance = 0;
            drawnSymbol (run[0], unused, advance);
            glyphs.add ((kDrawnSymbol << kFaceShift) | (int) run[0]);
            x += advance * em;
            xOffsets.add (x);
            return;
        }
        if (face < 0)
        {
            for (int i = 0; i < length; ++i)
            {
                // With no faces, characters still get a glyph number each but take up no width.
                glyphs.add (0);
                xOffsets.add (x);
            }
            return;
        }
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        typefaceAt ((size_t) face).getGlyphPositions (run, runGlyphs, runOffsets);
        const float k = scales[(size_t) face];
        // JUCE's text layout walks characters and glyphs together: one glyph per character.
        for (int i = 0; i < length; ++i)
        {
            const int g = i < runGlyphs.size() ? runGlyphs[i] : 0;
            glyphs.add ((face << kFaceShift) | (g & kCodeMask));
            // Entry 0 of the run's offsets is its own start, so character i ends at entry i + 1.
            // With x = 2, k = 1.2 and run offsets 0, 0.5, 1.1, the edges land at 2.6 and 3.32. If
            // the face returned fewer offsets, the last one is repeated.
            xOffsets.add (x + k * runOffsets[juce::jmin (i + 1, runOffsets.size() - 1)]);
        }
        x = xOffsets.getLast();
    });
}

bool RoutedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // Reverses the packing of getGlyphPositions: 2097157 gives face 1, code 5. For a drawn symbol
    // the code is the character itself, which fits because code points need no more than 21 bits.
    const int face = glyphNumber >> kFaceShift, code = glyphNumber & kCodeMask;
    if (face == kDrawnSymbol)
    {
        float advance = 0;
        if (! drawnSymbol ((juce::juce_wchar) code, path, advance))
            return false;
        const float em = faces.empty() ? 1.0f : faces.front().info.emInLineHeights();
        path.applyTransform (juce::AffineTransform::scale (em));
        return true;
    }
    if (face < 0 || face >= (int) faces.size())
        return false;
    if (! typefaceAt ((size_t) face).getOutlineForGlyph (code, path))
        return false;
    // The primary face's factor is 1, so its outlines need no transform.
    if (face != 0)
        path.applyTransform (juce::AffineTransform::scale (scales[(size_t) face]));
    return true;
}

} // namespace korvid
