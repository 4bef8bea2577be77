#include "../ProcessorChanges.h"
#include "GuiTestSupport.h"
#include "processor/PluginProcessor.h"
#include "processor/SessionUi.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

using korvid::ThalrenEQEditor;
using korvid::ThalrenEQProcessor;

namespace
{
// An editor of a real processor, on the (virtual) screen like a host shows it.
struct OpenEditor
{
    // Off the desktop, sizes set here are final; on it, the X server's late configure
    // notifications of earlier sizes may still arrive (which a host's window manager orders).
    explicit OpenEditor (ThalrenEQProcessor& p, bool onDesktop = true)
        : editor (dynamic_cast<ThalrenEQEditor*> (p.createEditorIfNeeded()))
    {
        EXPECT_NE (editor, nullptr);
        if (onDesktop)
            editor->addToDesktop (0);
        editor->setVisible (true);
        korvid::test::pumpFor (30);
    }
    ~OpenEditor()
    {
        if (editor != nullptr)
            editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
    ThalrenEQEditor* operator->() { return editor; }
    ThalrenEQEditor* editor;
};

void saveSnapshot (juce::Component& c, const juce::String& name)
{
    korvid::test::saveShot (korvid::test::shotWithKnobArt (c), "screenshots", name);
}
} // namespace

TEST (Editor, OpensAtTheStoredSizeAndSwitchesLayoutsWithItsBarButtons)
{
    ThalrenEQProcessor p;
    p.uiScalePercent = 100;
    p.uiEqCurveExpanded = false;
    p.uiEqKnobVisible = true;
    korvid::test::ProcessorChangeCounter changes;
    p.addListener (&changes);
    {
        OpenEditor e (p);
        EXPECT_EQ (e->getWidth(), 1140);
        EXPECT_EQ (e->getHeight(), 686);
        EXPECT_FALSE (e->eqFreqView->isVisible());
        EXPECT_TRUE (e->eqCurveButton.isVisible());
        EXPECT_EQ (e->eqCurveButton.getButtonText(), juce::String::fromUTF8 (u8"▼  EQ Curve"));
        EXPECT_EQ (e->topBar->getName(), "TopBar");
        saveSnapshot (*e.editor, "editor-collapsed-1140");

        e->eqCurveButton.triggerClick();
        korvid::test::pumpFor (30);
        EXPECT_EQ (e->getHeight(), 1044);
        EXPECT_TRUE (p.uiEqCurveExpanded.load());
        EXPECT_TRUE (plui::sessionUi().uiEqCurveExpanded.load());
        EXPECT_TRUE (e->eqFreqView->isVisible());
        EXPECT_EQ (e->eqFreqView->getBounds(), juce::Rectangle<int> (0, 678, 1140, 326));
        EXPECT_TRUE (p.fftFeedActive.load());
        EXPECT_EQ (changes.nonParameterChanges, 1);
        saveSnapshot (*e.editor, "editor-expanded-1140");

        e->eqKnobsButton.triggerClick();
        korvid::test::pumpFor (30);
        EXPECT_EQ (e->getHeight(), 794);
        EXPECT_TRUE (e->compactLayout);
        EXPECT_EQ (e->eqPanel->getBounds(), juce::Rectangle<int> (0, 280, 1140, 56));
        bool self = true, children = false;
        e->eqPanel->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self); // its text-button row takes the clicks, the body does not
        EXPECT_TRUE (children);
        saveSnapshot (*e.editor, "editor-compact-1140");

        // Hiding the curve while the knobs are hidden brings the knobs back.
        e->eqKnobsButton.setVisible (false);
        e->eqCurveButton.setVisible (true);
        e->toggleEQFreqView();
        EXPECT_TRUE (e->knobsVisible);
        EXPECT_TRUE (p.uiEqKnobVisible.load());
        EXPECT_EQ (e->getHeight(), 686);
        EXPECT_FALSE (p.fftFeedActive.load());
    }
    // Reopened: the same processor's settings.
    p.uiEqCurveExpanded = true;
    p.uiScalePercent = 75;
    {
        OpenEditor e (p);
        EXPECT_EQ (e->getWidth(), 855);
        EXPECT_EQ (e->getHeight(), 783);
        EXPECT_FLOAT_EQ (e->lookAndFeel->uiScale, 0.75f);
        saveSnapshot (*e.editor, "editor-expanded-855");
    }
    p.removeListener (&changes);
}

TEST (Editor, HostRestoredSettingsReachTheOpenEditorWithoutMarkingTheSession)
{
    ThalrenEQProcessor p;
    p.uiScalePercent = 100;
    p.uiEqCurveExpanded = false;
    OpenEditor e (p);
    korvid::test::ProcessorChangeCounter changes;
    p.addListener (&changes);
    plui::sessionUi().uiScalePercent = 100;
    // The host restores a state that holds the settings just set.
    const auto hostRestores = [&p] {
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    };
    // Values no restore produces, as the processor announces a replaced state.
    const auto stateReplaced = [&p] {
        korvid::PresetSlots::Replacement replacement (p.presets);
        replacement.markReplaced();
    };

    p.uiScalePercent = 150;
    hostRestores();
    EXPECT_EQ (e->getWidth(), 1710);
    EXPECT_EQ (e->getHeight(), 1029);

    p.uiEqCurveExpanded = true;
    p.uiEqKnobVisible = false;
    hostRestores();
    korvid::test::pumpUntil ([&] { return e->compactLayout; }, 1000);
    EXPECT_TRUE (e->curveExpanded);
    EXPECT_FALSE (e->knobsVisible);
    EXPECT_EQ (e->getHeight(), juce::roundToInt (1710 / 1140.0f * 794));
    EXPECT_EQ (plui::sessionUi().uiScalePercent.load(), 100); // not captured
    EXPECT_EQ (changes.nonParameterChanges, 0);

    // A layout and a scale restored together: switching the layout must not write the old
    // scale over the restored one before it is read.
    p.uiEqCurveExpanded = false;
    p.uiEqKnobVisible = true;
    p.uiScalePercent = 100;
    hostRestores();
    EXPECT_FALSE (e->curveExpanded);
    EXPECT_EQ (e->getWidth(), 1140);
    EXPECT_EQ (p.uiScalePercent.load(), 100);

    // Display settings are applied once per change; an out-of-range size index is clamped.
    p.uiFftSize = 7;
    stateReplaced();
    EXPECT_EQ (e->displayCache.fftSizeIndex, 2);
    p.uiDbScale = 5;
    stateReplaced();
    EXPECT_EQ (e->displayCache.dbScale, 5);
    p.uiFftEnabled = false;
    hostRestores();
    EXPECT_FALSE (p.fftFeedActive.load());
    p.removeListener (&changes);
}

TEST (Editor, GainReductionIsHeldThenFalls)
{
    ThalrenEQProcessor p;
    OpenEditor e (p);
    e->stopUpdates();
    p.clipReductionPeak[1] = 0.5f; // one clip event of 50 % reduction
    std::vector<float> shown;
    for (int i = 0; i < 19; ++i)
    {
        e->timerCallback();
        shown.push_back (e->grShownDb);
    }
    EXPECT_FLOAT_EQ (p.clipReductionPeak[1].load(), 0.0f);
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (shown[(size_t) i], 6.02f, 0.01f) << i;
    const float falling[] = { 4.7f, 3.4f, 2.0f, 0.7f, 0.0f, 0.0f };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (shown[(size_t) (13 + i)], falling[i], 0.05f) << i;
}

TEST (Editor, HostSizesAreCorrectedLaterToTheLayoutsProportion)
{
    ThalrenEQProcessor p;
    p.uiScalePercent = 100;
    p.uiEqCurveExpanded = false;
    p.uiEqKnobVisible = true; // a snapshot taken by an earlier test may say otherwise
    OpenEditor e (p, false);
    e->setSize (1140, 700);
    korvid::test::pumpUntil ([&] { return e->getHeight() == 686; }, 1000);
    EXPECT_EQ (e->getHeight(), 686);
    e->setSize (1140, 687); // within the tolerance
    korvid::test::pumpFor (50);
    EXPECT_EQ (e->getHeight(), 687);

    e->toggleEQFreqView();
    e->setSize (1140, 1200); // taller than the minimum is fine
    korvid::test::pumpFor (50);
    EXPECT_EQ (e->getHeight(), 1200);
    e->setSize (1140, 800);
    korvid::test::pumpUntil ([&] { return e->getHeight() == 838; }, 1000);
    EXPECT_EQ (e->getHeight(), 838);
}

TEST (Editor, ClosingWhileACorrectionAndTheTimerAreDueIsSafe)
{
    ThalrenEQProcessor p;
    p.uiEqCurveExpanded = false;
    for (int round = 0; round < 3; ++round)
    {
        {
            OpenEditor e (p);
            e->setSize (1140, 760); // posts a correction
            p.onEqChanged = [] {};
        }
        EXPECT_FALSE ((bool) p.onEqChanged);
        korvid::test::pumpFor (60); // the posted correction finds no editor
    }
}

// The editor at the small and large ends of its sizes, in both layouts (100 % is saved by the
// first test): the panels stand where the layout puts them, inside the window, and each one
// is painted (no flat unpainted area) with labels whose text fits.
// The editor at the small and large ends of its sizes in both layouts (the 100 % one is saved
// above): the parts stand where the layout puts them, inside the window, each one is painted
// and every label's text fits its box.
TEST (Editor, ScreenshotsAtThreeWidths)
{
    ThalrenEQProcessor p;
    for (int percent : { 75, 200 })
        for (bool curve : { false, true })
        {
            SCOPED_TRACE (juce::String (percent) + (curve ? " % expanded" : " % collapsed"));
            p.uiScalePercent = percent;
            p.uiEqCurveExpanded = curve;
            p.uiEqKnobVisible = true;
            OpenEditor e (p);
            const auto shot = e->createComponentSnapshot (e->getLocalBounds(), true, 1.0f);
            saveSnapshot (*e.editor,
                          "editor-" + juce::String (curve ? "expanded-" : "collapsed-") + juce::String (e->getWidth()));

            const auto layout = korvid::EditorLayout::compute (e->getWidth(), e->getHeight(), curve, true);
            const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
                { e->topBar.get(), layout.topBar },
                { e->trimMeterRow.get(), layout.trimMeterRow },
                { e->micLinePanel.get(), layout.micLinePanel },
                { e->eqPanel.get(), layout.eqPanel },
                { e->bottomBar.get(), layout.bottomBar },
                { &e->eqCurveButton, layout.eqCurveButton },
                { e->eqFreqView.get(), layout.eqFreqView },
            };
            for (const auto& [component, expected] : placed)
            {
                if (! component->isVisible())
                    continue;
                EXPECT_EQ (component->getBounds().toString(), expected.toString()) << component->getName();
                // A flat area of the snapshot's cleared black is one nothing was painted on.
                juce::Colour flatColour;
                const auto flat = korvid::test::dominantColourFraction (shot, component->getBounds(), &flatColour);
                EXPECT_FALSE (flat > 0.5f && (flatColour.getARGB() & 0xffffffu) == 0)
                    << component->getName() << " unpainted: " << flat;
            }
            // The panels are art all over: no large flat area.
            for (auto* panel : { (juce::Component*) e->topBar.get(), (juce::Component*) e->trimMeterRow.get(),
                                 (juce::Component*) e->micLinePanel.get(), (juce::Component*) e->eqPanel.get() })
                EXPECT_LT (korvid::test::dominantColourFraction (shot, panel->getBounds()), 0.6f) << panel->getName();
            EXPECT_EQ (e->eqFreqView->isVisible(), layout.eqFreqViewVisible);
            EXPECT_EQ (e->eqCurveButton.isVisible(), layout.eqCurveButtonVisible);
            EXPECT_EQ (e->eqKnobsButton.isVisible(), layout.eqKnobsButtonVisible);

            for (auto* c : e->getChildren())
                if (c->isVisible())
                    EXPECT_TRUE (e->getLocalBounds().contains (c->getBounds())) << c->getName();
            for (auto* c : korvid::test::descendantsOf (*e.editor))
                if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->isShowing())
                    EXPECT_LT (korvid::test::labelTextOverflow (*label), 1.0f) << label->getText();
        }
}

// On a display smaller than the window the user's scale asks for, the window shrinks to fit
// (never below the 75 % size) whichever way the size is asked for, while the scale that is saved
// and ticked in the menu stays the user's.
TEST (Editor, TheWindowFitsTheDisplayAndKeepsTheUsersScale)
{
    ThalrenEQProcessor p;
    p.uiScalePercent = 100;
    p.uiEqCurveExpanded = false;
    p.uiEqKnobVisible = true;
    OpenEditor e (p, false);
    e->stopUpdates();
    juce::Rectangle<int> area;
    e->screenFit.userAreaOverride = [&area] { return area; };
    // As the processor announces a replaced state (a host restore).
    const auto stateReplaced = [&p] {
        korvid::PresetSlots::Replacement replacement (p.presets);
        replacement.markReplaced();
    };

    const auto expectFits = [&] (int percent) {
        const auto size = juce::Point<int> (e->getWidth(), e->getHeight());
        const auto minimum = korvid::EditorLayout::sizeForPercent (75, e->curveExpanded, e->knobsVisible);
        EXPECT_TRUE ((size.x <= area.getWidth() && size.y <= area.getHeight()) || size == minimum);
        EXPECT_NEAR ((float) size.y, (float) size.x * (float) e->currentDesignHeight() / 1140.0f, 1.0f);
        EXPECT_EQ (p.uiScalePercent.load(), percent);
    };

    for (const auto& userArea : { juce::Rectangle<int> (0, 0, 1920, 1080),
                                  { 0, 0, 2560, 1440 },
                                  { 0, 0, 3840, 2160 },
                                  { 0, 0, 1280, 720 },
                                  { 0, 0, 800, 600 } })
        for (const bool curve : { false, true })
            for (const int percent : { 75, 100, 150, 200 })
            {
                SCOPED_TRACE (userArea.toString() + " at " + juce::String (percent) + (curve ? " curve" : ""));
                area = userArea;
                if (e->curveExpanded != curve)
                    e->toggleEQFreqView();
                e->chooseWindowSize (percent); // the menu
                expectFits (percent);
                const auto chosen = e->getBounds();

                stateReplaced(); // finds the scale it shows: nothing to resize
                EXPECT_EQ (e->getBounds(), chosen);

                e->toggleEQFreqView(); // the other layout, from the shrunk window
                expectFits (percent);
                e->toggleEQFreqView();
                EXPECT_EQ (e->getBounds(), chosen);
            }

    // The host restores a scale that does not fit; saved again, the project keeps it.
    area = { 0, 0, 1920, 1080 };
    p.uiScalePercent = 150;
    stateReplaced();
    EXPECT_EQ (e->getWidth(), 1179);
    EXPECT_EQ (e->getHeight(), 1080);
    p.uiScalePercent = 200;
    stateReplaced();
    EXPECT_EQ (e->getWidth(), 1179);
    saveSnapshot (*e.editor, "editor-expanded-200-on-1920x1080");
    juce::MemoryBlock state;
    p.getStateInformation (state);
    ThalrenEQProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.uiScalePercent.load(), 200);

    // Dragged to another width, the window stands for a scale of its own again.
    e->setSize (1000, 916);
    EXPECT_EQ (p.uiScalePercent.load(), korvid::EditorLayout::percentForWidth (1000));
}
