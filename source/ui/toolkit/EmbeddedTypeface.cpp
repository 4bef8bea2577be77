/*
 * Reads a font from memory with FreeType and hands its glyphs to JUCE as vector paths, one
 * character at a time as they are asked for. create opens and checks the face, the constructor
 * publishes its name and ascent, and loadGlyphIfPossible adds the outline, advance and kerning of
 * a character. These lengths are divided by ascender minus descender, so they share one unit and
 * must keep the same divisor.
 */
#include "ui/toolkit/EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace korvid
{

struct EmbeddedTypeface::FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~FreeType()
    {
        // The face goes before the library, because closing the library also frees the faces
        // opened from it. The null checks cover a create that stopped halfway.
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
};

namespace
{
// FreeType's outline in JUCE's units: 1 = ascender − descender, y pointing down.
bool outlineToPath (const FT_Outline& outline, float scale, juce::Path& path)
{
    const auto* tags = outline.tags;
    const auto* points = outline.points;
    // With an ascender of 1900 and a descender of -500 the scale is 1/2400, so a point at y 1200
    // lands at -0.5, above the baseline.
    const auto x = [&] (int i) { return scale * (float) points[i].x; };
    const auto y = [&] (int i) { return -scale * (float) points[i].y; };

    for (int c = 0; c < outline.n_contours; ++c)
    {
        // FreeType stores the index of the last point of each contour. With ends 3 and 9, the
        // second contour covers points 4 to 9.
        const int first = c == 0 ? 0 : outline.contours[c - 1] + 1, last = outline.contours[c];
        for (int p = first; p <= last; ++p)
        {
            const auto tag = FT_CURVE_TAG (tags[p]);
            if (p == first)
            {
                // A contour that starts off the curve starts at the midpoint to its last point.
                if (tag == FT_Curve_Tag_Conic)
                {
                    float x2 = x (last), y2 = y (last);
                    // When the last point is on the curve, the contour starts exactly there and no
                    // midpoint is needed.
                    if (FT_CURVE_TAG (tags[last]) != FT_Curve_Tag_On)
                    {
                        x2 = (x (p) + x2) * 0.5f;
                        y2 = (y (p) + y2) * 0.5f;
                    }
                    path.startNewSubPath (x2, y2);
                }
                else
                    path.startNewSubPath (x (p), y (p));
            }

            if (tag == FT_Curve_Tag_On)
            {
                if (p != first)
                    path.lineTo (x (p), y (p));
            }
            else if (tag == FT_Curve_Tag_Conic)
            {
                // The last control point wraps round to the first point, which closes the curve.
                const int next = p == last ? first : p + 1;
                const float cx = x (p), cy = y (p);
                float x2 = x (next), y2 = y (next);
                // Two control points in a row imply the on-curve point halfway between them.
                if (FT_CURVE_TAG (tags[next]) == FT_Curve_Tag_Conic)
                {
                    // Controls at (0, 0) and (10, 4) meet at (5, 2). Here p is not advanced
                    // further, because the next point is still needed as the control of its own
                    // curve; an on-curve end point is consumed instead.
                    x2 = (cx + x2) * 0.5f;
                    y2 = (cy + y2) * 0.5f;
                }
                else
                    ++p;
                path.quadraticTo (cx, cy, x2, y2);
            }
            else if (tag == FT_Curve_Tag_Cubic)
            {
                // A cubic segment takes two control points and an on-curve end, which may wrap to
                // the contour's first point. Other sequences reject the whole outline, and the p
                // >= last test comes first so that the tags are not read past the contour.
                const int next1 = p + 1, next2 = p == last - 1 ? first : p + 2;
                if (p >= last || FT_CURVE_TAG (tags[next1]) != FT_Curve_Tag_Cubic
                    || FT_CURVE_TAG (tags[next2]) != FT_Curve_Tag_On)
                    return false;
                path.cubicTo (x (p), y (p), x (next1), y (next1), x (next2), y (next2));
                p += 2;
            }
        }
        path.closeSubPath();
    }
    return true;
}
} // namespace

juce::Typeface::Ptr EmbeddedTypeface::create (const void* data, size_t size)
{
    // The owner exists before FreeType is opened, so the early returns below release whatever was
    // acquired.
    auto ft = std::make_unique<FreeType>();
    if (data == nullptr || size == 0 || FT_Init_FreeType (&ft->library) != 0)
        return nullptr;
    // FreeType does not copy these bytes, so they must outlive the typeface.
    if (FT_New_Memory_Face (ft->library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &ft->face) != 0)
    {
        ft->face = nullptr;
        return nullptr;
    }
    // Without a Unicode map the first one available is used, since character lookup needs a
    // selected map.
    if (FT_Select_Charmap (ft->face, ft_encoding_unicode) != 0 && ft->face->num_charmaps > 0)
        FT_Set_Charmap (ft->face, ft->face->charmaps[0]);
    // This height is the divisor for the ascent and for glyph scaling, so zero cannot be accepted.
    if (ft->face->ascender - ft->face->descender == 0)
        return nullptr;
    return new EmbeddedTypeface (std::move (ft));
}

EmbeddedTypeface::EmbeddedTypeface (std::unique_ptr<FreeType> ft)
    : freeType (std::move (ft))
{
    const auto* face = freeType->face;
    // JUCE wants the ascent as a fraction of the full height: 1900 / 2400 is about 0.79.
    setCharacteristics (face->family_name, face->style_name,
                        (float) face->ascender / (float) (face->ascender - face->descender), L' ');
}

EmbeddedTypeface::~EmbeddedTypeface() = default;

bool EmbeddedTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* face = freeType->face;
    // A character the face does not map gives index 0, the font's missing-glyph shape, so success
    // here does not show that the face has the character.
    const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
    // Unscaled loading returns outline and metrics in font units, so no pixel size has to be set
    // beforehand.
    if (FT_Load_Glyph (face, glyphIndex,
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING)
            != 0
        || face->glyph->format != ft_glyph_format_outline)
        return false;

    const float height = (float) (face->ascender - face->descender), scale = 1.0f / height;
    juce::Path shape;
    if (! outlineToPath (face->glyph->outline, scale, shape))
        return false;
    // A space has no contours and is added as an empty path that still carries its advance.
    addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);

    if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
    {
        // Walks the whole character map for each glyph loaded, until FreeType reports index 0 for
        // the end. Pairs are looked up by glyph index but stored by character code, and zero
        // kerning is left out.
        FT_UInt right = 0;
        auto rightCode = FT_Get_First_Char (face, &right);
        while (right != 0)
        {
            FT_Vector kerning;
            if (FT_Get_Kerning (face, glyphIndex, right, ft_kerning_unscaled, &kerning) == 0 && kerning.x != 0)
                addKerningPair (character, (juce::juce_wchar) rightCode, (float) kerning.x / height);
            rightCode = FT_Get_Next_Char (face, rightCode, &right);
        }
    }
    return true;
}

} // namespace korvid
