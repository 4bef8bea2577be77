/*
 * Exercises a DragValue box bound to the lecf parameter through simulated mouse and keyboard
 * input. The fixture puts the box in a window beside a second component that can take clicks, and
 * each test compares the parameter with what HostLog recorded. Pumping after an edit matters,
 * because text editors report Return, Escape and lost focus through the message queue.
 */
#include "WidgetTestSupport.h"
#include "ui/toolkit/DragValue.h"

#include <gtest/gtest.h>

using korvid::DragValue;
using namespace korvid::test;

namespace
{

struct DragValueFixture : WidgetFixture
{
    DragValue* box = nullptr;

    void SetUp() override
    {
        box = new DragValue (*processor.lecf, "LECF", juce::Colour (0xff4fc3f7), 1);
        box->fontHeight = 13.0f;
        box->typeface = window.laf->playRegular;
        place (box, { 100, 100, 140, 26 });
        placeElsewhere();
    }

    // Both points are in the box's own coordinates, at half its height of 26: one near the left
    // end, one near the right end of its 140 pixels.
    juce::Point<float> onLabel() const { return { 20.0f, 13.0f }; }
    juce::Point<float> onValue() const { return { 120.0f, 13.0f }; }
};

} // namespace

TEST_F (DragValueFixture, DraggingCoversTheRangeIn200PixelsOnTheAxisThatMovedMore)
{
    HostLog log (*processor.lecf);
    // 100 of 200 pixels upwards adds 0.5 to a start of 0. In the second drag the 50 pixels down
    // outweigh the 30 across, so 0.25 is taken off.
    pointer.drag (*box, { 60, 13 }, { 60, 13 - 100 });
    EXPECT_NEAR (normalised (*processor.lecf), 0.5f, 1e-4);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    pointer.drag (*box, { 60, 13 }, { 60 + 30, 13 + 50 });
    EXPECT_NEAR (normalised (*processor.lecf), 0.25f, 1e-4);
}

TEST_F (DragValueFixture, DoubleClickOnTheLabelResetsAsOneGestureUnlessAClickMoved)
{
    // Set before the log exists, so this change is not counted and the single logged value is the
    // reset.
    processor.lecf->setValueNotifyingHost (0.7f);
    HostLog log (*processor.lecf);
    pointer.doubleClick (*box, onLabel());
    EXPECT_NEAR (normalised (*processor.lecf), defaultOf (*processor.lecf), 1e-6);
    EXPECT_EQ (log.begins, log.ends);
    EXPECT_EQ (log.begins, 3); // the two presses, then the reset of its own
    EXPECT_EQ (log.values, 1);

    processor.lecf->setValueNotifyingHost (0.7f);
    pointer.drag (*box, onLabel(), onLabel() + juce::Point<float> (0, -6), 2);
    // Whatever the small drag produced must survive the next click, which would reset the value if
    // it counted as the second half of a double-click.
    const float moved = normalised (*processor.lecf);
    pointer.click (*box, onLabel());
    EXPECT_NEAR (normalised (*processor.lecf), moved, 1e-6);
}

TEST_F (DragValueFixture, TypedValuesAndWhatIsRefused)
{
    pointer.doubleClick (*box, onValue());
    pumpFor (10);
    auto* editor = box->getValueEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "0.0");
    editor->selectAll();
    editor->insertTextAtCaret ("5");
    // Clicking elsewhere takes the focus away, which commits the text just as Return does.
    pointer.click (*elsewhere, { 10, 10 });
    pumpFor (30);
    EXPECT_EQ (box->getValueEditor(), nullptr);
    EXPECT_NEAR (processor.lecf->get(), 5.0f, 1e-3);

    // Numbers outside the range, such as 12 and -1, are refused and not clamped: the 5 from before
    // stays.
    for (const char* junk : { "nan", "inf", "12", "-1", "x5" })
    {
        SCOPED_TRACE (junk);
        box->openValueEditor();
        box->getValueEditor()->selectAll();
        box->getValueEditor()->insertTextAtCaret (junk);
        box->getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
        EXPECT_NEAR (processor.lecf->get(), 5.0f, 1e-3);
    }

    box->openValueEditor();
    box->getValueEditor()->insertTextAtCaret ("8");
    box->getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpFor (20);
    EXPECT_NEAR (processor.lecf->get(), 5.0f, 1e-3);
}

TEST_F (DragValueFixture, EditorClosedWithoutAnEditCommitsNothing)
{
    // The box shows one decimal, so writing its text back would turn 3.37 into 3.4, well outside
    // the tolerance below.
    processor.lecf->setValueNotifyingHost (processor.lecf->convertTo0to1 (3.37f));
    HostLog log (*processor.lecf);
    box->openValueEditor();
    pointer.click (*elsewhere, { 10, 10 });
    pumpFor (30);
    EXPECT_EQ (box->getValueEditor(), nullptr);
    EXPECT_EQ (log.values, 0);
    EXPECT_EQ (log.begins, 0);
    EXPECT_NEAR (processor.lecf->get(), 3.37f, 1e-3);
}

TEST_F (DragValueFixture, RightClickReachesTheOwnerEvenWhenDisabled)
{
    int calls = 0;
    box->onRightClick = [&] { ++calls; };
    box->setEnabled (false);
    pointer.click (*box, onLabel(), Pointer::right);
    EXPECT_EQ (calls, 1);
    // The same drag gives 0.5 on an enabled box; here the value has to stay at 0.
    pointer.drag (*box, { 60, 13 }, { 60, 13 - 100 });
    EXPECT_EQ (normalised (*processor.lecf), 0.0f);
}
