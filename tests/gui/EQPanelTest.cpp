#include "../ProcessorChanges.h"
#include "PanelTestSupport.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/EQPanelText.h"
#include "ui/panels/EQFreqViewMapping.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

namespace
{

// The panel at its editor size (the EQ panel is 294 design pixels high).
using EQPanelFixture = OnePanelFixture<EQPanel, 300, 294>;

juce::Rectangle<int> bounds (const juce::Component& c)
{
    return c.getBounds();
}

} // namespace

TEST_F (EQPanelFixture, NormalLayoutAtThreeWidths)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> lfGain, lfFreq, eqIn, lfShelf, hfShelf;
    };
    const Case cases[] = {
        { 1140,
          { 56, 50, 173, 173 },
          { 58, 52, 169, 169 },
          { 103, 8, 78, 26 },
          { 264, 213, 40, 49 },
          { 834, 213, 40, 49 } },
        { 2280,
          { 112, 100, 346, 346 },
          { 115, 103, 340, 340 },
          { 207, 16, 156, 52 },
          { 530, 425, 80, 98 },
          { 1670, 425, 80, 98 } },
        // d(k) at 855 rounds each length on its own: colX 22, 236, 450, 664; pad 18; inner 133.
        { 855,
          { 42, 38, 129, 129 },
          { 43, 39, 127, 127 },
          { 76, 6, 60, 20 },
          { 198, 160, 30, 37 },
          { 626, 160, 30, 37 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        open (c.width);
        EXPECT_EQ (bounds (panel->lfGainKnob), c.lfGain);
        EXPECT_EQ (bounds (panel->lfFreqKnob), c.lfFreq);
        EXPECT_EQ (bounds (panel->eqInButton), c.eqIn);
        EXPECT_EQ (bounds (panel->lfShelfSwitch), c.lfShelf);
        EXPECT_EQ (bounds (panel->hfShelfSwitch), c.hfShelf);
        // Both knobs of every pair share one centre.
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (panel->gainKnob (b).getBounds().getCentre(), panel->frequencyKnob (b).getBounds().getCentre());
    }
}

TEST_F (EQPanelFixture, CompactLayoutIsOneCentredRowOfButtons)
{
    panel->setBounds (0, 0, 1140, 56);
    panel->setCompactControlsOnly (true);
    EXPECT_TRUE (panel->lfGainKnob.getBounds().isEmpty());
    EXPECT_FALSE (panel->lfShelfSwitch.isVisible());
    EXPECT_TRUE (panel->lfBellButton.isVisible());
    EXPECT_EQ (panel->contFreqButton.getButtonText(), "Continuous Freq");
    juce::Component* row[] = { &panel->eqInButton,     &panel->lfBellButton,   &panel->hfBellButton,
                               &panel->contGainButton, &panel->contFreqButton, &panel->contQButton };
    EXPECT_NEAR (row[0]->getX(), 1140 - row[5]->getRight(), 1);
    for (auto* c : row)
    {
        EXPECT_EQ (c->getY(), (56 - 28) / 2);
        EXPECT_EQ (c->getHeight(), 28);
    }
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ (row[i]->getX() - row[i - 1]->getRight(), 14);
}

TEST_F (EQPanelFixture, ConcentricPairAnswersCapFirstThenSkirt)
{
    auto& freq = panel->lmfFreqKnob;
    auto& gain = panel->lmfGainKnob;
    const auto centre = freq.getBounds().toFloat().getCentre();
    const float capRadius = 0.55f * (float) freq.getWidth() / 2.0f;
    const float skirtRadius = 0.8f * (float) gain.getWidth() / 2.0f;

    auto at = [this] (juce::Point<float> p) { return panel->getComponentAt (p.roundToInt()); };
    EXPECT_EQ (at (centre), &freq);
    EXPECT_EQ (at (centre + juce::Point<float> (capRadius - 3.0f, 0.0f)), &freq);
    EXPECT_EQ (at (centre + juce::Point<float> (capRadius + 4.0f, 0.0f)), &gain);
    EXPECT_EQ (at (centre + juce::Point<float> (0.0f, skirtRadius - 3.0f)), &gain);
    EXPECT_EQ (at (centre + juce::Point<float> (skirtRadius + 4.0f, 0.0f)), panel);

    // A drag on the skirt turns the gain, not the frequency.
    const float before = live.real ("lmfFreq");
    auto p = pointer();
    p.drag (*panel, centre + juce::Point<float> (capRadius + 8.0f, 0.0f),
            centre + juce::Point<float> (capRadius + 8.0f, -60.0f));
    EXPECT_GT (live.real ("lmfGain"), 0.5f);
    EXPECT_EQ (live.real ("lmfFreq"), before);
}

TEST_F (EQPanelFixture, ClickingAScaleLabelSetsItsStepInOneGesture)
{
    HostLog hf (live.param ("hfStep")), gain (live.param ("lmfGain"));
    auto p = pointer();

    // HF ring, label 1 is 5 kHz.
    p.click (*panel, panel->arcLabelPosition (3, 1, 1));
    EXPECT_FLOAT_EQ (live.real ("hfStep"), 5000.0f);
    EXPECT_EQ (hf.begins, 1);
    EXPECT_EQ (hf.ends, 1);

    // LMF gain label 8 is +6 dB.
    p.click (*panel, panel->arcLabelPosition (1, 0, 8));
    EXPECT_FLOAT_EQ (live.real ("lmfGain"), 6.0f);
    EXPECT_EQ (gain.begins, 1);
    EXPECT_EQ (gain.ends, 1);

    // In "Style A" the LMF label reading 600 Hz is the 180 Hz step.
    live.setReal ("styleA", 1.0f);
    pumpFor (10);
    p.click (*panel, panel->arcLabelPosition (1, 1, 2));
    EXPECT_FLOAT_EQ (live.real ("lmfFreq"), 180.0f);
}

TEST_F (EQPanelFixture, RightClickMutesAndUnmutesABandAndTheResponseFollows)
{
    live.setReal ("lmfGain", 9.0f);
    live.setReal ("lmfFreq", 500.0f);
    pumpFor (20);
    auto responseAt500 = [this] {
        float hz = 500.0f, db = 0.0f;
        live.processor.equaliser().computeFreqResponse (&db, &hz, 1, 0);
        return db;
    };
    EXPECT_GT (responseAt500(), 6.0f);

    int toggles = 0;
    panel->onBandMuteToggled = [&toggles] { ++toggles; };
    // A mute is saved state that is no parameter: the host is told its project changed.
    ProcessorChangeCounter changes;
    live.processor.addListener (&changes);
    const auto ring = panel->lmfGainKnob.getBounds().toFloat().getCentre()
        + juce::Point<float> (0.0f, 0.7f * (float) panel->lmfGainKnob.getWidth() / 2.0f);
    auto p = pointer();
    p.click (*panel, ring, Pointer::right);
    pumpFor (20);
    EXPECT_TRUE (live.processor.muteFlags[(size_t) MuteFlag::eqGain (1, 0)].load());
    EXPECT_FALSE (panel->lmfGainKnob.isEnabled());
    EXPECT_NEAR (responseAt500(), 0.0f, 0.05f);
    EXPECT_FLOAT_EQ (live.real ("lmfGain"), 9.0f); // the value is kept, only bypassed
    EXPECT_EQ (toggles, 1);

    // A muted band's gain labels do nothing.
    p.click (*panel, panel->arcLabelPosition (1, 0, 0));
    EXPECT_FLOAT_EQ (live.real ("lmfGain"), 9.0f);

    p.click (*panel, ring, Pointer::right);
    pumpFor (20);
    EXPECT_FALSE (live.processor.muteFlags[(size_t) MuteFlag::eqGain (1, 0)].load());
    EXPECT_TRUE (panel->lmfGainKnob.isEnabled());
    EXPECT_GT (responseAt500(), 6.0f);
    EXPECT_EQ (toggles, 2);
    EXPECT_EQ (changes.nonParameterChanges, 2);
    live.processor.removeListener (&changes);

    // With edit-while-bypassed the muted knob stays usable, drawn dimmed.
    live.processor.editWhileBypassed = true;
    panel->setActiveEqChannel (1);
    p.click (*panel, ring, Pointer::right);
    EXPECT_TRUE (live.processor.muteFlags[(size_t) MuteFlag::eqGain (1, 1)].load());
    EXPECT_TRUE (panel->lmfGainKnob.isEnabled());
    EXPECT_TRUE ((bool) panel->lmfGainKnob.getProperties()[props::visuallyDisabled]);
}

TEST_F (EQPanelFixture, TypedFrequenciesAreReadAsTheKnobShowsThem)
{
    live.setReal ("stepFreq", 0.0f); // continuous: the knobs show their value and can be typed into
    pumpFor (10);
    auto& hf = panel->hfFreqKnob;
    auto& lf = panel->lfFreqKnob;
    auto& lmf = panel->lmfFreqKnob;
    EXPECT_EQ (hf.getTextFromValue (7000.0), "7.000 kHz");
    EXPECT_EQ (lf.getTextFromValue (47.6), "48 Hz"); // as the curve's popup writes it
    EXPECT_EQ (panel->hmfFreqKnob.getTextFromValue (3000.0), "3000 Hz");

    struct Case
    {
        KnobComponent* knob;
        const char* typed;
        const char* id;
        float expected; // NaN: unchanged
    };
    const float unchanged = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { &hf, "2.5k", "hfStep", 2500.0f },   { &hf, "12.5 kHz", "hfStep", 12500.0f },
        { &hf, "2.5", "hfStep", 2500.0f },    { &lf, "47", "lfStep", 47.0f },
        { &lf, "2.5k", "lfStep", unchanged }, { &lf, "inf", "lfStep", unchanged },
        { &lf, "nan", "lfStep", unchanged },  { &lf, "abc", "lfStep", unchanged },
        { &lf, "1e9", "lfStep", unchanged },  { &hf, "-3", "hfStep", unchanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const float before = live.real (c.id);
        HostLog log (live.param (c.id));
        c.knob->openValueEditor();
        ASSERT_NE (c.knob->getValueEditor(), nullptr);
        c.knob->getValueEditor()->setText (c.typed, true);
        c.knob->commitValueEditor (true);
        pumpFor (5);
        if (std::isnan (c.expected))
        {
            EXPECT_EQ (live.real (c.id), before);
            EXPECT_EQ (log.begins, 0);
        }
        else
        {
            EXPECT_NEAR (live.real (c.id), c.expected, c.expected * 0.002f);
            EXPECT_EQ (log.begins, 1);
            EXPECT_EQ (log.ends, 1);
        }
    }

    // "Style A": the LMF knob shows and reads the Style A set.
    live.setReal ("styleA", 1.0f);
    live.setReal ("lmfFreq", 180.0f);
    pumpFor (10);
    EXPECT_EQ (lmf.getTextFromValue (lmf.getValue()), "600 Hz");
    live.setReal ("lmfFreq", 75.0f);
    pumpFor (10);
    lmf.openValueEditor();
    ASSERT_NE (lmf.getValueEditor(), nullptr);
    lmf.getValueEditor()->setText ("600", true);
    lmf.commitValueEditor (true);
    EXPECT_NEAR (live.real ("lmfFreq"), 180.0f, 0.5f);
}

TEST_F (EQPanelFixture, GainReadoutEditorTypesOnlyUsableGains)
{
    live.setReal ("stepGain", 0.0f);
    pumpFor (10);
    panel->repaint();
    // The readouts' hit areas are what was last painted.
    pumpUntil ([this] { return ! panel->getGainValueRect (1).isEmpty(); }, 5000);
    const auto rect = panel->getGainValueRect (1);
    ASSERT_FALSE (rect.isEmpty());
    EXPECT_EQ (panel->getGainValueRect (0), juce::Rectangle<int> (107, 219, 70, 14));

    HostLog log (live.param ("lmfGain"));
    auto p = pointer();
    p.doubleClick (*panel, rect.toFloat().getCentre());
    pumpFor (10);
    ASSERT_NE (panel->getGainValueEditor(), nullptr);
    EXPECT_EQ (panel->getGainValueEditor()->getText(), "0.00");
    panel->getGainValueEditor()->setText ("-3.5", true);
    auto* editor = panel->getGainValueEditor();
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (10);
    EXPECT_EQ (panel->getGainValueEditor(), nullptr);
    EXPECT_FLOAT_EQ (live.real ("lmfGain"), -3.5f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // Escape keeps the gain; junk and out-of-range text never reach it.
    for (const char* typed : { "inf", "nan", "13", "-40", "x", "1e3" })
    {
        SCOPED_TRACE (typed);
        panel->openGainValueEditor (1);
        panel->getGainValueEditor()->setText (typed, true);
        panel->commitGainValueEditor (true);
        pumpFor (5);
        EXPECT_FLOAT_EQ (live.real ("lmfGain"), -3.5f);
    }
    panel->openGainValueEditor (1);
    panel->getGainValueEditor()->setText ("6", true);
    panel->getGainValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpFor (5);
    EXPECT_EQ (panel->getGainValueEditor(), nullptr);
    EXPECT_FLOAT_EQ (live.real ("lmfGain"), -3.5f);
    EXPECT_EQ (log.begins, 1);

    // A muted band does not open its editor.
    live.processor.muteFlags[(size_t) MuteFlag::eqGain (1, 0)] = true;
    panel->refreshEqGainBypassUI();
    panel->openGainValueEditor (1);
    EXPECT_EQ (panel->getGainValueEditor(), nullptr);
}

TEST_F (EQPanelFixture, ChannelSwitchRebindsToTheTwinsAndBack)
{
    live.setReal ("lfGain", 4.0f);
    live.setReal ("lfGainB", -6.0f);
    live.setReal ("lfShelf", 0.0f);
    live.setReal ("lfShelfB", 1.0f);
    pumpFor (10);
    EXPECT_DOUBLE_EQ (panel->lfGainKnob.getValue(), 4.0);

    panel->setActiveEqChannel (5); // any positive channel is the second
    EXPECT_EQ (panel->getActiveEqChannel(), 1);
    EXPECT_DOUBLE_EQ (panel->lfGainKnob.getValue(), -6.0);
    EXPECT_TRUE (panel->lfShelfSwitch.getToggleState());
    EXPECT_EQ (panel->lfGainKnob.gestureParameter, &live.param ("lfGainB"));

    auto p = pointer();
    p.click (*panel, panel->arcLabelPosition (0, 0, 10));
    EXPECT_FLOAT_EQ (live.real ("lfGainB"), 12.0f);
    EXPECT_FLOAT_EQ (live.real ("lfGain"), 4.0f);

    panel->setActiveEqChannel (0);
    EXPECT_DOUBLE_EQ (panel->lfGainKnob.getValue(), 4.0);
    EXPECT_FALSE (panel->lfShelfSwitch.getToggleState());
}

TEST_F (EQPanelFixture, ChannelSwitchWaitsForAHeldKnobAndKeepsGesturesBalanced)
{
    HostLog first (live.param ("hfGain")), second (live.param ("hfGainB"));
    auto& knob = panel->hfGainKnob;
    const auto ring = knob.getBounds().toFloat().getCentre()
        + juce::Point<float> (0.7f * (float) knob.getWidth() / 2.0f, 0.0f);
    auto p = pointer();
    p.move (*panel, ring);
    p.down (*panel, ring);
    p.move (*panel, ring + juce::Point<float> (0.0f, -30.0f), Pointer::left);

    // Host automation of the link (through the drive/clip/stereo panel) asks for the other
    // channel while the knob is held.
    panel->setActiveEqChannel (1);
    EXPECT_EQ (panel->getActiveEqChannel(), 0);
    p.move (*panel, ring + juce::Point<float> (0.0f, -60.0f), Pointer::left);
    p.up (*panel, ring + juce::Point<float> (0.0f, -60.0f));
    pumpFor (20);

    EXPECT_EQ (panel->getActiveEqChannel(), 1);
    EXPECT_EQ (first.begins, 1);
    EXPECT_EQ (first.ends, 1);
    EXPECT_EQ (second.begins, 0);
    EXPECT_EQ (second.ends, 0);
    EXPECT_GT (live.real ("hfGain"), 0.0f);
    EXPECT_FLOAT_EQ (live.real ("hfGainB"), 0.0f);
}

TEST_F (EQPanelFixture, ChannelSwitchCommitsAnOpenReadoutEditorToItsOwnChannel)
{
    live.setReal ("stepGain", 0.0f);
    pumpFor (10);
    panel->repaint();
    pumpFor (20);
    panel->openGainValueEditor (0);
    ASSERT_NE (panel->getGainValueEditor(), nullptr);
    panel->getGainValueEditor()->setText ("2.5", true);
    panel->setActiveEqChannel (1);
    pumpFor (10);
    EXPECT_FLOAT_EQ (live.real ("lfGain"), 2.5f);
    EXPECT_FLOAT_EQ (live.real ("lfGainB"), 0.0f);
}

TEST_F (EQPanelFixture, HostChangesMoveKnobsUnlessTheUserHoldsThem)
{
    live.setReal ("hmfGain", 6.0f);
    pumpFor (10);
    EXPECT_DOUBLE_EQ (panel->hmfGainKnob.getValue(), 6.0);

    auto& knob = panel->hmfGainKnob;
    const auto ring = knob.getBounds().toFloat().getCentre()
        + juce::Point<float> (0.7f * (float) knob.getWidth() / 2.0f, 0.0f);
    auto p = pointer();
    p.move (*panel, ring);
    p.down (*panel, ring);
    live.setReal ("hmfGain", -9.0f);
    pumpFor (10);
    EXPECT_DOUBLE_EQ (knob.getValue(), 6.0);
    p.up (*panel, ring);
    pumpFor (10);
    live.setReal ("hmfGain", 2.0f);
    pumpFor (10);
    EXPECT_DOUBLE_EQ (knob.getValue(), 2.0);
}

TEST_F (EQPanelFixture, SteppingParametersSwitchTheKnobsAndTheirTexts)
{
    EXPECT_FALSE (panel->contGainButton.getToggleState());
    EXPECT_EQ (panel->lfGainKnob.snapValues.size(), 11u);
    EXPECT_EQ (panel->lfFreqKnob.getTextFromValue (50.0), "");

    // The Continuous button flips its parameter in one gesture; the panel follows.
    HostLog log (live.param ("stepGain"));
    auto p = pointer();
    p.click (panel->contGainButton, panel->contGainButton.getLocalBounds().toFloat().getCentre());
    pumpFor (10);
    EXPECT_FLOAT_EQ (live.real ("stepGain"), 0.0f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_TRUE (panel->contGainButton.getToggleState());
    EXPECT_TRUE (panel->lfGainKnob.snapValues.empty());
    EXPECT_TRUE (panel->lfGainKnob.smooth);
    EXPECT_EQ (panel->lfGainKnob.smoothFrameIndex, 5);

    live.setReal ("lfShelf", 1.0f);
    pumpFor (10);
    EXPECT_TRUE (panel->lfShelfSwitch.getToggleState());
    EXPECT_TRUE (panel->lfBellButton.getToggleState());
    EXPECT_EQ (panel->lfBellButton.getButtonText(), "LF Shelf");
}

TEST (EQPanelText, FormattersAndRemaps)
{
    EXPECT_EQ (formatGain (0.004), "0.00 dB");
    EXPECT_EQ (formatGain (-0.004), "0.00 dB");
    EXPECT_EQ (formatGain (6.0), "+6.00 dB");
    EXPECT_EQ (formatGain (-2.5), "-2.50 dB");
    EXPECT_EQ (stepLabelText (2500.0f), "2.5 kHz");
    EXPECT_EQ (stepLabelText (5000.0f), "5 kHz");
    EXPECT_EQ (stepLabelText (12500.0f), "12.5 kHz");
    EXPECT_EQ (stepLabelText (75.0f), "75 Hz");
    EXPECT_FLOAT_EQ (remapStepFrequency (180.0f, CookbookEQ::LMF_HZ, CookbookEQ::LMF_HZ_A), 600.0f);
    EXPECT_FLOAT_EQ (remapStepFrequency (3000.0f, CookbookEQ::HMF_HZ, CookbookEQ::LMF_HZ_A), 600.0f);
    EXPECT_EQ (bandFrequencyText (1, 75.0, 1), "200 Hz");
    EXPECT_EQ (bandFrequencyText (2, 3000.0, 2), "600 Hz");
    EXPECT_EQ (bandFrequencyText (1, 179.6, 0), "180 Hz");
}

// A continuous frequency knob and the curve's popup write the same value the same way: the
// knob text equals the popup text of the frequency the node shows (the HMF knob alone keeps
// its Hz form outside Style BA).
TEST (EQPanelText, KnobFrequencyTextAgreesWithTheCurvePopup)
{
    const struct
    {
        int band;
        float hz;
        int style;
        const char* text;
    } cases[] = {
        { 0, 47.6f, 0, "48 Hz" },       { 0, 47.4f, 0, "47 Hz" },       { 0, 999.7f, 0, "1.000 kHz" },
        { 3, 7000.0f, 0, "7.000 kHz" }, { 3, 2499.6f, 0, "2.500 kHz" }, { 3, 1499.5f, 1, "1.500 kHz" },
        { 1, 179.6f, 0, "180 Hz" },     { 1, 999.6f, 0, "1.000 kHz" },  { 1, 180.0f, 1, "600 Hz" },
        { 2, 3000.0f, 2, "600 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " " + juce::String (c.hz) + " style " + juce::String (c.style));
        const auto knob = bandFrequencyText (c.band, c.hz, c.style);
        EXPECT_EQ (knob, c.text);
        EXPECT_EQ (knob, curvemap::popupFreqText (curvemap::shownFreqForParam (c.band + 1, c.hz, c.style)));
    }
    EXPECT_EQ (bandFrequencyText (2, 3000.0f, 0), "3000 Hz");
}
