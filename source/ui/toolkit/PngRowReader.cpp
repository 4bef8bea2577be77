/*
 * Feeds a PNG held in memory to libpng and hands its pixels out row by row. The constructor checks
 * the signature and header and sets width and height only after those checks pass, so a reader
 * that stopped early stays invalid and nextRow() returns null. libpng pulls its bytes through
 * readFromMemory, and readHeader and readRow turn its error jump into false. The input is not
 * copied, so the caller's bytes must outlive the reader.
 */
#include "PngRowReader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace korvid
{

struct PngRowReader::State
{
    const juce::uint8* data = nullptr;
    size_t size = 0, position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> raw;
    std::vector<juce::PixelARGB> row;
};

namespace
{
void readFromMemory (png_structp png, png_bytep out, png_size_t count)
{
    auto* s = static_cast<PngRowReader::State*> (png_get_io_ptr (png));
    // position never passes size, so the subtraction cannot wrap. png_error does not return, so
    // the copy runs only when all count bytes are there.
    if (count > s->size - s->position)
        png_error (png, "truncated");
    std::memcpy (out, s->data + s->position, count);
    s->position += count;
}

void stayQuiet (png_structp, png_const_charp)
{}

void jumpOut (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

// libpng reports errors with a long jump: these two hold no object with a destructor
// between setjmp and the call that may jump.
bool readHeader (png_structp png, png_infop info, png_uint_32& w, png_uint_32& h, int& interlace)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;
    png_read_info (png, info);
    int depth = 0, colour = 0;
    png_get_IHDR (png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    // The transformations of JUCE's loader, so that the pixels come out the same.
    if (depth == 16)
        png_set_strip_16 (png);
    if (colour == PNG_COLOR_TYPE_PALETTE || depth < 8)
        png_set_expand (png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);
    // Adds an opaque fourth byte where neither the file nor an expanded tRNS supplied alpha.
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info (png, info);
    // raw is sized for four bytes a pixel, so any other row size is refused before a row is read
    // into it.
    return png_get_rowbytes (png, info) == (size_t) w * 4;
}

bool readRow (png_structp png, png_bytep row)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;
    png_read_row (png, row, nullptr);
    return true;
}
} // namespace

PngRowReader::PngRowReader (const void* data, size_t size)
    : state (std::make_unique<State>())
{
    state->data = static_cast<const juce::uint8*> (data);
    state->size = data != nullptr ? size : 0;
    if (state->size < 8 || png_sig_cmp (state->data, 0, 8) != 0)
        return;
    state->png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, jumpOut, stayQuiet);
    if (state->png == nullptr)
        return;
    state->info = png_create_info_struct (state->png);
    if (state->info == nullptr)
        return;
    png_set_read_fn (state->png, state.get(), readFromMemory);

    png_uint_32 w = 0, h = 0;
    int interlace = PNG_INTERLACE_NONE;
    if (! readHeader (state->png, state->info, w, h, interlace) || interlace != PNG_INTERLACE_NONE || w == 0 || h == 0
        || w > (1u << 20) || h > (1u << 20))
        return;
    width = (int) w;
    height = (int) h;
    state->raw.resize ((size_t) width * 4);
    state->row.resize ((size_t) width);
}

PngRowReader::~PngRowReader()
{
    if (state->png != nullptr)
        png_destroy_read_struct (&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
}

const juce::PixelARGB* PngRowReader::nextRow()
{
    if (! isValid() || rowsRead >= height)
        return nullptr;
    if (! readRow (state->png, state->raw.data()))
    {
        // Later calls now stop at the test above and do not touch libpng again; if the first row
        // fails, height becomes 0 and isValid() turns false.
        height = rowsRead; // damaged: no further rows
        return nullptr;
    }
    ++rowsRead;
    const auto* src = state->raw.data();
    for (auto& pixel : state->row)
    {
        pixel.setARGB (src[3], src[0], src[1], src[2]);
        pixel.premultiply();
        src += 4;
    }
    // The same buffer is refilled by each call, so a row must be used or copied before the next
    // one is asked for.
    return state->row.data();
}

} // namespace korvid
