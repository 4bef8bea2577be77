/*
 * Picks the film strip for a knob style, turns a knob position into a frame number, and keeps two
 * kinds of cached image: fall-back strips by file name and cap-only copies keyed by their source
 * strip. A fall-back strip is looked up among the test images first, then decoded from the
 * embedded files, and the result is kept whether it was usable or not. The caches are static and
 * take no lock, so calls that reach them must not overlap between threads.
 */
#include "KnobComponentArt.h"

#include "EmbeddedImage.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace korvid
{
namespace
{

const KnobArtSpec kBase {
    "knob_big_base_526x548_141f.png", 141, 526, 548, 0.50178f, 0.48571f, false, -0.177f, 140.1f, 0.781f
};
// The ends of this strip go unused: position 0 gives 0.779, frame 1, and position 1 gives 69.945,
// frame 70 of 0 to 71.
const KnobArtSpec kTop {
    "knob_big_top_freq_384x434_72f.png", 72, 384, 434, 0.49674f, 0.45234f, false, 0.779f, 69.166f, 0.5901f
};
const KnobArtSpec kSmallBlue {
    "knob_small_blue_208x220_121f.png", 121, 208, 220, 0.4959f, 0.46719f, false, -0.778f, 120.47f, 0.8335f
};
const KnobArtSpec kSmallRed {
    "knob_small_red_208x220_121f.png", 121, 208, 220, 0.49278f, 0.46617f, false, -0.65f, 120.483f, 0.8335f
};
const KnobArtSpec kSmallYellow {
    "knob_small_yellow_208x220_121f.png", 121, 208, 220, 0.49656f, 0.46633f, false, -0.489f, 120.384f, 0.8335f
};
const KnobArtSpec kNoArt {};

// Decoders that tests put in place of the embedded images.
std::map<std::string, juce::Image>& testImages()
{
    static std::map<std::string, juce::Image> images;
    return images;
}

// Fall-back strips by file name; an invalid image records a strip that is missing or was refused.
std::map<std::string, juce::Image>& stripCache()
{
    static std::map<std::string, juce::Image> cache;
    return cache;
}

// Decodes and checks a strip on its first lookup only. The pointer leads into the map, whose
// elements do not move when others are added, so it holds until the entry is erased.
const juce::Image* cachedStrip (const char* fileName, const std::function<bool (const juce::Image&)>& accept)
{
    if (fileName == nullptr)
        return nullptr;
    auto& cache = stripCache();
    auto found = cache.find (fileName);
    if (found == cache.end())
    {
        const auto seeded = testImages().find (fileName);
        auto image = seeded != testImages().end() ? seeded->second : decodeEmbeddedImage (fileName);
        if (image.isValid() && ! accept (image))
            image = {};
        // A failed strip is stored too, as an invalid image, so later lookups do not decode it
        // again.
        found = cache.emplace (fileName, image).first;
    }
    return found->second.isValid() ? &found->second : nullptr;
}

juce::Image clearedBelowAlpha (const juce::Image& source, juce::Rectangle<int> area)
{
    area = area.getIntersection (source.getBounds());
    if (area.isEmpty())
        return juce::Image (juce::Image::ARGB, 1, 1, true);
    // Clipping and a conversion to the same format can share the source's pixels; without
    // createCopy the clearing below would write into the strip itself.
    auto copy = source.getClippedImage (area).convertedToFormat (juce::Image::ARGB).createCopy();
    juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        auto* p = pixels.getLinePointer (y);
        for (int x = 0; x < pixels.width; ++x, p += pixels.pixelStride)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (p);
            if (pixel->getAlpha() <= 179)
                pixel->setARGB (0, 0, 0, 0);
        }
    }
    return copy;
}

} // namespace

const KnobArtSpec& knobArtSpecFor (int style, bool smallArt, int artVariant)
{
    if (style == kKnobStyleBase)
        return kBase;
    if (style != kKnobStyleTop)
        return kNoArt;
    if (! smallArt)
        return kTop;
    // Any variant other than 1 or 2 gets the blue strip.
    return artVariant == 1 ? kSmallRed : artVariant == 2 ? kSmallYellow : kSmallBlue;
}

int knobArtFrameIndex (const KnobArtSpec& art, float position)
{
    if (art.frames <= 0)
        return 0;
    const float p = std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
    // The clamp is needed at the ends: the small blue strip at position 0 gives -0.778, which
    // rounds to -1 and becomes frame 0.
    return juce::jlimit (0, art.frames - 1, juce::roundToInt (p * art.frameSpan + art.frameOffset));
}

int fallbackFrameIndex (int frames, float position, bool baseStyle)
{
    if (frames <= 0)
        return 0;
    float p = std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
    if (! baseStyle)
        p = 1.0f - p;
    // With 5 frames and position 0.25, the base style gives frame 1 and any other style, mirrored
    // to 0.75, frame 3.
    return juce::jlimit (0, frames - 1, juce::roundToInt (p * (float) (frames - 1)));
}

bool stripMatchesSpec (const juce::Image& strip, const KnobArtSpec& art)
{
    return strip.isValid() && art.frames > 0 && art.frameWidth > 0 && art.frameHeight > 0
        && strip.getWidth() == art.frames * art.frameWidth && strip.getHeight() == art.frameHeight;
}

const juce::Image* fallbackStripImage (const char* fileName)
{
    return cachedStrip (fileName, [] (const juce::Image& image) {
        return image.getHeight() > 0 && image.getWidth() >= image.getHeight();
    });
}

namespace
{
// Bumped when the cap copies are to be forgotten; each cache clears itself on its next use.
int capCopiesEpoch = 0;
} // namespace

// Entries match on the strip's identity and the frame's x alone, so frames cut from one strip must
// differ in x. The returned image shares its pixels with the cached one and must not be drawn
// into.
juce::Image capOnlyFrame (const juce::Image& strip, juce::Rectangle<int> frame)
{
    struct Entry
    {
        juce::Image strip; // keeps the identity of the source alive
        int frameX;
        juce::Image cap;
    };
    static std::deque<Entry> entries;
    static int epoch = 0;
    if (epoch != capCopiesEpoch)
    {
        entries.clear();
        epoch = capCopiesEpoch;
    }
    for (const auto& entry : entries)
        if (entry.strip == strip && entry.frameX == frame.getX())
            return entry.cap;
    auto cap = clearedBelowAlpha (strip, frame);
    // At most four copies are kept; the one added first goes, however recently it was used.
    if (entries.size() >= 4)
        entries.pop_front();
    entries.push_back ({ strip, frame.getX(), cap });
    return cap;
}

juce::Image capOnlyStrip (const juce::Image& strip)
{
    struct Entry
    {
        juce::Image strip;
        juce::Image cap;
    };
    static std::vector<Entry> entries;
    static int epoch = 0;
    if (epoch != capCopiesEpoch)
    {
        entries.clear();
        epoch = capCopiesEpoch;
    }
    for (const auto& entry : entries)
        if (entry.strip == strip)
            return entry.cap;
    auto cap = clearedBelowAlpha (strip, strip.getBounds());
    entries.push_back ({ strip, cap });
    return cap;
}

void dropCapCopies()
{
    ++capCopiesEpoch;
}

void seedFallbackStripForTests (const char* fileName, const juce::Image* image)
{
    if (fileName == nullptr || image == nullptr)
    {
        testImages().clear();
        stripCache().clear();
        return;
    }
    testImages()[fileName] = *image;
    // Drops the strip decoded earlier, or its recorded failure, so that the next lookup takes the
    // seeded image; pointers to the old entry end here.
    stripCache().erase (fileName);
}

} // namespace korvid
