#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvid
{

// Halves a film strip (frames side by side) a number of times while its rows arrive one by
// one, each frame on its own, with exactly the box filter of downscaleImage: only the reduced
// strip and a row per halving are held, never the full-size image.
class StripReducer
{
public:
    StripReducer (int frames, int frameWidth, int frameHeight, int halvings);
    // The same, writing its rows to memory held elsewhere (a band of a larger strip that
    // several reducers fill at once): lineStride bytes apart from firstRow on. finishRows() ends it
    // instead of finish(): true when every row was written.
    StripReducer (int frames, int frameWidth, int frameHeight, int halvings, juce::uint8* firstRow, int lineStride);

    int reducedFrameWidth() const noexcept { return widths.back(); }
    int reducedFrameHeight() const noexcept { return heights.back(); }

    // One full-size row of frames × frameWidth pixels, top to bottom.
    void addRow (const juce::PixelARGB* row);
    // The reduced strip once every row has been added; invalid before.
    juce::Image finish();
    bool finishRows();

private:
    void addRowAt (size_t level, const juce::PixelARGB* row);
    void halveRows (size_t level, const juce::PixelARGB* row0, const juce::PixelARGB* row1);

    int frames;
    std::vector<int> widths, heights;                          // frame size per level, full size first
    std::vector<std::vector<juce::PixelARGB>> pending, halved; // per level: a row waiting for its pair
    std::vector<bool> hasPending;
    std::vector<int> rowsIn;
    juce::Image result;
    juce::uint8* out = nullptr;
    int outStride = 0, rowsOut = 0;
};

// The reduced strip of a decoded full-size strip (the same pixels as from its rows one by one).
juce::Image reduceStrip (const juce::Image& strip, int frames, int frameWidth, int frameHeight, int halvings);

} // namespace korvid
