/*
 * Shrinks a film strip by repeated halving while its rows stream in. A level keeps the first row
 * of a pair until the second comes, averages the two into one reduced row and passes that to the
 * next level, so rows cascade down by recursion until the last level copies them to the output
 * memory. Rows go in top to bottom, and finish() or finishRows() has to come last, as only they
 * push through a row still waiting for a partner.
 */
#include "StripReducer.h"

#include "ImageDownscale.h"

namespace korvid
{

StripReducer::StripReducer (int frameCount, int frameWidth, int frameHeight, int halvings)
    : StripReducer (frameCount, frameWidth, frameHeight, halvings, nullptr, 0)
{
    // The other constructor runs first because the image size comes from its level sizes. The
    // pixels start uncleared; finish() hands the image out only once rows have covered its full
    // height.
    result = juce::Image (juce::Image::ARGB, frames * widths.back(), heights.back(), false);
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
    out = pixels.data;
    outStride = pixels.lineStride;
}

StripReducer::StripReducer (int frameCount, int frameWidth, int frameHeight, int halvings, juce::uint8* firstRow,
                            int lineStride)
    : frames (juce::jmax (1, frameCount)),
      out (firstRow),
      outStride (lineStride)
{
    widths.push_back (juce::jmax (1, frameWidth));
    heights.push_back (juce::jmax (1, frameHeight));
    // Zero halvings leave a single level, so rows are copied straight through.
    for (int i = 0; i < halvings; ++i)
    {
        widths.push_back (halvedSize (widths.back()));
        heights.push_back (halvedSize (heights.back()));
    }
    const auto levels = widths.size();
    pending.resize (levels);
    halved.resize (levels);
    hasPending.assign (levels, false);
    rowsIn.assign (levels, 0);
    for (size_t level = 0; level < levels; ++level)
    {
        pending[level].resize ((size_t) (frames * widths[level]));
        halved[level].resize ((size_t) (frames * widths[level]));
    }
}

void StripReducer::addRow (const juce::PixelARGB* row)
{
    addRowAt (0, row);
}

void StripReducer::addRowAt (size_t level, const juce::PixelARGB* row)
{
    // Surplus rows are dropped, which keeps the last level from writing past the output.
    if (rowsIn[level] >= heights[level])
        return;
    ++rowsIn[level];
    if (level + 1 == widths.size())
    {
        std::memcpy (out + (size_t) rowsOut++ * (size_t) outStride, row,
                     sizeof (juce::PixelARGB) * (size_t) (frames * widths.back()));
        return;
    }
    // The first row of a pair must be copied: the caller's buffer, or the halved row of the level
    // above, is overwritten by later rows.
    if (! hasPending[level])
    {
        std::copy (row, row + frames * widths[level], pending[level].begin());
        hasPending[level] = true;
        return;
    }
    hasPending[level] = false;
    halveRows (level, pending[level].data(), row);
}

void StripReducer::halveRows (size_t level, const juce::PixelARGB* row0, const juce::PixelARGB* row1)
{
    const int w = widths[level], hw = widths[level + 1];
    auto* dest = halved[level].data();
    // Frames are halved separately so that pixels of neighbouring frames never mix.
    for (int f = 0; f < frames; ++f)
        halveRowPair (row0 + f * w, row1 + f * w, w, dest + f * hw);
    addRowAt (level + 1, dest);
}

juce::Image StripReducer::finish()
{
    return finishRows() ? result : juce::Image();
}

bool StripReducer::finishRows()
{
    // An odd last row is averaged with itself, level by level from the top, as the halving does.
    for (size_t level = 0; level + 1 < widths.size(); ++level)
        if (hasPending[level])
        {
            // The row made here may wait at the next level, which the loop visits afterwards.
            hasPending[level] = false;
            halveRows (level, pending[level].data(), pending[level].data());
        }
    return rowsOut == heights.back();
}

juce::Image reduceStrip (const juce::Image& strip, int frames, int frameWidth, int frameHeight, int halvings)
{
    if (! strip.isValid() || strip.getWidth() < frames * frameWidth || strip.getHeight() < frameHeight)
        return {};
    const auto argb = strip.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    StripReducer reducer (frames, frameWidth, frameHeight, halvings);
    std::vector<juce::PixelARGB> row ((size_t) (frames * frameWidth));
    for (int y = 0; y < frameHeight; ++y)
    {
        const auto* line = in.getLinePointer (y);
        // Copied pixel by pixel, as the source stride may exceed a pixel while addRow() expects
        // packed ones.
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = *reinterpret_cast<const juce::PixelARGB*> (line + (int) x * in.pixelStride);
        reducer.addRow (row.data());
    }
    return reducer.finish();
}

} // namespace korvid
