#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace korvid
{

// Decodes a PNG from memory one row at a time into premultiplied ARGB, exactly as JUCE's own
// loader converts pixels, so that an image far larger than what is kept of it never has to
// be held whole. Any bit depth and colour type JUCE reads; interlaced files are refused
// (their rows arrive only after the last pass), as is anything libpng reports as damaged.
class PngRowReader
{
public:
    PngRowReader (const void* data, size_t size);
    ~PngRowReader();

    // False when the header did not read (not a PNG, damaged, interlaced).
    bool isValid() const noexcept { return width > 0 && height > 0; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // The next row, getWidth() pixels; null after the last row or when the data is damaged.
    const juce::PixelARGB* nextRow();

    struct State;

private:
    std::unique_ptr<State> state;
    int width = 0, height = 0, rowsRead = 0;

    JUCE_DECLARE_NON_COPYABLE (PngRowReader)
};

} // namespace korvid
