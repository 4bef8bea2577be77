/*
 * Checks a panel row with two trim knobs, two level meters with number readouts, and the Unity and
 * Unity Clip buttons. Clicks and direct calls go in through `row`; results are read from the
 * widgets and from the parameters and processor fields behind `live`. Parameter changes made by
 * the host, clicks and calibration values written to the processor all have to end in the same
 * button text and state. Where the row picks a value up by itself, a test must pump the message
 * loop before looking; the meter test calls the update methods by hand instead.
 */
#include "PanelTestSupport.h"
#include "ui/panels/TrimMeterRow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvid;
using namespace korvid::test;

namespace
{

struct TrimRowFixture : OnePanelFixture<TrimMeterRow, 100, 80>
{
    // A reference to the fixture's pointer, not a copy, so after `open` it still reads whatever
    // panel the fixture currently holds.
    TrimMeterRow*& row = panel;

    void clickUnity (int mods = Pointer::left) { click (row->unityButton, mods, 5); }
};

} // namespace

TEST_F (TrimRowFixture, LayoutAtThreeWidths)
{
    open (1140);
    EXPECT_EQ (row->inputTrimKnob.getBounds(), juce::Rectangle<int> (40, 7, 66, 66));
    EXPECT_EQ (row->outputTrimKnob.getBounds(), juce::Rectangle<int> (1034, 7, 66, 66));
    EXPECT_EQ (row->inLabel.getBounds(), juce::Rectangle<int> (130, 20, 36, 18));
    EXPECT_EQ (row->outLabel.getBounds(), juce::Rectangle<int> (974, 20, 36, 18));
    EXPECT_EQ (row->inValueLabel.getBounds(), juce::Rectangle<int> (122, 40, 52, 16));
    EXPECT_EQ (row->outValueLabel.getBounds(), juce::Rectangle<int> (966, 40, 52, 16));
    // The meters have unequal gaps to the buttons, 16 and 20, yet equal widths. With the button's
    // left edge at U and its right edge at 1140 - U, the left meter spans U - 16 - 170 and the
    // right one 974 - (1140 - U + 20), both U - 186.
    EXPECT_EQ (row->inMeter.getX(), 170);
    EXPECT_EQ (row->inMeter.getY(), 8);
    EXPECT_EQ (row->inMeter.getBottom(), 72);
    EXPECT_EQ (row->inMeter.getRight(), row->unityButton.getX() - 16);
    EXPECT_EQ (row->outMeter.getX(), row->unityButton.getRight() + 20);
    EXPECT_EQ (row->outMeter.getRight(), 974);
    EXPECT_EQ (row->unityClipButton.getY(), row->unityButton.getBottom() + 6);
    // The Unity pair sits in the middle, wide enough for its longest text.
    EXPECT_EQ (row->unityButton.getX(), 1140 - row->unityButton.getRight());

    for (int width : { 855, 2280 })
    {
        SCOPED_TRACE (width);
        open (width);
        // The scale is 0.75 at 855 and 2 at 2280, so the 40 pixel margin becomes 30 and 80.
        const float s = (float) width / 1140.0f;
        EXPECT_EQ (row->inputTrimKnob.getWidth(), juce::roundToInt (66 * s));
        EXPECT_EQ (row->inputTrimKnob.getX(), juce::roundToInt (40 * s));
        EXPECT_EQ (row->outputTrimKnob.getRight(), width - juce::roundToInt (40 * s));
        EXPECT_LT (row->inMeter.getRight(), row->unityButton.getX());
        EXPECT_GT (row->outMeter.getX(), row->unityButton.getRight());
        // The two insets are rounded separately before they are combined, so the expectation must
        // do the same: 12 and 6 at 0.75, 32 and 16 at 2.
        EXPECT_EQ (row->inMeter.getBottom(), row->getHeight() - juce::roundToInt (16 * s) + juce::roundToInt (8 * s));
    }
}

TEST_F (TrimRowFixture, UnityCyclesOffUnityRefCalAndBack)
{
    live.processor.refCalInDb = 3.24f;
    EXPECT_EQ (row->unityState(), 0);
    // Switched on beforehand so that the step back to state 0 has something to release.
    live.setReal ("unityToClip", 1.0f);

    clickUnity();
    EXPECT_EQ (row->unityState(), 1);
    EXPECT_TRUE (row->unityButton.getToggleState());
    EXPECT_EQ (row->unityButton.getButtonText(), "Unity");

    clickUnity();
    EXPECT_EQ (row->unityState(), 2);
    // Ref Cal replaces Unity when reached by clicking: the cycle clears `unityGain` instead of
    // leaving both on.
    EXPECT_FLOAT_EQ (live.real ("unityGain"), 0.0f);
    EXPECT_EQ (row->unityButton.getButtonText(), "Ref Cal (+3.2)");
    EXPECT_EQ (row->unityButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffda2c35));

    clickUnity();
    EXPECT_EQ (row->unityState(), 0);
    EXPECT_FLOAT_EQ (live.real ("unityToClip"), 0.0f); // Off also releases "Unity > Clip"
    EXPECT_FALSE (row->unityButton.getToggleState());

    // A right click steps backwards; both set by the host count as Ref Cal.
    clickUnity (Pointer::right);
    // Stepping back from 0 wraps to 2.
    EXPECT_EQ (row->unityState(), 2);
    live.setReal ("unityGain", 1.0f);
    pumpFor (5);
    EXPECT_EQ (row->unityState(), 2);
    clickUnity();
    EXPECT_EQ (row->unityState(), 0);
}

TEST_F (TrimRowFixture, UnityClipSwitchesUnityOnAndTellsItWasTheUser)
{
    HostLog log (live.param ("unityToClip"));
    click (row->unityClipButton, Pointer::left, 5);
    EXPECT_FLOAT_EQ (live.real ("unityToClip"), 1.0f);
    EXPECT_FLOAT_EQ (live.real ("unityGain"), 1.0f);
    EXPECT_TRUE (row->unityClipButton.getToggleState());
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // Cleared first, so a true value afterwards can only come from the second click. That click
    // switches the clip off, which counts as the user's act too, and it leaves `unityGain` on.
    live.processor.unityToClipByUser = false;
    click (row->unityClipButton, Pointer::left, 5);
    EXPECT_TRUE (live.processor.unityToClipByUser.load());
    EXPECT_FLOAT_EQ (live.real ("unityToClip"), 0.0f);
    EXPECT_FLOAT_EQ (live.real ("unityGain"), 1.0f);
}

TEST_F (TrimRowFixture, RefCalTextFollowsTheCalibrationWithinATick)
{
    live.setReal ("refCal", 1.0f);
    pumpFor (5);
    EXPECT_EQ (row->unityButton.getButtonText(), "Ref Cal");
    // Shown with one decimal, 2.96 becomes "+3.0".
    live.processor.refCalInDb = 2.96f;
    pumpFor (80);
    EXPECT_EQ (row->unityButton.getButtonText(), "Ref Cal (+3.0)");
    live.processor.refCalInDb = 3.0f; // a change of 0.04 dB does not redraw
    pumpFor (80);
    EXPECT_EQ (row->unityButton.getButtonText(), "Ref Cal (+3.0)");
}

TEST_F (TrimRowFixture, MetersAndReadoutsShowTheLevelAndShakeOffBadValues)
{
    live.playSine (-12.0f, 200);
    // `updateMeters` moves the shown level one step and `updateNumberLabels` writes it out.
    // Starting from -80 with -12 as the goal, one step covers 0.917 of 68 dB and lands near -17.6;
    // after four more the remaining distance is far below the tolerance.
    row->updateMeters();
    row->updateNumberLabels();
    // The readout approaches a new level by 91.7 % per update.
    EXPECT_NEAR (row->inValueLabel.getText().getFloatValue(), -80.0f + 0.917f * 68.0f, 0.2f);
    for (int i = 0; i < 4; ++i)
        row->updateMeters();
    row->updateNumberLabels();
    // The meter reads a sine's RMS as its peak level.
    EXPECT_NEAR (row->inValueLabel.getText().getFloatValue(), -12.0f, 0.3f);

    auto& m = live.processor.inputMeter;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A NaN that got into the smoothed level would stay there, since any sum with NaN is NaN. Bad
    // input must therefore show an end of the range, and good input must bring the readout back
    // within six updates.
    for (float bad : { nan, inf, -inf })
    {
        m.rmsDbL = bad;
        m.rmsDbR = bad;
        m.peakDbL = bad;
        m.peakDbR = bad;
        for (int i = 0; i < 3; ++i)
            row->updateMeters();
        row->updateNumberLabels();
        EXPECT_TRUE (row->inValueLabel.getText() == "-80.0" || row->inValueLabel.getText() == "+24.0")
            << row->inValueLabel.getText();
        // RMS and peak differ by 3 dB so that the mode switch below can be told from the readout
        // alone.
        m.rmsDbL = -20.0f;
        m.rmsDbR = -20.0f;
        m.peakDbL = -17.0f;
        m.peakDbR = -17.0f;
        for (int i = 0; i < 6; ++i)
            row->updateMeters();
        row->updateNumberLabels();
        EXPECT_EQ (row->inValueLabel.getText(), "-20.0");
    }

    // No update is called here: switching the mode has to refresh the text by itself.
    row->setMeterMode (true);
    EXPECT_EQ (row->inValueLabel.getText(), "-17.0");
    EXPECT_EQ (row->inMeter.displayMode, 1);

    EXPECT_EQ (meterReadoutText (-79.95f), "-80.0");
    // The meter readout keeps its plus sign when the digits round to zero, while the trim text for
    // 0.04 has none.
    EXPECT_EQ (meterReadoutText (0.02f), "+0.0");
    EXPECT_EQ (meterReadoutText (30.0f), "+24.0");
    EXPECT_EQ (trimValueText (0.04), "0.0 dB");
    EXPECT_EQ (trimValueText (-12.0), "-12.0 dB");
}

TEST_F (TrimRowFixture, TrimKnobsTypeOnlyValuesInTheirRange)
{
    auto& knob = row->inputTrimKnob;
    Pointer p (*window);
    p.move (knob, knob.getLocalBounds().toFloat().getCentre()); // the bubble shows on hover
    pumpFor (5);
    // The parameter is read only after the last entry. The four before it must leave the knob able
    // to open its editor again and accept -6.5.
    for (const char* typed : { "30", "inf", "nan", "junk", "-6.5" })
    {
        SCOPED_TRACE (typed);
        knob.openValueEditor();
        ASSERT_NE (knob.getValueEditor(), nullptr);
        knob.getValueEditor()->setText (typed, true);
        knob.commitValueEditor (true);
        pumpFor (5);
    }
    EXPECT_FLOAT_EQ (live.real ("inputTrim"), -6.5f);
}
