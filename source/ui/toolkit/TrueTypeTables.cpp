/*
 * Reads em size, line metrics, names and character coverage out of the raw bytes of a font file.
 * TrueTypeInfo::read looks each table up in the directory, decodes the preferred cmap subtable
 * into ranges, then sorts and merges them, the order that the binary search in covers() depends
 * on. All numbers pass through a bounds-checked reader that gives 0 beyond the data, so a
 * truncated file leads to missing values instead of stray reads.
 */
#include "ui/toolkit/TrueTypeTables.h"

#include <algorithm>

namespace korvid
{
namespace
{
// Builds big-endian numbers byte by byte, so neither the host's byte order nor the alignment of
// the data matters.
struct Reader
{
    const std::uint8_t* data;
    size_t size;

    // Subtracting instead of adding offset and length keeps huge values from wrapping round and
    // passing the test.
    bool has (size_t offset, size_t length) const noexcept { return offset <= size && length <= size - offset; }
    std::uint16_t u16 (size_t o) const noexcept
    {
        return has (o, 2) ? (std::uint16_t) ((data[o] << 8) | data[o + 1]) : 0;
    }
    std::int16_t s16 (size_t o) const noexcept { return (std::int16_t) u16 (o); }
    std::uint32_t u32 (size_t o) const noexcept
    {
        return has (o, 4) ? ((std::uint32_t) data[o] << 24) | ((std::uint32_t) data[o + 1] << 16)
                | ((std::uint32_t) data[o + 2] << 8) | data[o + 3]
                          : 0;
    }
};

// Returns 0 for a table that is absent or runs past the data; 0 can't be a real table, as the file
// header is there. Callers test the offset before they use length.
size_t findTable (const Reader& r, const char tag[4], size_t& length)
{
    const int numTables = r.u16 (4);
    for (int i = 0; i < numTables; ++i)
    {
        const size_t rec = 12 + (size_t) i * 16;
        if (! r.has (rec, 16))
            break;
        if (std::equal (tag, tag + 4, r.data + rec))
        {
            const size_t offset = r.u32 (rec + 8);
            length = r.u32 (rec + 12);
            return r.has (offset, length) ? offset : 0;
        }
    }
    length = 0;
    return 0;
}

// Drops inverted ranges, such as the one left when a one-character group loses its only character
// to glyph 0.
void addRange (std::vector<TrueTypeInfo::Range>& out, char32_t first, char32_t last)
{
    if (first <= last)
        out.push_back ({ first, last });
}

// Format 4: segments of 16-bit code points; a segment maps through idDelta or a glyph array,
// and either may still land on glyph 0, which is not coverage.
void readFormat4 (const Reader& r, size_t sub, std::vector<TrueTypeInfo::Range>& out)
{
    // This is twice the segment count, hence the byte size of each of the four parallel arrays;
    // two padding bytes follow the first. With sub 0 and a value of 4, ends is 14, starts 20,
    // deltas 24 and rangeOffsets 28.
    const int segX2 = r.u16 (sub + 6);
    const size_t ends = sub + 14, starts = ends + (size_t) segX2 + 2, deltas = starts + (size_t) segX2,
                 rangeOffsets = deltas + (size_t) segX2;
    for (int s = 0; s < segX2 / 2; ++s)
    {
        const std::uint32_t end = r.u16 (ends + (size_t) s * 2), start = r.u16 (starts + (size_t) s * 2);
        const std::uint16_t delta = r.u16 (deltas + (size_t) s * 2);
        const size_t roPos = rangeOffsets + (size_t) s * 2;
        const std::uint16_t ro = r.u16 (roPos);
        // The format closes its segment list with one that starts at 0xffff, which is no
        // character.
        if (start > end || start == 0xffff)
            continue;
        char32_t runStart = 0;
        bool inRun = false;
        // The counter is wider than 16 bits because end may be 0xffff, where a 16-bit one would
        // wrap and never stop.
        for (std::uint32_t c = start; c <= end; ++c)
        {
            std::uint32_t glyph = 0;
            // The sum is taken modulo 65536, so a delta can act as negative: 0x41 with delta
            // 0xffe3 gives glyph 0x24.
            if (ro == 0)
                glyph = (c + delta) & 0xffff;
            else
            {
                // The offset counts in bytes from its own place in the rangeOffsets array. A 0
                // found there means no glyph and must not be shifted by the delta.
                const size_t at = roPos + ro + (size_t) (c - start) * 2;
                glyph = r.u16 (at);
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xffff;
            }
            if (glyph != 0 && ! inRun)
            {
                runStart = c;
                inRun = true;
            }
            else if (glyph == 0 && inRun)
            {
                addRange (out, runStart, c - 1);
                inRun = false;
            }
        }
        if (inRun)
            addRange (out, runStart, end);
    }
}

// Format 12: groups of 32-bit code points mapped to consecutive glyphs.
void readFormat12 (const Reader& r, size_t sub, std::vector<TrueTypeInfo::Range>& out)
{
    const std::uint32_t groups = r.u32 (sub + 12);
    // The count comes from the file, but the loop stops at the first group beyond the data, so an
    // inflated one costs nothing.
    for (std::uint32_t g = 0; g < groups; ++g)
    {
        const size_t at = sub + 16 + (size_t) g * 12;
        if (! r.has (at, 12))
            break;
        const char32_t first = r.u32 (at), last = std::min<char32_t> (r.u32 (at + 4), 0x10ffff);
        const std::uint32_t startGlyph = r.u32 (at + 8);
        // Only the first character of a group can land on glyph 0: 0x20 to 0x7e starting at glyph
        // 0 yields 0x21 to 0x7e.
        addRange (out, startGlyph == 0 ? first + 1 : first, last);
    }
}
// Writes one to four bytes by size of the code point; 0xe9 becomes 0xc3 0xa9.
void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// A Unicode (Windows or Unicode platform, UTF-16BE) record of the name table, or "".
std::string readName (const Reader& r, size_t table, size_t tableLength, int nameId)
{
    const int count = r.u16 (table + 2);
    const size_t strings = table + r.u16 (table + 4);
    for (int i = 0; i < count; ++i)
    {
        const size_t rec = table + 6 + (size_t) i * 12;
        if (! r.has (rec, 12) || rec + 12 > table + tableLength)
            break;
        const int platform = r.u16 (rec), encoding = r.u16 (rec + 2), language = r.u16 (rec + 4);
        // Windows records count only in US English (0x409), while Unicode platform records are
        // taken whatever their language.
        const bool unicode = platform == 0 || (platform == 3 && encoding == 1 && language == 0x409);
        if (! unicode || r.u16 (rec + 6) != nameId)
            continue;
        const size_t length = r.u16 (rec + 8), at = strings + r.u16 (rec + 10);
        if (! r.has (at, length))
            continue;
        std::string out;
        for (size_t o = 0; o + 1 < length; o += 2)
        {
            char32_t c = r.u16 (at + o);
            if (c >= 0xd800 && c < 0xdc00 && o + 3 < length)
            {
                // Joins a surrogate pair: 0xd83d 0xde00 gives 0x1f600.
                c = 0x10000 + ((c - 0xd800) << 10) + (char32_t) (r.u16 (at + o + 2) - 0xdc00);
                o += 2;
            }
            appendUtf8 (out, c);
        }
        if (! out.empty())
            return out;
    }
    return {};
}
} // namespace

bool TrueTypeInfo::covers (char32_t c) const noexcept
{
    // Finds the first range starting after c, so only the one before it can hold c. With 0x20 to
    // 0x7e and 0xa0 to 0xff, 0x80 is checked against the first range and fails.
    auto it = std::upper_bound (ranges.begin(), ranges.end(), c,
                                [] (char32_t v, const Range& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev (it)->last;
}

float TrueTypeInfo::emInLineHeights() const noexcept
{
    // The descender is normally negative, so this adds up: 900 and -350 make 1250, and an em of
    // 1000 returns 0.8.
    const int line = ascender - descender;
    return (valid && line > 0) ? (float) unitsPerEm / (float) line : 1.0f;
}

TrueTypeInfo TrueTypeInfo::read (const void* data, size_t size)
{
    TrueTypeInfo info;
    if (data == nullptr || size < 12)
        return info;
    const Reader r { static_cast<const std::uint8_t*> (data), size };

    size_t length = 0;
    if (const size_t head = findTable (r, "head", length); head != 0 && length >= 54)
        info.unitsPerEm = r.u16 (head + 18);
    if (const size_t hhea = findTable (r, "hhea", length); hhea != 0 && length >= 36)
    {
        info.ascender = r.s16 (hhea + 4);
        info.descender = r.s16 (hhea + 6);
    }

    if (const size_t name = findTable (r, "name", length); name != 0 && length >= 6)
    {
        info.family = readName (r, name, length, 16);
        if (info.family.empty())
            info.family = readName (r, name, length, 1);
        info.style = readName (r, name, length, 17);
        if (info.style.empty())
            info.style = readName (r, name, length, 2);
    }

    const size_t cmap = findTable (r, "cmap", length);
    if (cmap == 0)
        return info;
    // Prefer the full-repertoire table (format 12), then the BMP one (format 4).
    size_t best = 0;
    int bestFormat = 0;
    const int numSubtables = r.u16 (cmap + 2);
    for (int i = 0; i < numSubtables; ++i)
    {
        const size_t rec = cmap + 4 + (size_t) i * 8;
        const int platform = r.u16 (rec), encoding = r.u16 (rec + 2);
        const size_t sub = cmap + r.u32 (rec + 4);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int format = r.u16 (sub);
        // Format 4 never replaces format 12, whatever their order in the file; among equals the
        // last one wins.
        if (unicode && r.has (sub, 16) && (format == 12 || (format == 4 && bestFormat != 12)))
        {
            best = sub;
            bestFormat = format;
        }
    }
    if (bestFormat == 12)
        readFormat12 (r, best, info.ranges);
    else if (bestFormat == 4)
        readFormat4 (r, best, info.ranges);

    std::sort (info.ranges.begin(), info.ranges.end(),
               [] (const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> merged;
    for (const auto& range : info.ranges)
    {
        // Adding 1 also joins ranges that merely touch: 0x20 to 0x7e and 0x7f to 0x9f become one.
        if (! merged.empty() && range.first <= merged.back().last + 1)
            merged.back().last = std::max (merged.back().last, range.last);
        else
            merged.push_back (range);
    }
    info.ranges = std::move (merged);
    info.valid = info.unitsPerEm > 0 && ! info.ranges.empty();
    return info;
}

} // namespace korvid
