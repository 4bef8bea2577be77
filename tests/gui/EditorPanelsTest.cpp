#include "PanelTestSupport.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

using namespace korvid;
using namespace korvid::test;

namespace
{
// The editor of a live processor in one layout at one width, as a host shows it.
struct LiveEditor
{
    LiveEditor (LiveProcessor& live, int percent, bool curve, bool knobs)
        : processor (live.processor)
    {
        processor.uiScalePercent = percent;
        processor.uiEqCurveExpanded = curve;
        processor.uiEqKnobVisible = knobs;
        editor = dynamic_cast<ThalrenEQEditor*> (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (60);
    }
    ~LiveEditor()
    {
        processor.editorBeingDeleted (editor);
        delete editor;
        pumpFor (10);
    }
    ThalrenEQProcessor& processor;
    ThalrenEQEditor* editor = nullptr;
};

juce::Rectangle<int> inEditor (ThalrenEQEditor& e, juce::Component& c)
{
    return e.getLocalArea (c.getParentComponent(), c.getBounds());
}

// The drawn curve's level at the curve point nearest hz.
float curveDbAt (const EQFreqView& view, bool primary, float hz)
{
    const float* freqs = view.getCurveFreqs();
    int nearest = 0;
    for (int i = 1; i < curvemap::kNumCurvePoints; ++i)
        if (std::abs (std::log (freqs[i] / hz)) < std::abs (std::log (freqs[nearest] / hz)))
            nearest = i;
    return (primary ? view.getPrimaryCurveDb() : view.getSecondaryCurveDb())[nearest];
}

juce::Point<float> centreOf (juce::Component& c)
{
    return c.getLocalBounds().toFloat().getCentre();
}
} // namespace

// The panels sit where the editor's geometry table puts them, in all three layouts and at
// three widths, and their own controls land where their layouts put them.
TEST (EditorPanels, PanelsFollowTheGeometryTableInEveryLayout)
{
    LiveProcessor live;
    struct Layout
    {
        bool curve, knobs;
        int eqTop, eqHeight, micHeight;
    };
    const Layout layouts[] = { { false, true, 296, 294, 112 },
                               { true, true, 328, 294, 112 },
                               { true, false, 280, 56, 168 } };
    for (int percent : { 75, 100, 200 })
        for (const auto& l : layouts)
        {
            SCOPED_TRACE (juce::String (percent) + "% curve " + juce::String ((int) l.curve) + " knobs "
                          + juce::String ((int) l.knobs));
            LiveEditor open (live, percent, l.curve, l.knobs);
            auto& e = *open.editor;
            const int w = e.getWidth();
            auto R = [w] (int v) { return juce::roundToInt ((float) w * (float) v / 1140.0f); };
            EXPECT_EQ (e.trimMeterRow->getBounds(), juce::Rectangle<int> (0, R (72), w, R (80)));
            EXPECT_EQ (e.micLinePanel->getBounds(), juce::Rectangle<int> (0, R (168), w, R (l.micHeight)));
            EXPECT_EQ (e.eqPanel->getBounds(), juce::Rectangle<int> (0, R (l.eqTop), w, R (l.eqHeight)));
            EXPECT_EQ (e.eqPanel->isCompactControlsOnly(), l.curve && ! l.knobs);

            // Controls within the window, and the trim knobs at their design places.
            EXPECT_EQ (inEditor (e, e.trimMeterRow->inputTrimKnob),
                       juce::Rectangle<int> (R (40), R (72) + (R (80) - R (66)) / 2, R (66), R (66)));
            if (l.knobs)
            {
                const auto lfGain = inEditor (e, e.eqPanel->lfGainKnob);
                EXPECT_NEAR (lfGain.getCentreX(), R (142), 1);
                EXPECT_NEAR (lfGain.getCentreY(), R (l.eqTop) + R (136), 2);
            }
            else
            {
                // The compact row lies over the lower part of the drive/clip/stereo panel.
                const auto eqIn = inEditor (e, e.eqPanel->eqInButton);
                EXPECT_GT (eqIn.getY(), e.micLinePanel->getBounds().getCentreY());
                EXPECT_LT (eqIn.getBottom(), e.micLinePanel->getBottom());
                EXPECT_FALSE (eqIn.intersects (inEditor (e, e.micLinePanel->autoOutputButton)));
            }
        }
}

// The edited channel and the mutes travel between the panels and the curve in both
// directions through the editor's own wiring, driven by clicks as a user makes them.
TEST (EditorPanels, CurveAndPanelsFollowEachOther)
{
    LiveProcessor live;
    live.setReal ("stereoLink", 0.0f);
    live.setReal ("lmfFreq", 500.0f);
    live.setReal ("lmfGain", 9.0f);
    live.setReal ("lmfFreqB", 500.0f);
    live.setReal ("lmfGainB", -6.0f);
    LiveEditor open (live, 100, true, true);
    auto& e = *open.editor;
    auto& view = *e.eqFreqView;
    auto& mic = *e.micLinePanel;
    auto& eq = *e.eqPanel;
    e.stopUpdates(); // the test runs the ticks itself
    Pointer p (e);
    const auto tick = [&] {
        e.timerCallback();
        pumpFor (30);
    };
    tick();
    const auto lmfMute = [&] (int channel) {
        return live.processor.muteFlags[(size_t) MuteFlag::eqGain (1, channel)].load();
    };

    // The second channel picked in the stereo controls: the panel and the curve edit it, and
    // the first channel's curve is the faint one.
    p.click (mic.rightChannelButton, centreOf (mic.rightChannelButton));
    tick();
    ASSERT_EQ (mic.activeCh, 1);
    EXPECT_EQ (eq.getActiveEqChannel(), 1);
    EXPECT_EQ (view.getPrimaryChannel(), 1);
    EXPECT_FALSE (view.isSingleCurve());
    EXPECT_EQ (view.getEditChannelLabel(), "S"); // mid/side by default
    EXPECT_NEAR (view.bandNodeDb (EQFreqView::DragTarget::lmf), -6.0f, 0.01f);
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), -6.0f, 0.3f);
    EXPECT_NEAR (curveDbAt (view, false, 500.0f), 9.0f, 0.3f);

    // A mute from the panel's knob shows on the curve of the edited channel only.
    const auto ring = centreOf (eq.lmfGainKnob) + juce::Point<float> (0.0f, 0.35f * (float) eq.lmfGainKnob.getWidth());
    p.click (eq.lmfGainKnob, ring, Pointer::right);
    tick();
    EXPECT_TRUE (lmfMute (1));
    EXPECT_FALSE (lmfMute (0));
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), 0.0f, 0.05f);
    EXPECT_NEAR (curveDbAt (view, false, 500.0f), 9.0f, 0.3f);

    // And a mute from the curve's node shows on the panel's knob.
    p.click (view, view.nodePosition (EQFreqView::DragTarget::lmf), Pointer::right);
    tick();
    EXPECT_FALSE (lmfMute (1));
    EXPECT_TRUE (eq.lmfGainKnob.isEnabled());
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), -6.0f, 0.3f);

    // The curve's "EDIT" label swaps the edited channel back, for every view.
    p.click (view, view.getEditLabelBounds().getCentre());
    tick();
    EXPECT_EQ (mic.activeCh, 0);
    EXPECT_EQ (eq.getActiveEqChannel(), 0);
    EXPECT_EQ (view.getPrimaryChannel(), 0);
    EXPECT_EQ (view.getEditChannelLabel(), "M");
    p.click (view, view.nodePosition (EQFreqView::DragTarget::lmf), Pointer::right);
    tick();
    EXPECT_TRUE (lmfMute (0));
    EXPECT_FALSE (eq.lmfGainKnob.isEnabled());
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), 0.0f, 0.05f);
    p.click (view, view.nodePosition (EQFreqView::DragTarget::lmf), Pointer::right);
    tick();

    // Linked, the label does not swap channels and the curve is single.
    live.setReal ("stereoLink", 1.0f);
    tick();
    EXPECT_TRUE (view.isSingleCurve());
    EXPECT_EQ (view.getEditChannelLabel(), "M&S");
    p.click (view, view.getEditLabelBounds().getCentre());
    tick();
    EXPECT_EQ (mic.activeCh, 0);

    // Muting the analog expansion takes its colouring out of the drawn curve at once.
    live.setReal ("analogExpansion", 0.0f);
    tick();
    const float plain = curveDbAt (view, true, 500.0f);
    live.setReal ("analogExpansion", 100.0f);
    tick();
    const float coloured = curveDbAt (view, true, 500.0f);
    ASSERT_GT (std::abs (coloured - plain), 0.02f);
    p.click (mic.analogExpansionKnob, centreOf (mic.analogExpansionKnob), Pointer::right);
    pumpFor (30); // no tick: the mute's own callback has the curve rebuilt
    EXPECT_TRUE (live.processor.muteFlags[(size_t) MuteFlag::analogExpansion].load());
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), plain, 0.01f);
    p.click (mic.analogExpansionKnob, centreOf (mic.analogExpansionKnob), Pointer::right);
    pumpFor (30);
    EXPECT_NEAR (curveDbAt (view, true, 500.0f), coloured, 0.01f);
}

// The whole editor in each layout at 100 % and 200 % with a sine playing, for a look
// (artefacts/panels/editor-*.png).
TEST (EditorPanels, ScreenshotsWithASinePlaying)
{
    LiveProcessor live;
    live.setReal ("stepGain", 0.0f);
    live.setReal ("lmfGain", 4.0f);
    live.setReal ("hmfGain", -6.0f);
    live.setReal ("drive", 40.0f);
    live.setReal ("clipper", 2.0f);
    const struct
    {
        const char* name;
        bool curve, knobs;
    } layouts[] = { { "collapsed", false, true }, { "expanded", true, true }, { "compact", true, false } };
    for (int percent : { 100, 200 })
        for (const auto& l : layouts)
        {
            LiveEditor open (live, percent, l.curve, l.knobs);
            for (int i = 0; i < 20; ++i)
            {
                live.playSine (-9.0f, 3, 220.0);
                open.editor->timerCallback();
                pumpFor (5);
            }
            pumpFor (150);
            EXPECT_NE (open.editor->trimMeterRow->inValueLabel.getText(), "-80.0");
            const auto shot = shotWithKnobArt (*open.editor);
            saveShot (shot, "panels", juce::String ("editor-") + l.name + "-" + juce::String (percent));
        }
}
