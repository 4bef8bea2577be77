/*
 * Turns a film strip's PNG bytes into a strip reduced by repeated halving, row by row or in bands
 * that can run at once. plan() checks the file against the art's size, groups segments into bands
 * and allocates the shared strip; decodeBand() feeds a band's rows through a StripReducer into its
 * part of that strip; result() releases it once all bands are done and the checksums agree.
 * decodeStrip falls back to the serial decode. The PNG bytes must stay in place while bands
 * decode, because the segments point into them.
 */
#include "StripDecode.h"

#include "ImageDownscale.h"
#include "KnobComponentArt.h"
#include "PngRowReader.h"
#include "PngSegments.h"
#include "StripReducer.h"

namespace korvid
{

juce::Image decodeStripSerially (const char* data, size_t size, const KnobArtSpec& art, int halvings,
                                 const std::function<bool()>& cancelled)
{
    PngRowReader reader (data, size);
    if (! reader.isValid())
    {
        // A file the row reader refuses (interlaced) still decodes whole.
        const auto whole = juce::ImageFileFormat::loadFrom (data, size);
        return stripMatchesSpec (whole, art)
            ? reduceStrip (whole, art.frames, art.frameWidth, art.frameHeight, halvings)
            : juce::Image();
    }
    if (reader.getWidth() != art.frames * art.frameWidth || reader.getHeight() != art.frameHeight)
        return {};
    StripReducer reducer (art.frames, art.frameWidth, art.frameHeight, halvings);
    for (int y = 0; y < art.frameHeight; ++y)
    {
        const auto* row = reader.nextRow();
        // Cancelling is noticed between rows and gives an invalid image, just as damage does.
        if (row == nullptr || cancelled())
            return {};
        reducer.addRow (row);
    }
    return reducer.finish();
}

std::shared_ptr<BandedStripDecode> BandedStripDecode::plan (const char* data, size_t size, const KnobArtSpec& art,
                                                            int halvings)
{
    auto file = std::make_unique<PngSegments> (findPngSegments (data, size));
    if (! file->isValid() || file->width != art.frames * art.frameWidth || file->height != art.frameHeight
        || halvings < 0 || halvings > 30)
        return nullptr;
    std::shared_ptr<BandedStripDecode> decode (new BandedStripDecode());
    decode->frames = art.frames;
    decode->frameWidth = art.frameWidth;
    decode->halvings = halvings;
    // Bands begin at the segments whose first row starts a pairing at every halving.
    const int pairing = 1 << halvings;
    // With two halvings the pairing is 4: of segments starting at rows 0, 6 and 12, the second
    // joins the first band because 6 is not a multiple of 4, and the next band starts at 12.
    for (size_t i = 0; i < file->segments.size(); ++i)
        if (file->segments[i].firstRow % pairing == 0)
        {
            if (! decode->bandList.empty())
                decode->bandList.back().endSegment = i;
            decode->bandList.push_back ({ i, i, file->segments[i].firstRow, 0, 0, 0 });
        }
    // The list is not empty here, as a valid table's first segment starts at row 0.
    decode->bandList.back().endSegment = file->segments.size();
    for (auto& band : decode->bandList)
    {
        const auto& last = file->segments[band.endSegment - 1];
        band.rows = last.firstRow + last.rows - band.firstRow;
    }

    int w = art.frameWidth, h = art.frameHeight;
    for (int i = 0; i < halvings; ++i)
    {
        w = halvedSize (w);
        h = halvedSize (h);
    }
    decode->strip = juce::Image (juce::Image::ARGB, art.frames * w, h, false);
    // The bands write straight into the pixels, each into rows of its own.
    const juce::Image::BitmapData out (decode->strip, juce::Image::BitmapData::writeOnly);
    decode->pixels = out.data;
    decode->lineStride = out.lineStride;
    decode->remaining = decode->bands();
    decode->file = std::move (file);
    return decode;
}

BandedStripDecode::~BandedStripDecode() = default;

bool BandedStripDecode::decodeBand (int index, const std::function<bool()>& cancelled)
{
    auto& band = bandList[(size_t) index];
    if (! failed)
    {
        // firstRow is a multiple of 1 << halvings, so the shift is exact: row 12 after two
        // halvings lands on output row 3.
        StripReducer reducer (frames, frameWidth, band.rows, halvings,
                              pixels + (size_t) (band.firstRow >> halvings) * (size_t) lineStride, lineStride);
        PngSegmentReader reader (*file);
        bool ok = true;
        for (auto s = band.firstSegment; ok && s < band.endSegment; ++s)
            ok = reader.read (s, [&] (const juce::PixelARGB* row) {
                // A failure in one band also stops the others at their next row.
                if (failed || cancelled())
                    return false;
                reducer.addRow (row);
                return true;
            });
        band.checksum = reader.checksum();
        band.length = reader.bytesInflated();
        if (! ok || ! reducer.finishRows())
            failed = true;
    }
    // Counts down for failed and skipped bands too, so one call sees zero. It comes last because
    // it makes this band's checksum, length and pixels visible to the thread that finishes the
    // count.
    return --remaining == 0;
}

juce::Image BandedStripDecode::result() const
{
    if (failed || remaining != 0)
        return {};
    auto checksum = bandList.front().checksum;
    // Joins in list order, which is stream order, whatever order the bands finished in.
    for (size_t i = 1; i < bandList.size(); ++i)
        checksum = combineChecksums (checksum, bandList[i].checksum, bandList[i].length);
    return checksum == file->adler ? strip : juce::Image();
}

juce::Image decodeStrip (const char* data, size_t size, const KnobArtSpec& art, int halvings,
                         const std::function<bool()>& cancelled)
{
    if (auto banded = BandedStripDecode::plan (data, size, art, halvings))
    {
        for (int band = 0; band < banded->bands(); ++band)
            banded->decodeBand (band, cancelled);
        const auto strip = banded->result();
        // A cancelled decode returns its invalid strip here and does not start again serially.
        if (strip.isValid() || cancelled())
            return strip;
    }
    return decodeStripSerially (data, size, art, halvings, cancelled);
}

} // namespace korvid
