/*
 * Finds the parts of a PNG that inflate on their own and decodes them. findPngSegments walks the
 * chunks and notes the IDAT pieces and the kvSg table, which readTable and completeSegments check
 * against the image height and the zlib stream. PngSegmentReader then inflates a segment, undoes
 * the row filters and passes pixels on, keeping an Adler-32 that combineChecksums can join with
 * those of other readers. The pieces point into the caller's bytes, which must outlive the
 * PngSegments, and that must outlive its readers.
 */
#include "PngSegments.h"

#include <zlib.h>

#include <cstring>
#include <cstdlib>

namespace korvid
{
namespace
{
std::uint32_t bigEndian (const std::uint8_t* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

// Reads length + 8 bytes from type on, so the caller must first know that the whole chunk lies
// within the file.
bool crcMatches (const std::uint8_t* type, size_t length)
{
    // The CRC covers the chunk type and data and follows them.
    const auto crc = crc32 (0L, type, (uInt) (length + 4));
    return crc == bigEndian (type + 4 + length);
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
int paeth (int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reads the table: a count, then each segment's first row and the stream offset it starts at.
bool readTable (const std::uint8_t* data, size_t length, PngSegments& file)
{
    if (length < 4)
        return false;
    // Capping count by the height first keeps 8 * count from overflowing. Two entries need exactly
    // 4 + 16 = 20 bytes.
    const auto count = bigEndian (data);
    if (count == 0 || count > (std::uint32_t) file.height || length != 4 + 8 * (size_t) count)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        PngSegments::Segment s;
        s.firstRow = (int) bigEndian (data + 4 + 8 * i);
        s.offset = bigEndian (data + 8 + 8 * i);
        // The first segment starts at row 0 and offset 2, right after the two-byte zlib header.
        // Later ones must rise in both row and offset, which gives each segment at least one row.
        if (i == 0 ? (s.firstRow != 0 || s.offset != 2)
                   : (s.firstRow <= file.segments.back().firstRow || s.offset <= file.segments.back().offset))
            return false;
        if (s.firstRow >= file.height)
            return false;
        file.segments.push_back (s);
    }
    return true;
}

// Checks the table against the stream's size and the zlib header, and fills in each segment's
// rows and length; the last one ends before the stream's checksum.
bool completeSegments (PngSegments& file)
{
    // Looks a stream offset up in the pieces, because the zlib header and checksum may be split
    // across IDAT chunks.
    auto byteAt = [&file] (size_t offset) -> int {
        for (const auto& piece : file.pieces)
            if (offset >= piece.streamOffset && offset < piece.streamOffset + piece.size)
                return piece.data[offset - piece.streamOffset];
        return -1;
    };
    if (file.streamLength < 2 + 4)
        return false;
    // Accepts deflate with a window of at most 32K and no preset dictionary, and the two bytes as
    // one number must divide by 31: 0x78 0x9C is 30876 = 31 * 996.
    const int cmf = byteAt (0), flg = byteAt (1);
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0)
        return false;
    std::uint8_t trailer[4];
    for (size_t i = 0; i < 4; ++i)
        trailer[i] = (std::uint8_t) byteAt (file.streamLength - 4 + i);
    file.adler = bigEndian (trailer);

    const size_t end = file.streamLength - 4;
    for (size_t i = 0; i < file.segments.size(); ++i)
    {
        auto& s = file.segments[i];
        const bool last = i + 1 == file.segments.size();
        // A segment runs up to the start of the next. With offsets 2 and 500 in a stream of 1000
        // bytes, the lengths are 498 and 496, as the last four bytes are the checksum.
        const size_t next = last ? end : file.segments[i + 1].offset;
        if (s.offset >= next || next > end)
            return false;
        s.length = next - s.offset;
        s.rows = (last ? file.height : file.segments[i + 1].firstRow) - s.firstRow;
    }
    return true;
}
} // namespace

PngSegments findPngSegments (const void* data, size_t size)
{
    static const std::uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    PngSegments file;
    if (bytes == nullptr || size < 8 || std::memcmp (bytes, signature, 8) != 0)
        return {};

    const std::uint8_t* table = nullptr;
    size_t tableLength = 0;
    bool idatEnded = false;
    for (size_t at = 8; at < size;)
    {
        // Length, type and CRC take 12 bytes even in an empty chunk. Testing this first keeps the
        // subtraction below from wrapping, and the length test then keeps the body and CRC inside
        // the file.
        if (size - at < 12)
            return {};
        const size_t length = bigEndian (bytes + at);
        const auto* type = bytes + at + 4;
        if (length > size - at - 12)
            return {};
        const auto* body = type + 4;
        const bool isIdat = std::memcmp (type, "IDAT", 4) == 0;
        if (at == 8)
        {
            if (std::memcmp (type, "IHDR", 4) != 0 || length != 13 || ! crcMatches (type, length))
                return {};
            file.width = (int) bigEndian (body);
            file.height = (int) bigEndian (body + 4);
            const int depth = body[8], colour = body[9];
            if (file.width <= 0 || file.height <= 0 || file.width > (1 << 20) || file.height > (1 << 20) || depth != 8
                || (colour != 6 && colour != 2) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return {};
            file.channels = colour == 6 ? 4 : 3;
        }
        else if (isIdat)
        {
            // The image data is one run of IDAT chunks; their CRCs are checked as they are read.
            if (idatEnded)
                return {};
            // The offset is the sum of the sizes before it: chunks of 8192 and 300 bytes start at
            // 0 and 8192.
            file.pieces.push_back ({ file.streamLength, length, body });
            file.streamLength += length;
        }
        else if (std::memcmp (type, "kvSg", 4) == 0)
        {
            if (table != nullptr || ! crcMatches (type, length))
                return {};
            table = body;
            tableLength = length;
        }
        if (! isIdat && ! file.pieces.empty())
            idatEnded = true;
        at += 12 + length;
        if (std::memcmp (type, "IEND", 4) == 0)
            break;
    }
    // Waits until the walk is over, because the table may precede the image data and
    // completeSegments needs the full stream length.
    if (table == nullptr || file.width == 0 || ! readTable (table, tableLength, file) || ! completeSegments (file))
        return {};
    return file;
}

PngSegmentReader::PngSegmentReader (const PngSegments& f)
    : file (f),
      adler ((std::uint32_t) adler32 (0L, nullptr, 0))
{
    // The extra byte in front holds the row's filter type.
    current.resize (1 + file.rowBytes());
    previous.resize (1 + file.rowBytes());
    pixels.resize ((size_t) file.width);
}

PngSegmentReader::~PngSegmentReader() = default;

bool PngSegmentReader::checkChunks (const PngSegments::Segment& s) const
{
    // Each chunk is checked by the reader of the segment its data starts in (the first chunk
    // holds the zlib header, before the first segment).
    const size_t from = s.firstRow == 0 ? 0 : s.offset;
    // The last segment also covers the four checksum bytes, so a chunk that starts among them is
    // checked too. With chunks at 0, 400 and 600 and a second segment at 500, the first segment
    // checks two chunks and the second checks one.
    const size_t to = s.offset + s.length == file.streamLength - 4 ? file.streamLength : s.offset + s.length;
    for (const auto& piece : file.pieces)
        if (piece.streamOffset >= from && piece.streamOffset < to && ! crcMatches (piece.data - 4, piece.size))
            return false;
    return true;
}

// Restores current in place from left to right, so the left neighbour it adds is already restored;
// previous must hold the restored row above. Sums wrap at 256: 250 + 10 gives 4.
bool PngSegmentReader::unfilter()
{
    const int bpp = file.channels;
    const size_t n = file.rowBytes();
    auto* row = current.data() + 1;
    const auto* up = previous.data() + 1;
    switch (current[0])
    {
        case 0:
            break;
        case 1:
            // The first pixel has no left neighbour, which counts as zero, so its bytes stay as
            // they are.
            for (size_t i = (size_t) bpp; i < n; ++i)
                row[i] = (std::uint8_t) (row[i] + row[i - (size_t) bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i)
                row[i] = (std::uint8_t) (row[i] + up[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i)
                row[i] = (std::uint8_t) (row[i] + ((i >= (size_t) bpp ? row[i - (size_t) bpp] : 0) + up[i]) / 2);
            break;
        case 4:
            for (size_t i = 0; i < n; ++i)
            {
                const bool left = i >= (size_t) bpp;
                row[i] = (std::uint8_t) (
                    row[i] + paeth (left ? row[i - (size_t) bpp] : 0, up[i], left ? up[i - (size_t) bpp] : 0));
            }
            break;
        default:
            return false;
    }
    return true;
}

bool PngSegmentReader::read (size_t index, const std::function<bool (const juce::PixelARGB*)>& row)
{
    if (index >= file.segments.size())
        return false;
    const auto& s = file.segments[index];
    const bool lastSegment = index + 1 == file.segments.size();
    if (! checkChunks (s))
        return false;

    // Negative window bits select raw deflate without header or checksum, since a segment starts
    // in the middle of the zlib stream.
    z_stream zs {};
    if (inflateInit2 (&zs, -15) != Z_OK)
        return false;
    struct End
    {
        z_stream& z;
        ~End() { inflateEnd (&z); }
    } end { zs };

    const size_t rowLength = current.size();
    size_t fill = 0;
    int rowsDone = 0;
    bool ended = false;
    for (const auto& piece : file.pieces)
    {
        // The overlap of piece and segment: a piece over 400 to 900 and a segment over 500 to 700
        // give 500 to 700.
        const size_t start = juce::jmax (piece.streamOffset, s.offset);
        const size_t stop = juce::jmin (piece.streamOffset + piece.size, s.offset + s.length);
        if (start >= stop)
            continue;
        zs.next_in = const_cast<Bytef*> (piece.data + (start - piece.streamOffset));
        zs.avail_in = (uInt) (stop - start);
        while (zs.avail_in > 0 && ! ended)
        {
            if (rowsDone == s.rows)
            {
                // Past the last row only the flush's empty block or the stream's end may follow.
                Bytef spare = 0;
                zs.next_out = &spare;
                zs.avail_out = 1;
                const int ret = inflate (&zs, Z_NO_FLUSH);
                // A byte landing in spare means more pixel data than the table promises.
                if (zs.avail_out == 0 || (ret != Z_OK && ret != Z_STREAM_END))
                    return false;
                ended = ret == Z_STREAM_END;
                continue;
            }
            // A row may span several pieces, so fill keeps its place between them.
            zs.next_out = current.data() + fill;
            zs.avail_out = (uInt) (rowLength - fill);
            const int ret = inflate (&zs, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END)
                return false;
            ended = ret == Z_STREAM_END;
            const size_t filled = rowLength - zs.avail_out;
            // Must come before unfilter(), since the stream's checksum covers the filter bytes and
            // the still filtered data.
            adler = (std::uint32_t) adler32 (adler, current.data() + fill, (uInt) (filled - fill));
            inflated += filled - fill;
            fill = filled;
            if (fill < rowLength)
                continue;
            // A segment's first row must not need the row above, which belongs to another segment.
            if ((rowsDone == 0 && current[0] > 1) || ! unfilter())
                return false;
            const auto* src = current.data() + 1;
            if (file.channels == 4)
                for (auto& pixel : pixels)
                {
                    pixel.setARGB (src[3], src[0], src[1], src[2]);
                    pixel.premultiply();
                    src += 4;
                }
            else
                for (auto& pixel : pixels)
                {
                    pixel.setARGB (0xff, src[0], src[1], src[2]);
                    src += 3;
                }
            if (! row (pixels.data()))
                return false;
            // The restored row becomes the row above for the next one, and the older buffer is
            // reused.
            std::swap (current, previous);
            fill = 0;
            ++rowsDone;
        }
        if (ended && zs.avail_in > 0)
            return false;
    }
    // Requires every promised row, no part of another, and the deflate stream's end in the last
    // segment alone.
    return rowsDone == s.rows && fill == 0 && ended == lastSegment;
}

// The parts must be given in stream order, and the second one's length is needed because it shifts
// the weight of the first part's bytes in the sum.
std::uint32_t combineChecksums (std::uint32_t first, std::uint32_t second, size_t secondLength)
{
    return (std::uint32_t) adler32_combine (first, second, (z_off_t) secondLength);
}

} // namespace korvid
