/*
 * Checks small toolkit widgets on their own, mostly by sending pointer events to widgets in a bare
 * test window and looking at what their callbacks record. The window owns the widgets made with
 * new, so no test deletes them. Timers advance only where a test pumps the message loop or calls
 * the timer callback by hand, so a check right after a click sees the state before any fade step.
 */
#include "WidgetTestSupport.h"
#include "ui/toolkit/ClickComboBox.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/FlashButton.h"
#include "ui/toolkit/LEDMeter.h"
#include "ui/toolkit/SlideToggle.h"
#include "ui/toolkit/StyleCycleButton.h"

#include <gtest/gtest.h>

using namespace korvid::test;

TEST (CycleButtons, LeftStepsForwardRightOrCtrlBackward)
{
    WidgetWindow window;
    Pointer pointer (window);
    auto* cycle = new korvid::CycleButton ("Unity");
    auto* style = new korvid::StyleCycleButton ("Style B");
    auto* silent = new korvid::CycleButton ("none");
    cycle->setBounds (10, 10, 80, 24);
    style->setBounds (100, 10, 80, 24);
    silent->setBounds (200, 10, 80, 24);
    for (auto* b : std::initializer_list<juce::Component*> { cycle, style, silent })
        window.addAndMakeVisible (b);

    for (juce::TextButton* button : std::initializer_list<juce::TextButton*> { cycle, style })
    {
        // The callback holds this vector by reference and outlives it, so every click on the
        // button has to stay inside the loop body.
        std::vector<int> steps;
        if (auto* c = dynamic_cast<korvid::CycleButton*> (button))
            c->onCycle = [&] (int step) { steps.push_back (step); };
        else
            static_cast<korvid::StyleCycleButton*> (button)->onCycle = [&] (int step) { steps.push_back (step); };
        const juce::Point<float> p { 40, 12 };
        pointer.click (*button, p);
        pointer.click (*button, p, Pointer::right);
        pointer.click (*button, p, Pointer::left | juce::ModifierKeys::ctrlModifier);
        pointer.click (*button, p, Pointer::left | juce::ModifierKeys::shiftModifier);
        pointer.click (*button, p, Pointer::left | juce::ModifierKeys::altModifier);
        // In click order: plain left +1, right -1, ctrl-left -1, then shift and alt, which change
        // nothing, +1 each.
        EXPECT_EQ (steps, (std::vector<int> { +1, -1, -1, +1, +1 }));
        EXPECT_FALSE (button->getToggleState());
    }
    pointer.click (*silent, { 40, 12 }); // no callback: nothing happens
}

TEST (SlideToggle, ClickPicksTheSegmentUnderThePointer)
{
    WidgetWindow window;
    Pointer pointer (window);
    auto* toggle = new SlideToggle();
    toggle->setBounds (10, 10, 100, 24);
    window.addAndMakeVisible (toggle);
    std::vector<int> picked;
    toggle->onChange = [&] (int p) { picked.push_back (p); };

    // The 100 px width makes two segments of 50 px, so x = 10 picks 0 and x = 60 picks 1.
    pointer.click (*toggle, { 10, 12 });
    pointer.click (*toggle, { 60, 12 });
    // x = 100 is one past the last pixel, where a pointer click would miss the toggle, so the
    // event goes straight to mouseDown. Unclamped, 100 / 50 would give segment 2, which does not
    // exist.
    toggle->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 12.0f }, {}, 1.0f,
                                         0.0f, 0.0f, 0.0f, 0.0f, toggle, toggle, juce::Time(), { 100.0f, 12.0f },
                                         juce::Time(), 1, false));
    EXPECT_EQ (picked, (std::vector<int> { 0, 1, 1 })); // the right edge clamps to the last segment
    EXPECT_EQ (toggle->targetPosition, 0);              // the owner moves it, not the click

    // The property leaves the toggle clickable, so a fourth pick arrives; only setEnabled (false)
    // stops the clicks.
    toggle->getProperties().set (korvid::props::visuallyDisabled, true);
    pointer.click (*toggle, { 60, 12 });
    EXPECT_EQ (picked.size(), 4u);
    toggle->setEnabled (false);
    pointer.click (*toggle, { 60, 12 });
    EXPECT_EQ (picked.size(), 4u);

    int clicks = 0;
    toggle->setEnabled (true);
    // With no onChange set, a click must still reach the owner through onClick.
    toggle->onChange = nullptr;
    toggle->onClick = [&] { ++clicks; };
    pointer.click (*toggle, { 60, 12 });
    EXPECT_EQ (clicks, 1);
}

TEST (SlideToggle, GlideTakesEighteenTicksAndJumpIsAtOnce)
{
    SlideToggle toggle;
    toggle.glideTo (1);
    EXPECT_TRUE (toggle.isGliding());
    int ticks = 0;
    // The cap of 100 ends the test with a failure instead of a hang if the glide never finishes.
    while (toggle.isGliding() && ticks < 100)
    {
        const float before = toggle.displayPosition;
        toggle.timerCallback();
        ++ticks;
        // Each tick covers 28 % of the distance left: 0, 0.28, 0.4816 and so on. After 17 ticks
        // about 0.004 remains, and the 18th lands exactly on the target, so that last step is
        // exempt from the formula.
        if (toggle.isGliding())
            EXPECT_NEAR (toggle.displayPosition - before, (1.0f - before) * 0.28f, 1e-6);
    }
    EXPECT_EQ (ticks, 18);
    EXPECT_EQ (toggle.displayPosition, 1.0f);

    toggle.numPositions = 3;
    // With three positions the last index is 2, so 7 is clamped to it.
    toggle.jumpTo (7);
    EXPECT_EQ (toggle.targetPosition, 2);
    EXPECT_EQ (toggle.displayPosition, 2.0f);
    EXPECT_FALSE (toggle.isGliding());
}

TEST (FlashButton, FlashesOnEveryClickAndFadesOut)
{
    WidgetWindow window;
    Pointer pointer (window);
    auto* button = new korvid::FlashButton ("Copy");
    button->setBounds (10, 10, 80, 24);
    window.addAndMakeVisible (button);
    bool flashedBeforeCommand = false;
    // Reads the level while the command runs, which proves that the flash starts before the
    // callback and not after it.
    button->onClick = [&] { flashedBeforeCommand = button->getFlashLevel() == 1.0f; };

    pointer.click (*button, { 40, 12 });
    EXPECT_TRUE (flashedBeforeCommand);
    // The fade steps once per timer tick, which a loaded machine may hold back.
    EXPECT_TRUE (pumpUntil ([&] { return button->getFlashLevel() < 1.0f; }, 2000));
    const float fading = button->getFlashLevel();
    EXPECT_GT (fading, 0.0f);
    EXPECT_LT (fading, 1.0f);
    // Clicked halfway through the fade, the flash must start again from full. No messages run
    // between the click and the check, so no tick can lower it first.
    pointer.click (*button, { 40, 12 });
    EXPECT_EQ (button->getFlashLevel(), 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return button->getFlashLevel() == 0.0f; }, 2000));
}

TEST (ClickComboBox, HandsClicksToTheOwnerAndIgnoresWheelAndKeys)
{
    WidgetWindow window;
    Pointer pointer (window);
    auto* box = new korvid::ClickComboBox();
    box->addItem ("One", 1);
    box->addItem ("Two", 2);
    box->setSelectedId (1);
    box->setBounds (10, 10, 150, 24);
    window.addAndMakeVisible (box);
    int clicks = 0;
    box->onClick = [&] { ++clicks; };

    pointer.click (*box, { 50, 12 });
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (box->isPopupActive());
    // Item 1 is selected with another below it, so a wheel step or down key that got through would
    // show as id 2.
    pointer.wheel (*box, { 50, 12 }, -0.5f);
    EXPECT_FALSE (box->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (box->getSelectedId(), 1);
}

TEST (LEDMeter, RebuildsOnceAfterTheSizeSettlesAndDrawsAnyLevel)
{
    WidgetWindow window;
    auto* meter = new korvid::LEDMeter();
    meter->setBounds (10, 10, 420, 60);
    window.addAndMakeVisible (meter);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and huge values must draw without trouble, and swapping the pair for the peaks puts each
    // value through both channels. New levels at an unchanged size share one set of images, hence
    // a single rebuild.
    for (auto [l, r] : { std::pair { -20.0f, -6.0f }, { nan, 1e30f }, { -1e30f, 0.0f } })
    {
        meter->setLevels (l, r);
        meter->setPeakLevels (r, l);
        window.snapshot (meter->getBounds());
    }
    EXPECT_EQ (meter->getRebuildCount(), 1);

    // Resizing every frame (faster than the 60 ms delay: the timer gets no turn in between)
    // draws the old images stretched; one rebuild follows once the size has settled.
    for (int w = 430; w < 480; w += 10)
    {
        meter->setSize (w, 60);
        window.snapshot (meter->getBounds());
    }
    EXPECT_EQ (meter->getRebuildCount(), 1);
    // Well past the 60 ms delay; the pending timer gets its first turn here.
    pumpFor (150);
    window.snapshot (meter->getBounds());
    EXPECT_EQ (meter->getRebuildCount(), 2);

    // A meter of zero width has nothing to build images for, even when the area around it is
    // drawn.
    auto* empty = new korvid::LEDMeter();
    empty->setBounds (10, 100, 0, 60);
    window.addAndMakeVisible (empty);
    window.snapshot ({ 0, 90, 100, 80 });
    EXPECT_EQ (empty->getRebuildCount(), 0);
}
