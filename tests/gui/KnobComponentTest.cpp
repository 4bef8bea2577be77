/*
 * Drives a slider-based knob with simulated pointer, wheel and host input, then checks its value,
 * the parameter bound to it and the pixels it paints. The fixture supplies the window, the pointer
 * and the processor; make() must run before a test touches the knob or asks for its centre. Tests
 * that compare painting put their film strips into the shared store before make(), so that no
 * paint waits for a decode, and TearDown empties that store again.
 */
#include "WidgetTestSupport.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/KnobComponentArt.h"

#include <gtest/gtest.h>

using korvid::KnobComponent;
using namespace korvid::test;

namespace
{

// Unevenly spaced on purpose: steps of 2 around zero and of 3 at both ends, so a snap to a fixed
// interval could not pass for a snap to this list.
const std::vector<double> kDetents { -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };

// A strip of the right size for the small blue knob: a grey disc with a dark pointer per
// frame, on a transparent ground with a soft rim (so the glow's silhouette has a body).
juce::Image syntheticSmallStrip()
{
    const auto& art = korvid::knobArtSpecFor (korvid::kKnobStyleTop, true, 0);
    // All frames lie side by side in one row: 121 frames of 208 px make a strip 25168 px wide. The
    // last argument clears it to transparent.
    juce::Image strip (juce::Image::ARGB, art.frames * art.frameWidth, art.frameHeight, true);
    juce::Graphics g (strip);
    for (int f = 0; f < art.frames; ++f)
    {
        // The pivot is a fraction of the frame, so it is scaled to pixels and then moved to the
        // left edge of frame f.
        const float cx = (float) f * (float) art.frameWidth + art.pivotX * (float) art.frameWidth;
        const float cy = art.pivotY * (float) art.frameHeight;
        // Radius 100 under a disc of radius 85 leaves a 15 px translucent ring showing.
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillEllipse (cx - 100.0f, cy - 100.0f, 200.0f, 200.0f);
        g.setColour (juce::Colour (0xff9a9a9a));
        g.fillEllipse (cx - 85.0f, cy - 85.0f, 170.0f, 170.0f);
        // Sweeps from -2.4 to +2.4 radians, with zero pointing straight up. Dividing by frames - 1
        // lands the last frame exactly on +2.4; of 121 frames, number 60 points up.
        const float angle = -2.4f + 4.8f * (float) f / (float) (art.frames - 1);
        g.setColour (juce::Colour (0xff202020));
        g.drawLine (cx, cy, cx + 70.0f * std::sin (angle), cy - 70.0f * std::cos (angle), 10.0f);
    }
    return strip;
}

struct KnobFixture : WidgetFixture
{
    // Null until make() has run; centre() dereferences it without a check.
    KnobComponent* knob = nullptr;

    void make (KnobComponent::Style style, juce::Rectangle<int> bounds = { 100, 100, 120, 120 })
    {
        knob = new KnobComponent (style);
        // The interval of 0 keeps the slider continuous, so any snapping a test sees comes from
        // snapValues alone.
        knob->setRange (-12.0, 12.0, 0.0);
        knob->getProperties().set (korvid::props::externalScale, true);
        place (knob, bounds);
    }

    // In the knob's own coordinates, which is how the pointer calls take their positions.
    juce::Point<float> centre() const { return knob->getLocalBounds().toFloat().getCentre(); }

    // The strips live outside the fixture, so without this a later test would draw the ones set
    // here.
    void TearDown() override { korvid::clearKnobStripsForTests(); }
};

} // namespace

TEST_F (KnobFixture, RightOrCtrlClickCallsTheOwnerAndLeavesTheValue)
{
    make (KnobComponent::base);
    knob->setValue (3.0);
    int calls = 0;
    knob->onRightClick = [&] { ++calls; };
    int drags = 0;
    knob->onDragEnd = [&] { ++drags; };

    pointer.click (*knob, centre(), Pointer::right);
    pointer.click (*knob, centre(), Pointer::left | juce::ModifierKeys::ctrlModifier);
    // A right-button drag does not turn the knob either.
    pointer.down (*knob, centre(), Pointer::right);
    // The same upward move with the left button would raise the value.
    pointer.move (*knob, centre() + juce::Point<float> (0, -60), Pointer::right);
    pointer.up (*knob, centre() + juce::Point<float> (0, -60));

    // One call for each gesture: the right click, the ctrl click and the right-button drag, which
    // must not call again as it moves.
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (knob->getValue(), 3.0);
    EXPECT_EQ (drags, 0); // the releases never reached the slider
}

TEST_F (KnobFixture, DragsAndWheelStepsSnapButCodeDoesNot)
{
    make (KnobComponent::base);
    knob->snapValues = kDetents;
    knob->setValue (0.0);

    pointer.drag (*knob, centre(), centre() + juce::Point<float> (0, -40));
    const double dragged = knob->getValue();
    EXPECT_GT (dragged, 0.0);
    // An exact comparison is right here: a snapped value has to be the list's entry itself, not
    // something near it.
    EXPECT_NE (std::find (kDetents.begin(), kDetents.end(), dragged), kDetents.end()) << dragged;

    pointer.away();
    knob->setValue (0.0);
    // A notch moves to the neighbouring detent, whatever its distance: 0 goes up to 2, then two
    // notches down pass 0 and reach -2.
    pointer.wheel (*knob, centre(), 0.1f);
    EXPECT_EQ (knob->getValue(), 2.0);
    pointer.wheel (*knob, centre(), -0.1f);
    pointer.wheel (*knob, centre(), -0.1f);
    EXPECT_EQ (knob->getValue(), -2.0);
    knob->setValue (12.0);
    // Already on the last detent, so a larger step up has nowhere to go and must not wrap or
    // overshoot.
    pointer.wheel (*knob, centre(), 0.5f);
    EXPECT_EQ (knob->getValue(), 12.0);

    // 7.4 lies between the detents 6 and 9; snapping would have made it 6, the nearer one.
    knob->setValue (7.4);
    EXPECT_EQ (knob->getValue(), 7.4);
}

TEST_F (KnobFixture, WheelNotchIsOneHostGestureOnABoundParameter)
{
    make (KnobComponent::base);
    // Being a local, the attachment detaches from the slider when the test body ends, while the
    // knob still exists.
    juce::SliderParameterAttachment attachment (*processor.gain, *knob);
    knob->snapValues = kDetents;
    // Created after the attachment, so the log counts only what the wheel sets off. Begin and end
    // must pair up, or a host would see an unfinished gesture.
    HostLog log (*processor.gain);

    pointer.wheel (*knob, centre(), 0.1f);
    EXPECT_FLOAT_EQ (processor.gain->get(), 2.0f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
}

TEST_F (KnobFixture, DragLockHoldsTheUsersValueAndReleasesToTheHostsLastChange)
{
    make (KnobComponent::base);
    juce::SliderParameterAttachment attachment (*processor.gain, *knob);

    pointer.move (*knob, centre());
    pointer.down (*knob, centre());
    pointer.move (*knob, centre() + juce::Point<float> (0, -30), Pointer::left);
    const double held = knob->getValue();
    ASSERT_GT (held, 0.0);

    // The host automates while the user holds the knob: the knob stays under the hand.
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-6.0f));
    EXPECT_EQ (knob->getValue(), held);

    // Released without another move: the parameter holds the host's value, and so does the knob.
    pointer.up (*knob, centre() + juce::Point<float> (0, -30));
    // Compared with a tolerance because the value travels as a normalised 0 to 1 float and back.
    EXPECT_NEAR (knob->getValue(), -6.0, 1e-4);
    EXPECT_NEAR (processor.gain->get(), -6.0f, 1e-4);

    // After the release host changes move it again.
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (4.0f));
    EXPECT_NEAR (knob->getValue(), 4.0, 1e-4);
}

TEST_F (KnobFixture, DragLockGivesTheUserTheLastWordWhenTheUserMovesLast)
{
    make (KnobComponent::base);
    juce::SliderParameterAttachment attachment (*processor.gain, *knob);

    pointer.move (*knob, centre());
    pointer.down (*knob, centre());
    pointer.move (*knob, centre() + juce::Point<float> (0, -20), Pointer::left);
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-6.0f));
    // This move comes after the host's -6, so it writes the user's value to the parameter again;
    // the release must then not bring the -6 back.
    pointer.move (*knob, centre() + juce::Point<float> (0, -40), Pointer::left);
    const double users = knob->getValue();
    pointer.up (*knob, centre() + juce::Point<float> (0, -40));

    EXPECT_EQ (knob->getValue(), users);
    EXPECT_NEAR (processor.gain->get(), (float) users, 1e-3);
}

TEST_F (KnobFixture, DoubleClickResetsUnlessOneOfItsClicksWasADrag)
{
    make (KnobComponent::base);
    // The modifier is for resetting with a single click; the double click below works without it.
    knob->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    knob->setValue (5.0);
    pointer.doubleClick (*knob, centre());
    EXPECT_EQ (knob->getValue(), 0.0);

    // First click a small drag (6 px), then a click on the same spot: no reset.
    knob->setValue (5.0);
    pointer.move (*knob, centre());
    pointer.down (*knob, centre());
    pointer.move (*knob, centre() + juce::Point<float> (6, 0), Pointer::left);
    pointer.up (*knob, centre());
    // Read back rather than assumed to be 5, since the small drag may itself have changed the
    // value. The next click is close enough to pair up as a double click, and only the drag before
    // it prevents the reset.
    const double afterDrag = knob->getValue();
    pointer.click (*knob, centre());
    EXPECT_EQ (knob->getValue(), afterDrag);
}

TEST_F (KnobFixture, ConcentricHitTakesOnlyTheStylesDisc)
{
    make (KnobComponent::base, { 0, 0, 200, 200 });
    knob->getProperties().set (korvid::props::concentricHit, true);
    // At 200 px the centre is at 100 and the base disc's radius lies between 79 and 81 px; for the
    // top style below it is between 54 and 56.
    EXPECT_TRUE (knob->hitTest (100 + 79, 100));
    EXPECT_FALSE (knob->hitTest (100 + 81, 100));

    auto* topKnob = new KnobComponent (KnobComponent::top);
    topKnob->setBounds (300, 0, 200, 200);
    window.addAndMakeVisible (topKnob);
    topKnob->getProperties().set (korvid::props::concentricHit, true);
    EXPECT_TRUE (topKnob->hitTest (100, 100 + 54));
    EXPECT_FALSE (topKnob->hitTest (100, 100 + 56));
    topKnob->getProperties().remove (korvid::props::concentricHit);
    // Without the property the whole rectangle counts, even this corner some 140 px from the
    // centre.
    EXPECT_TRUE (topKnob->hitTest (199, 199));
}

TEST_F (KnobFixture, HoverGlowFollowsTheAtomicSetting)
{
    korvid::setKnobStripForTests ("knob_small_blue_208x220_121f.png", syntheticSmallStrip());
    make (KnobComponent::top);
    knob->smallArt = true;
    std::atomic<bool> glowSetting { false };
    knob->hoverGlowFlag = &glowSetting;
    // Wider than the knob by 20 px on each side, so that a glow spilling over its bounds is
    // compared too.
    const auto area = knob->getBounds().expanded (20);

    const auto idle = window.snapshot (area);
    pointer.move (*knob, centre());
    ASSERT_TRUE (knob->isMouseOver());
    const auto hoveredOff = window.snapshot (area);
    // The pointer stays where it is, so the setting is the only difference between the two hovered
    // shots.
    glowSetting = true;
    const auto hoveredOn = window.snapshot (area);

    const auto differs = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_FALSE (differs (idle, hoveredOff));
    EXPECT_TRUE (differs (idle, hoveredOn));
}

TEST_F (KnobFixture, MissingOrMisfitArtFallsBackToTheVectorKnob)
{
    // An empty image stands for art that is missing.
    for (const char* name :
         { "knob_big_base_526x548_141f.png", "knob_big_top_freq_384x434_72f.png", "knob_small_blue_208x220_121f.png",
           "dial770_knob_gain.png", "dial770_knob_freq.png", "dial770_knob_freq_trim.png" })
        korvid::setKnobStripForTests (name, {});
    // A strip one frame short would be read past its end if it were trusted.
    korvid::setKnobStripForTests ("knob_small_blue_208x220_121f.png",
                                  juce::Image (juce::Image::ARGB, 208 * 120, 220, true));

    make (KnobComponent::base);
    auto* small = new KnobComponent (KnobComponent::top);
    small->smallArt = true;
    small->setBounds (300, 100, 120, 120);
    window.addAndMakeVisible (small);

    for (auto* k : { knob, small })
    {
        k->setValue (12.0);
        const auto shot = window.snapshot (k->getBounds());
        const auto ink = inkBounds (shot, juce::Colour (0xff141414));
        // Ink is whatever differs from the dark background; a knob that painted nothing would give
        // an empty rectangle of width 0.
        EXPECT_GT (ink.getWidth(), 40) << "the vector knob is drawn";
    }
}

TEST_F (KnobFixture, DimmedLooksTheSameDisabledOrVisuallyDisabledButStaysOperable)
{
    korvid::setKnobStripForTests ("knob_small_blue_208x220_121f.png", syntheticSmallStrip());
    make (KnobComponent::top);
    knob->smallArt = true;
    knob->setEnabled (false);
    const auto disabled = window.snapshot (knob->getBounds());
    knob->setEnabled (true);
    knob->getProperties().set (korvid::props::visuallyDisabled, true);
    // Setting a property does not notify the component, so the repaint has to be requested.
    knob->repaint();
    const auto muted = window.snapshot (knob->getBounds());
    for (int y = 0; y < disabled.getHeight(); ++y)
        for (int x = 0; x < disabled.getWidth(); ++x)
            ASSERT_EQ (disabled.getPixelAt (x, y), muted.getPixelAt (x, y)) << x << "," << y;

    knob->setValue (0.0);
    // Unlike setEnabled (false), the property changes only the look: an upward drag must still
    // raise the value from 0.
    pointer.drag (*knob, centre(), centre() + juce::Point<float> (0, -40));
    EXPECT_GT (knob->getValue(), 0.0);
}
