#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace korvid
{

struct KnobArtSpec;
struct PngSegments;

// A knob's film strip decoded from its PNG and halved `halvings` times on the way, so that the
// full-size strip is never held (the gain knob's would be 163 MB). Invalid when the file does
// not decode or is not the size its table row promises.
juce::Image decodeStripSerially (const char* data, size_t size, const KnobArtSpec& art, int halvings,
                                 const std::function<bool()>& cancelled);

// The same decode split into bands that threads decode at once, for files that restart their
// image data at known rows (PngSegments): the serial inflate of the gain strip alone takes a
// third of a second. A band starts where a segment does and the halvings pair rows up, so each
// band reduces on its own into its rows of one shared strip.
class BandedStripDecode
{
public:
    // Null when the file has no usable restart table or is not the art's size.
    static std::shared_ptr<BandedStripDecode> plan (const char* data, size_t size, const KnobArtSpec& art,
                                                    int halvings);
    ~BandedStripDecode();

    int bands() const noexcept { return (int) bandList.size(); }
    // Decodes one band, from any thread, each band once; true for the call that finished the
    // last band, after which result() is ready.
    bool decodeBand (int band, const std::function<bool()>& cancelled);
    // The reduced strip, or invalid when a band failed or the image data's checksum disagrees
    // (the serial decode then decides).
    juce::Image result() const;

private:
    struct Band
    {
        size_t firstSegment = 0, endSegment = 0;
        int firstRow = 0, rows = 0;
        std::uint32_t checksum = 0;
        size_t length = 0;
    };

    BandedStripDecode() = default;

    std::unique_ptr<PngSegments> file;
    int frames = 0, frameWidth = 0, halvings = 0;
    juce::Image strip;
    juce::uint8* pixels = nullptr;
    int lineStride = 0;
    std::vector<Band> bandList;
    std::atomic<int> remaining { 0 };
    std::atomic<bool> failed { false };
};

// The banded decode with every band in turn on the calling thread, or the serial one when the
// file has no usable table or a band fails: the same pixels either way.
juce::Image decodeStrip (const char* data, size_t size, const KnobArtSpec& art, int halvings,
                         const std::function<bool()>& cancelled);

} // namespace korvid
