#include "WidgetTestSupport.h"
#include "ui/toolkit/ImageDownscale.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/KnobComponentArt.h"
#include "ui/toolkit/EmbeddedImage.h"
#include "ui/toolkit/StripDecode.h"
#include "ui/toolkit/StripReducer.h"
#include "ui/toolkit/UiScale.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

using korvid::KnobComponent;
using namespace korvid::test;

namespace
{

const korvid::KnobArtSpec& smallBlue()
{
    return korvid::knobArtSpecFor (korvid::kKnobStyleTop, true, 0);
}

// A strip with a different, uniform colour in every frame: the colour at a knob's pivot tells
// which frame it shows, at any size the strip is kept or drawn at.
juce::Image codedStrip (const korvid::KnobArtSpec& art)
{
    juce::Image strip (juce::Image::ARGB, art.frames * art.frameWidth, art.frameHeight, false);
    for (int f = 0; f < art.frames; ++f)
        strip.clear ({ f * art.frameWidth, 0, art.frameWidth, art.frameHeight },
                     juce::Colour ((juce::uint8) (2 * f), (juce::uint8) (255 - 2 * f), (juce::uint8) 90));
    return strip;
}

int frameFromColour (juce::Colour c)
{
    return juce::roundToInt (c.getRed() / 2.0f);
}

// Counts the repaints a component asks for itself: JUCE hands every repaint() of a component
// with a cached image to that image first. Paints that other causes bring (the window's own
// expose events) do not count.
struct RepaintRequests : juce::CachedComponentImage
{
    explicit RepaintRequests (juce::Component& c)
        : owner (c)
    {}
    void paint (juce::Graphics& g) override { owner.paint (g); }
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    int count = 0;
};

struct StripFixture : ::testing::Test
{
    WidgetWindow window;
    void TearDown() override
    {
        pumpUntil ([] { return korvid::knobArtSettled(); }, 10000);
        korvid::clearKnobStripsForTests();
    }
};

} // namespace

TEST (StripReducer, KeptHalvingsDrawExactlyAsTheFullStripWould)
{
    // Odd frame sizes, so that odd last rows and columns are met at every halving, and noise
    // with a varying alpha, so that any other averaging shows.
    const int frames = 3, fw = 27, fh = 23;
    juce::Image full (juce::Image::ARGB, frames * fw, fh, false);
    juce::Random random (7);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < frames * fw; ++x)
            full.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

    for (const auto [w, h] : { std::pair { 27, 23 }, { 13, 11 }, { 12, 10 }, { 7, 6 }, { 5, 5 }, { 3, 2 }, { 30, 26 } })
    {
        const int halvings = korvid::halvingsFor (fw, fh, w, h);
        const auto kept = korvid::reduceStrip (full, frames, fw, fh, halvings);
        ASSERT_TRUE (kept.isValid());
        const int kw = kept.getWidth() / frames;
        ASSERT_EQ (korvid::halvingsFor (kw, kept.getHeight(), w, h), 0) << "kept as far as drawing halves";
        for (int f = 0; f < frames; ++f)
        {
            const auto expected = korvid::downscaleImage (full, { f * fw, 0, fw, fh }, w, h);
            const auto drawn = korvid::downscaleImage (kept, { f * kw, 0, kw, kept.getHeight() }, w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ (drawn.getPixelAt (x, y), expected.getPixelAt (x, y))
                        << w << "x" << h << " frame " << f << " at " << x << "," << y;
        }
    }
}

TEST_F (StripFixture, StripIsKeptAtTheDrawnSizeAndGrowsWhenDrawnLarger)
{
    const auto& art = smallBlue();
    korvid::setKnobStripForTests (art.fileName, codedStrip (art));

    // Drawn at 60 px: one halving (104 px frames), 5.5 MB instead of the full 22 MB.
    const auto* small = korvid::knobStripFor (art, 60, 63, nullptr);
    ASSERT_NE (small, nullptr);
    EXPECT_EQ (small->frameWidth, 104);
    EXPECT_EQ (small->frameHeight, 110);
    EXPECT_EQ (small->image.getWidth(), art.frames * 104);
    EXPECT_LE ((size_t) small->image.getWidth() * (size_t) small->image.getHeight() * 4, (size_t) 121 * 104 * 110 * 4);

    // Smaller knobs share it; a larger one gets the finer strip, with a new serial.
    const auto serial = small->serial;
    EXPECT_EQ (korvid::knobStripFor (art, 30, 32, nullptr)->serial, serial);
    const auto* large = korvid::knobStripFor (art, 150, 158, nullptr);
    ASSERT_NE (large, nullptr);
    EXPECT_EQ (large->frameWidth, 208);
    EXPECT_NE (large->serial, serial);
}

TEST_F (StripFixture, TheFrameShownFollowsThePositionAtEverySize)
{
    const auto& art = smallBlue();
    korvid::setKnobStripForTests (art.fileName, codedStrip (art));
    for (int side : { 60, 120, 240 })
    {
        auto* knob = new KnobComponent (KnobComponent::top);
        knob->smallArt = true;
        knob->setRange (0.0, 1.0, 0.0);
        knob->getProperties().set (korvid::props::externalScale, true);
        knob->setBounds (20, 20, side, side);
        window.addAndMakeVisible (knob);
        for (double value : { 0.0, 0.003, 0.25, 0.5, 0.7777, 0.996, 1.0 })
        {
            knob->setValue (value);
            const auto shot = window.snapshot (knob->getBounds());
            const float s = korvid::windowScale (*knob, 0.75f, 2.0f);
            const auto area = knob->getLocalBounds().toFloat().reduced (2.0f * s);
            const auto pivot = shot.getPixelAt (juce::roundToInt (area.getCentreX()),
                                                juce::roundToInt (area.getCentreY()));
            EXPECT_EQ (frameFromColour (pivot), korvid::knobArtFrameIndex (art, (float) value))
                << "side " << side << " value " << value;
        }
        window.removeChildComponent (knob);
        delete knob;
    }
}

TEST_F (StripFixture, KnobRepaintsByItselfWhenItsStripArrives)
{
    korvid::clearKnobStripsForTests();
    auto* knob = new KnobComponent (KnobComponent::top);
    knob->smallArt = true;
    knob->getProperties().set (korvid::props::externalScale, true);
    knob->setBounds (20, 20, 120, 120);
    auto* requests = new RepaintRequests (*knob);
    knob->setCachedComponentImage (requests);
    window.addAndMakeVisible (knob);

    // The first paint finds no strip yet (the embedded one is being decoded): the vector knob.
    const auto before = window.snapshot (knob->getBounds());
    ASSERT_FALSE (korvid::knobArtSettled());
    const int requestsBefore = requests->count;

    ASSERT_TRUE (pumpUntil ([] { return korvid::knobArtSettled(); }, 10000));
    EXPECT_GT (requests->count, requestsBefore) << "the knob was not asked to repaint when its strip arrived";
    const auto after = window.snapshot (knob->getBounds());
    int differing = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            differing += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 500) << "the film strip replaced the stand-in";
}

TEST_F (StripFixture, KnobGoneBeforeItsStripArrivesIsLeftAlone)
{
    korvid::clearKnobStripsForTests();
    for (int variant : { 1, 2 })
    {
        auto knob = std::make_unique<KnobComponent> (KnobComponent::top);
        knob->smallArt = true;
        knob->artVariant = variant;
        knob->setBounds (20, 20, 120, 120);
        window.addAndMakeVisible (knob.get());
        window.snapshot (knob->getBounds());
        // An editor closed while the strip is decoded: the knob goes first.
        window.removeChildComponent (knob.get());
        knob.reset();
    }
    EXPECT_FALSE (korvid::knobArtSettled());
    EXPECT_TRUE (pumpUntil ([] { return korvid::knobArtSettled(); }, 10000));
    pumpFor (20);
}

namespace
{
juce::MemoryBlock embeddedStrip (const korvid::KnobArtSpec& art)
{
    int size = 0;
    const char* data = korvid::embeddedFileData (art.fileName, size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) a.getWidth() * 4) != 0)
            return false;
    return true;
}

void setWord (juce::uint8* p, juce::uint32 v)
{
    p[0] = (juce::uint8) (v >> 24);
    p[1] = (juce::uint8) (v >> 16);
    p[2] = (juce::uint8) (v >> 8);
    p[3] = (juce::uint8) v;
}

// Rewrites the restart table of a strip file through `edit` (the count at 0; entry i's first
// row at 8 i + 4, its offset at 8 i + 8), with a matching chunk CRC when asked, so that only
// the table is wrong.
void editTable (juce::MemoryBlock& file, const std::function<void (juce::uint8*)>& edit, bool fixCrc)
{
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    for (size_t i = 12; i + 8 < file.getSize(); ++i)
        if (std::memcmp (bytes + i, "kvSg", 4) == 0)
        {
            const auto length = juce::ByteOrder::bigEndianInt (bytes + i - 4);
            edit (bytes + i + 4);
            if (fixCrc)
                setWord (bytes + i + 4 + length, (juce::uint32) crc32 (0L, bytes + i, length + 4));
            return;
        }
    FAIL() << "no restart table";
}
} // namespace

TEST (StripDecode, BandedDecodeGivesExactlyTheSerialPixels)
{
    // 220 rows in segments of 32: with three halvings the last band ends on an odd pairing,
    // with six a band spans two segments.
    const auto& art = smallBlue();
    const auto file = embeddedStrip (art);
    ASSERT_GT (file.getSize(), 0u);
    const auto* data = static_cast<const char*> (file.getData());
    const auto never = [] { return false; };
    for (int halvings : { 0, 1, 3, 6 })
    {
        const auto banded = korvid::BandedStripDecode::plan (data, file.getSize(), art, halvings);
        ASSERT_NE (banded, nullptr) << "the art tool writes a restart table";
        EXPECT_GT (banded->bands(), 1) << halvings;
        for (int band = banded->bands(); --band >= 0;) // any order
            banded->decodeBand (band, never);
        const auto serial = korvid::decodeStripSerially (data, file.getSize(), art, halvings, never);
        ASSERT_TRUE (serial.isValid());
        EXPECT_TRUE (samePixels (banded->result(), serial)) << halvings << " halvings";
    }
}

TEST (StripDecode, DamagedRestartTableFallsBackToTheSerialDecode)
{
    const auto& art = smallBlue();
    const auto original = embeddedStrip (art);
    const auto never = [] { return false; };
    const auto serial = korvid::decodeStripSerially (static_cast<const char*> (original.getData()), original.getSize(),
                                                     art, 2, never);
    ASSERT_TRUE (serial.isValid());
    const auto word = [] (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); };
    const std::vector<std::pair<const char*, std::function<void (juce::uint8*)>>> damage {
        { "an offset moved by a byte", [&] (juce::uint8* t) { setWord (t + 24, word (t + 24) + 1); } },
        { "another segment's offset", [&] (juce::uint8* t) { setWord (t + 24, word (t + 32)); } },
        { "rows shifted", [&] (juce::uint8* t) { setWord (t + 20, word (t + 20) + 4); } },
        { "a segment left out", [&] (juce::uint8* t) { setWord (t, word (t) - 1); } },
    };
    for (const auto& [what, edit] : damage)
    {
        auto file = original;
        editTable (file, edit, true);
        const auto decoded = korvid::decodeStrip (static_cast<const char*> (file.getData()), file.getSize(), art, 2,
                                                  never);
        EXPECT_TRUE (samePixels (decoded, serial)) << what;
    }

    // A table changed after its CRC was written is not read at all.
    auto unchecked = original;
    editTable (
        unchecked, [&] (juce::uint8* t) { setWord (t + 24, word (t + 24) + 1); }, false);
    EXPECT_EQ (
        korvid::BandedStripDecode::plan (static_cast<const char*> (unchecked.getData()), unchecked.getSize(), art, 2),
        nullptr);

    // Damaged image data is refused, as the serial decode refuses it.
    auto broken = original;
    static_cast<juce::uint8*> (broken.getData())[broken.getSize() / 2] ^= 0x40;
    EXPECT_FALSE (
        korvid::decodeStrip (static_cast<const char*> (broken.getData()), broken.getSize(), art, 2, never).isValid());
}
