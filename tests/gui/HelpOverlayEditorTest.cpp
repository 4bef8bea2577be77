#include "TopBarTestSupport.h"

#include "ui/toolkit/HelpTexts.h"

using namespace korvid;
using namespace korvid::test;

namespace
{
// Rests the pointer on c until the band is fully shown (15 ticks of rest, 7 of fade).
void hover (EditorWindow& e, juce::Component& c, juce::Point<float> at)
{
    Pointer (*e).move (c, at);
    for (int i = 0; i < 30; ++i)
        e->help.timerStep (true);
}

juce::Colour pixel (ThalrenEQEditor& editor, int x, int y)
{
    return editor.createComponentSnapshot ({ x, y, 1, 1 }, true, 1.0f).getPixelAt (0, 0);
}
} // namespace

TEST (HelpOverlay, BandAvoidsTheControlAndShowsTheLanguageAsked)
{
    ThalrenEQProcessor p;
    p.uiHelpMode = false;
    p.uiLanguageJa = false;
    EditorWindow e (p);
    auto& bar = *e->topBar;
    const int h = e->getHeight();

    e.click (bar.helpButton);
    EXPECT_TRUE (e->help.helpMode);
    EXPECT_TRUE (p.uiHelpMode.load());

    // Over the preset box the pointer is on its inner label: the box's text shows.
    auto* label = bar.presetBox.getChildComponent (0);
    ASSERT_NE (nullptr, label);
    hover (e, *label, { 5.0f, 5.0f });
    EXPECT_EQ (&bar.presetBox, e->help.hoveredComponent);
    EXPECT_FLOAT_EQ (1.0f, e->help.helpAlpha);
    EXPECT_EQ (h, e->help.helpBand.getBottom()); // a top-bar control: band at the bottom
    EXPECT_EQ (0, e->help.helpBand.getX());
    EXPECT_EQ (e->getWidth(), e->help.helpBand.getWidth());
    const auto english = e->help.helpSegments;

    // A control near the bottom edge gets the band at the top, with its line below it.
    auto& bottom = *e->bottomBar;
    bottom.setInterceptsMouseClicks (true, true);
    e->help.helpTargets[&bottom] = HelpTexts::get().at ("lecf");
    hover (e, bottom, { 50.0f, 10.0f });
    EXPECT_EQ (0, e->help.helpBand.getY());
    EXPECT_LE (e->help.helpBand.getHeight(), h / 3);
    bool anyWarning = false;
    for (const auto& s : e->help.helpSegments)
        anyWarning |= s.warn;
    EXPECT_TRUE (anyWarning);
    e->repaint();
    pumpFor (30);
    const int lineY = e->help.helpBand.getBottom();
    EXPECT_EQ (juce::Colour (0xff5c5f6d), pixel (*e, 500, lineY));

    // Japanese while it shows: laid out again in the other language with the Japanese face.
    e->chooseLanguage (true);
    hover (e, *label, { 5.0f, 5.0f });
    ASSERT_FALSE (e->help.helpSegments.empty());
    EXPECT_NE (english.front().text, e->help.helpSegments.front().text);
    EXPECT_EQ (e->lookAndFeel->japaneseRegular.get(), e->help.helpFont.getTypefacePtr().get());
    EXPECT_GT (e->help.helpLayout.lines.size(), 0u);

    // Onto an unregistered place inside the window the band goes, and off turns it off at once.
    hover (e, bar, { 1.0f, 1.0f });
    EXPECT_EQ (nullptr, e->help.hoveredComponent);
    EXPECT_FLOAT_EQ (0.0f, e->help.helpAlpha);
    hover (e, *label, { 5.0f, 5.0f });
    e.click (bar.helpButton);
    EXPECT_FALSE (e->help.helpMode);
    EXPECT_EQ (nullptr, e->help.hoveredComponent);
    EXPECT_FLOAT_EQ (0.0f, e->help.helpAlpha);
}

TEST (HelpOverlay, EveryTopBarControlHasItsText)
{
    ThalrenEQProcessor p;
    EditorWindow e (p);
    auto& bar = *e->topBar;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &bar.bypassButton, &bar.polarityButton, &bar.helpButton, &bar.oversampleButton, &bar.tierButton,
             &bar.modeToggle, &bar.abToggle, &bar.presetBox, &bar.saveButton, &bar.loadButton, &bar.copyAbButton,
             &bar.copyChannelButton, &bar.stereoModeToggle, &bar.meterModeToggle, &bar.undoButton, &bar.redoButton,
             &bar.settingsButton })
        EXPECT_TRUE (e->help.helpTargets.count (c) == 1) << c->getName();
}

// One registered control of every panel and bar, at both sizes: the pointer resting on it
// brings its own text in a full-width band at the window's top or bottom edge that never
// covers the control.
TEST (HelpOverlay, EveryPanelsControlsGetABandThatLeavesThemVisible)
{
    for (const int percent : { 100, 200 })
    {
        ThalrenEQProcessor p;
        p.uiHelpMode = true;
        p.uiEqCurveExpanded = true;
        p.uiEqKnobVisible = true;
        EditorWindow e (p, percent);
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        for (juce::Component* panel : std::initializer_list<juce::Component*> {
                 e->topBar.get(), e->trimMeterRow.get(), e->micLinePanel.get(), e->eqPanel.get(), e->bottomBar.get() })
        {
            // The registered controls of this panel, highest and lowest on screen.
            juce::Component *highest = nullptr, *lowest = nullptr;
            for (const auto& [component, text] : e->help.helpTargets)
            {
                if (! panel->isParentOf (component) || ! component->isShowing()
                    || ! screen.contains (component->getScreenBounds()))
                    continue;
                if (highest == nullptr || component->getScreenY() < highest->getScreenY())
                    highest = component;
                if (lowest == nullptr
                    || component->getScreenBounds().getBottom() > lowest->getScreenBounds().getBottom())
                    lowest = component;
            }
            ASSERT_NE (nullptr, highest) << panel->getName() << " at " << percent;
            for (auto* target : { highest, lowest })
            {
                SCOPED_TRACE (target->getName() + " in " + panel->getName() + " at " + juce::String (percent));
                hover (e, *target, EditorWindow::at (*target));
                pumpFor (20);
                // Controls may nest (a ring around a knob): the innermost registered one shows.
                auto* shown = e->help.hoveredComponent;
                ASSERT_NE (nullptr, shown);
                EXPECT_EQ (1u, e->help.helpTargets.count (shown));
                EXPECT_FLOAT_EQ (1.0f, e->help.helpAlpha);
                const auto band = e->help.helpBand;
                EXPECT_EQ (0, band.getX());
                EXPECT_EQ (e->getWidth(), band.getWidth());
                EXPECT_TRUE (band.getY() == 0 || band.getBottom() == e->getHeight());
                EXPECT_LE (band.getHeight(), e->getHeight() / 3);
                const auto control = e->getLocalArea (shown->getParentComponent(), shown->getBounds());
                EXPECT_FALSE (band.intersects (control));
            }
        }
    }
}
