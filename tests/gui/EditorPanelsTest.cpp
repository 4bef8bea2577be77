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
            const auto shot = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
            savePanelShot (shot, juce::String ("editor-") + l.name + "-" + juce::String (percent));
        }
}
