#include "WidgetTestSupport.h"
#include "ui/toolkit/ImageDownscale.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/KnobComponentArt.h"
#include "ui/toolkit/StripReducer.h"
#include "ui/toolkit/UiScale.h"

#include <gtest/gtest.h>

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

struct CountingKnob : KnobComponent
{
    using KnobComponent::KnobComponent;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        KnobComponent::paint (g);
    }
    int paints = 0;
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
    auto* knob = new CountingKnob (KnobComponent::top);
    knob->smallArt = true;
    knob->getProperties().set (korvid::props::externalScale, true);
    knob->setBounds (20, 20, 120, 120);
    window.addAndMakeVisible (knob);

    // The first paint finds no strip yet (the embedded one is being decoded): the vector knob.
    const auto before = window.snapshot (knob->getBounds());
    ASSERT_FALSE (korvid::knobArtSettled());
    // Whatever the window had still to paint is painted now, before the strip can arrive.
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();
    ASSERT_FALSE (korvid::knobArtSettled());
    const int paintsBefore = knob->paints;

    ASSERT_TRUE (pumpUntil ([] { return korvid::knobArtSettled(); }, 10000));
    pumpUntil ([&] { return knob->paints > paintsBefore; }, 2000);
    EXPECT_GT (knob->paints, paintsBefore) << "nobody asked, yet the knob repainted";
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
