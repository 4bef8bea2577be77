#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace korvid
{

// A PNG whose image data restarts at known rows: our art tool flushes the zlib stream fully
// every few rows, filters the first row after each flush without the row above, and lists
// where each restart begins in the private chunk "kvSg" (other decoders skip it). Each
// segment then inflates and unfilters on its own, so a large strip decodes on several threads.
// Only 8-bit RGB and RGBA without interlacing are read this way; anything else, and a table
// that does not agree with the file, reads as no segments (the caller decodes serially).
struct PngSegments
{
    struct Segment
    {
        int firstRow = 0, rows = 0;
        size_t offset = 0, length = 0; // in the image data's zlib stream, without the header
    };
    // A piece of the zlib stream as it lies in one IDAT chunk.
    struct Piece
    {
        size_t streamOffset = 0, size = 0;
        const std::uint8_t* data = nullptr; // chunk type precedes it, its CRC follows
    };

    int width = 0, height = 0, channels = 0;
    std::vector<Segment> segments;
    std::vector<Piece> pieces;
    size_t streamLength = 0;
    std::uint32_t adler = 0; // the stream's own checksum of everything inflated

    bool isValid() const noexcept { return ! segments.empty(); }
    size_t rowBytes() const noexcept { return (size_t) width * (size_t) channels; }
};

// The segments of a PNG in memory; none when it has no table or anything does not check out.
PngSegments findPngSegments (const void* data, size_t size);

// Inflates and unfilters segments, one at a time, into premultiplied ARGB rows exactly as
// PngRowReader gives them. One per thread.
class PngSegmentReader
{
public:
    explicit PngSegmentReader (const PngSegments&);
    ~PngSegmentReader();

    // Hands each row of the segment to `row` in order (false from it stops); false when the
    // data is damaged or the read was stopped. Checks the CRC of every chunk whose part of the
    // stream starts in the segment, and adds the inflated bytes to the running checksum.
    bool read (size_t segment, const std::function<bool (const juce::PixelARGB*)>& row);

    // The zlib checksum of all bytes inflated by read() so far, for combining across readers.
    std::uint32_t checksum() const noexcept { return adler; }
    size_t bytesInflated() const noexcept { return inflated; }

private:
    bool checkChunks (const PngSegments::Segment&) const;
    bool unfilter();

    const PngSegments& file;
    std::vector<std::uint8_t> current, previous;
    std::vector<juce::PixelARGB> pixels;
    std::uint32_t adler;
    size_t inflated = 0;

    JUCE_DECLARE_NON_COPYABLE (PngSegmentReader)
};

// The stream's checksum from the checksums of consecutive parts, as zlib combines them.
std::uint32_t combineChecksums (std::uint32_t first, std::uint32_t second, size_t secondLength);

} // namespace korvid
