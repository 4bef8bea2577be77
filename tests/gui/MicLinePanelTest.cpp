/*
 * Drives a microphone line panel and the trim row above it against a live processor, through
 * clicks and parameter changes. A test changes something, pumps the message loop so that the
 * widgets can catch up, then checks both the widgets and the processor. The two components share
 * state only through that processor, which stays in place when the window is opened again, so a
 * reopened window shows what is remembered outside the widgets.
 */
#include "PanelTestSupport.h"
#include "ui/panels/MicLinePanel.h"
#include "ui/panels/PanelActions.h"
#include "ui/panels/TrimMeterRow.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

namespace
{

struct MicLineFixture : PanelFixture
{
    MicLinePanel* panel = nullptr;
    TrimMeterRow* row = nullptr;
    std::vector<int> channels;

    void SetUp() override { open (1140); }

    // Can be called again within a test: it builds a new row and panel on the same processor and
    // overwrites both pointers. The recorded channels are not cleared. At scale 1 the row covers y
    // 0 to 80 and the panel 96 to 208.
    void open (int width)
    {
        const float s = openWindow (width, 300);
        row = place (new TrimMeterRow (live.processor), { 0, 0, width, juce::roundToInt (80.0f * s) });
        panel = place (new MicLinePanel (live.processor),
                       { 0, juce::roundToInt (96.0f * s), width, juce::roundToInt (112.0f * s) });
        panel->onActiveChannelChanged = [this] (int c) { channels.push_back (c); };
        pumpFor (20);
    }
};

} // namespace

TEST_F (MicLineFixture, LayoutAtThreeWidths)
{
    for (int width : { 1140, 855, 2280 })
    {
        SCOPED_TRACE (width);
        open (width);
        // Distances are rounded one by one, and the sums below must keep that order. At width 855
        // the factor is 0.75, so 6 becomes 4.5 and must round: two such gaps can never add up to d
        // (12) = 9.
        auto d = [width] (float v) { return juce::roundToInt ((float) width * v / 1140.0f); };
        const int cx = width / 2, m = d (124);
        EXPECT_EQ (panel->autoGainLabel.getBounds(),
                   juce::Rectangle<int> (cx - 3 * m - d (104) / 2, d (8), d (104), d (16)));
        EXPECT_EQ (panel->autoInputButton.getY(), d (16) + d (8) + d (6));
        EXPECT_EQ (panel->autoOutputButton.getY(), panel->autoInputButton.getBottom() + d (6));
        const int k = d (66);
        EXPECT_EQ (panel->driveKnob.getBounds(),
                   juce::Rectangle<int> (cx - m - k / 2, (d (112) - k) / 2 + d (4), k, k));
        EXPECT_EQ (panel->analogExpansionKnob.getBounds().getCentreX(), cx);
        EXPECT_EQ (panel->leftChannelButton.getX(), cx + 3 * m - d (116) / 2);
        EXPECT_EQ (panel->rightChannelButton.getX(), panel->leftChannelButton.getRight() + d (4));
        // Nothing leaves the panel.
        for (auto* c : panel->getChildren())
            EXPECT_TRUE (panel->getLocalBounds().contains (c->getBounds())) << c->getName();
    }
    if (::testing::Test::HasFailure())
        return;
    // Plain numbers guard against a mistake shared by the layout and the formulas above. The label
    // starts at 570 - 372 - 52 = 146, the drive knob at 570 - 124 - 33 = 413 and y = 23 + 4 = 27.
    open (1140);
    EXPECT_EQ (panel->autoGainLabel.getBounds(), juce::Rectangle<int> (146, 8, 104, 16));
    EXPECT_EQ (panel->driveKnob.getBounds(), juce::Rectangle<int> (413, 27, 66, 66));
}

TEST_F (MicLineFixture, LinkAndMsSwitchTheEditedChannel)
{
    EXPECT_EQ (panel->activeCh, 0);
    EXPECT_FALSE (panel->leftChannelButton.isEnabled()); // linked by default

    live.setReal ("stereoLink", 0.0f);
    pumpFor (10);
    EXPECT_TRUE (panel->rightChannelButton.isEnabled());
    click (panel->rightChannelButton);
    EXPECT_EQ (panel->activeCh, 1);
    EXPECT_EQ (channels.back(), 1);
    EXPECT_TRUE (panel->rightChannelButton.getToggleState());

    live.setReal ("msStereoMode", 1.0f);
    pumpFor (10);
    EXPECT_EQ (panel->leftChannelButton.getButtonText(), "M");
    EXPECT_EQ (panel->rightChannelButton.getButtonText(), "S");

    // Linking forces the first channel; unlinking brings back the one edited last.
    live.setReal ("stereoLink", 1.0f);
    pumpFor (10);
    EXPECT_EQ (panel->activeCh, 0);
    EXPECT_FALSE (panel->rightChannelButton.isEnabled());
    live.setReal ("stereoLink", 0.0f);
    pumpFor (10);
    EXPECT_EQ (panel->activeCh, 1);
}

TEST_F (MicLineFixture, StageMutesToggleAtomicallyAndDimWithEditWhileBypassed)
{
    click (panel->driveKnob, Pointer::right);
    EXPECT_TRUE (live.processor.muteFlags[(size_t) MuteFlag::drive].load());
    EXPECT_FALSE (panel->driveKnob.isEnabled());
    // The knob is disabled by now but must still react to a right click, or a muted stage could
    // not be switched back on.
    click (panel->driveKnob, Pointer::right);
    EXPECT_FALSE (live.processor.muteFlags[(size_t) MuteFlag::drive].load());

    live.processor.editWhileBypassed = true;
    int aeToggles = 0;
    panel->onAnalogExpansionMuteToggled = [&aeToggles] { ++aeToggles; };
    click (panel->analogExpansionKnob, Pointer::right);
    EXPECT_TRUE (live.processor.muteFlags[(size_t) MuteFlag::analogExpansion].load());
    // With editWhileBypassed the muted knob stays usable, and only the property marks it as
    // dimmed. Mono mode, set below, overrides this and disables it for real.
    EXPECT_TRUE (panel->analogExpansionKnob.isEnabled());
    EXPECT_TRUE ((bool) panel->analogExpansionKnob.getProperties()[props::visuallyDisabled]);
    EXPECT_EQ (aeToggles, 1);

    panel->setMonoMode (true);
    EXPECT_FALSE (panel->analogExpansionKnob.isEnabled());
    EXPECT_FALSE (panel->stereoLinkButton.isEnabled());

    EXPECT_TRUE (panelActions::toggleFlag (live.processor.muteFlags[(size_t) MuteFlag::clipDrive]));
    EXPECT_FALSE (panelActions::toggleFlag (live.processor.muteFlags[(size_t) MuteFlag::clipDrive]));
}

TEST_F (MicLineFixture, VoicingAndClipModeStepTheirParameters)
{
    click (panel->voicingButton, Pointer::right);
    EXPECT_FLOAT_EQ (live.real ("styleA"), 2.0f);
    EXPECT_EQ (panel->voicingButton.getButtonText(), "Style BA");
    // Stepping wraps: from 2 the next left click goes to 0 instead of stopping.
    click (panel->voicingButton);
    EXPECT_FLOAT_EQ (live.real ("styleA"), 0.0f);
    EXPECT_EQ (panel->voicingButton.getButtonText(), "Style B");

    HostLog log (live.param ("clipper"));
    live.setReal ("clipper", 1.0f);
    pumpFor (5);
    EXPECT_TRUE (panel->practicalButton.getToggleState());
    click (panel->accurateButton);
    EXPECT_FLOAT_EQ (live.real ("clipper"), 2.0f);
    click (panel->accurateButton); // the selected mode again switches the clipper off
    EXPECT_FLOAT_EQ (live.real ("clipper"), 0.0f);
    EXPECT_FALSE (panel->practicalButton.getToggleState());
    EXPECT_FALSE (panel->accurateButton.getToggleState());
    // Two clicks on accurateButton make two complete gestures for the host. The direct setReal
    // before them must not add one.
    EXPECT_EQ (log.begins, 2);
    EXPECT_EQ (log.ends, 2);
}

TEST_F (MicLineFixture, ClipGainComesBackAfterUnityClipEvenAcrossAReopenedWindow)
{
    live.setReal ("inputTrim", -6.0f);
    live.setReal ("clipperDrive", 4.0f);
    pumpFor (10);
    EXPECT_DOUBLE_EQ (panel->clipGainKnob.getMinimum(), 0.0);

    click (row->unityClipButton);
    EXPECT_FLOAT_EQ (live.real ("clipperDrive"), 6.0f); // the coupling: −inputTrim
    // The coupled gain is the negated trim, so a positive trim needs a gain below zero and the
    // knob's minimum has to drop from 0.
    EXPECT_DOUBLE_EQ (panel->clipGainKnob.getMinimum(), -24.0);
    // 9 differs from both the coupled 6 and the earlier 4, so getting 4 back later proves that the
    // value was remembered.
    live.setReal ("clipperDrive", 9.0f);

    // The window closes and opens again while "Unity > Clip" is on.
    open (1140);
    EXPECT_DOUBLE_EQ (panel->clipGainKnob.getMinimum(), -24.0);
    click (row->unityClipButton);
    pumpFor (20);
    EXPECT_FLOAT_EQ (live.real ("unityToClip"), 0.0f);
    EXPECT_FLOAT_EQ (live.real ("clipperDrive"), 4.0f);
    EXPECT_DOUBLE_EQ (panel->clipGainKnob.getMinimum(), 0.0);

    // Switched off by automation, or after a state load: nothing comes back.
    click (row->unityClipButton);
    live.setReal ("clipperDrive", 11.0f);
    live.setReal ("unityToClip", 0.0f);
    pumpFor (20);
    EXPECT_FLOAT_EQ (live.real ("clipperDrive"), 11.0f);

    click (row->unityClipButton);
    // The gain held at switch-on was 11. A new state generation makes that remembered value stale,
    // so switching off must not write it back.
    ++live.processor.stateGeneration;
    click (row->unityClipButton);
    pumpFor (20);
    EXPECT_FLOAT_EQ (live.real ("unityToClip"), 0.0f);
    EXPECT_NE (live.real ("clipperDrive"), 11.0f);
}

TEST_F (MicLineFixture, AutoInputCountsDownCancelsAndAppliesItsResultOnce)
{
    click (panel->autoInputButton);
    EXPECT_EQ (live.processor.measurementState.load(), MeasurementState::running);
    panel->updateMeasurementButtons();
    EXPECT_EQ (panel->autoInputButton.getButtonText(), "Cal... 3.0s");
    EXPECT_FALSE (panel->autoOutputButton.isEnabled());
    live.playSine (-30.0f, 48); // about half a second
    panel->updateMeasurementButtons();
    EXPECT_EQ (panel->autoInputButton.getButtonText(), "Cal... 2.5s");
    // Clicking the same button during a run cancels it instead of starting over.
    click (panel->autoInputButton);
    EXPECT_EQ (live.processor.measurementState.load(), MeasurementState::idle);
    panel->updateMeasurementButtons();
    EXPECT_EQ (panel->autoInputButton.getButtonText(), "Auto Input");

    // A full measurement: the tick and the processor's own deferred work both see it complete.
    HostLog log (live.param ("inputTrim"));
    click (panel->autoInputButton);
    // 48 blocks last about half a second, so 300 last a little over the three seconds needed.
    live.playSine (-30.0f, 300);
    EXPECT_EQ (live.processor.measurementState.load(), MeasurementState::complete);
    panel->updateMeasurementButtons();
    // Both paths now meet the same finished result, and each gets a chance to apply it. Only one
    // gesture may reach the host, whichever path comes first.
    live.processor.handleAsyncUpdate();
    pumpFor (30);
    panel->updateMeasurementButtons();
    pumpFor (30);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_NE (live.real ("inputTrim"), 0.0f);
}

TEST_F (MicLineFixture, KnobTextsAndTypedValues)
{
    EXPECT_EQ (percentKnobText (0.04), "OFF");
    EXPECT_EQ (percentKnobText (49.5), "50%");
    EXPECT_EQ (percentKnobText (140.0), "100%");
    // Typed numbers outside the range are rejected as NaN, not clamped, while the display above
    // does clamp 140 to 100%. NaN never equals itself, hence std::isnan.
    EXPECT_TRUE (std::isnan (parseKnobNumber ("150", 0.0, 100.0)));
    EXPECT_TRUE (std::isnan (parseKnobNumber ("inf", 0.0, 100.0)));
    EXPECT_DOUBLE_EQ (parseKnobNumber ("off", 0.0, 100.0), 0.0);
    EXPECT_DOUBLE_EQ (parseKnobNumber ("35 %", 0.0, 100.0), 35.0);
    EXPECT_EQ (panel->clipGainKnob.getTextFromValue (0.04), "0.0 dB");
    EXPECT_EQ (panel->clipGainKnob.getTextFromValue (6.0), "+6.0 dB");
}
