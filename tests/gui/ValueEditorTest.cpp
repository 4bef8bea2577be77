/*
 * Drives a knob's inline value editor with synthetic pointer events and direct key calls, then
 * checks what reaches the bound parameter. The fixture binds a knob to the gain parameter; open()
 * double-clicks it and hands back the editor, type() replaces its text, and press() or a click on
 * the plain component beside the knob ends the edit. A click outside is acted on through a posted
 * message, so the tests run the message loop with pumpFor before they judge the outcome. The last
 * test exercises ValueEditorDismisser without a knob.
 */
#include "WidgetTestSupport.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/ValueEditorDismisser.h"

#include <gtest/gtest.h>

using korvid::KnobComponent;
using namespace korvid::test;

namespace
{

struct ValueEditorFixture : WidgetFixture
{
    KnobComponent* knob = nullptr;
    std::unique_ptr<korvid::ParamKnobAttachment> attachment;

    void SetUp() override
    {
        knob = new KnobComponent (KnobComponent::base);
        knob->showValueText = true;
        knob->showValueOnHover = true;
        knob->useTextFromValue = true;
        place (knob, { 100, 100, 140, 140 });
        attachment = std::make_unique<korvid::ParamKnobAttachment> (*processor.gain, *knob, nullptr);
        knob->gestureParameter = processor.gain;
        // What the EQ panel installs after binding.
        knob->textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };

        placeElsewhere();
    }

    // Unbinds while the knob and the parameter both still exist; the window deletes the knob
    // later, in the base fixture's teardown.
    void TearDown() override { attachment.reset(); }

    juce::Point<float> centre() const { return knob->getLocalBounds().toFloat().getCentre(); }

    juce::TextEditor& open()
    {
        pointer.move (*knob, centre());
        EXPECT_FALSE (knob->valueTextRectLocal().isEmpty());
        // Each click sends a move, a press and a release 30 ms apart on the event clock, so the
        // second press follows the first by 90 ms, close enough for JUCE to count a double-click.
        pointer.doubleClick (*knob, centre());
        pumpFor (10);
        EXPECT_NE (knob->getValueEditor(), nullptr);
        return *knob->getValueEditor();
    }

    void type (juce::TextEditor& editor, const juce::String& text)
    {
        // With everything selected, the insertion replaces the old text instead of adding to it.
        editor.selectAll();
        editor.insertTextAtCaret (text);
    }

    // Calls the key handler directly, so no native key event is needed. Treat the editor reference
    // as dead after Return or Escape, since the knob may have let go of it by then.
    void press (juce::TextEditor& editor, int key)
    {
        editor.keyPressed (juce::KeyPress (key));
        pumpFor (20);
    }
};

} // namespace

TEST_F (ValueEditorFixture, OpensOnTheBubbleWithTheNumberSelected)
{
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (-3.5f));
    pumpFor (10);
    auto& editor = open();
    // The knob's formatter yields "-3.5 dB"; the editor must offer the number without its unit.
    EXPECT_EQ (editor.getText(), "-3.5");
    EXPECT_EQ (editor.getHighlightedText(), "-3.5");
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
}

TEST_F (ValueEditorFixture, ReturnAppliesOneGestureAndSnaps)
{
    auto& editor = open();
    HostLog log (*processor.gain); // the double-click's own presses are gestures of their own
    type (editor, "7");
    press (editor, juce::KeyPress::returnKey);
    EXPECT_EQ (knob->getValueEditor(), nullptr);
    EXPECT_NEAR (processor.gain->get(), 7.0f, 1e-4);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // 7 lies between the snap points 6 and 9, at distances 1 and 2, so the nearest one, 6, must
    // win over the typed number.
    knob->snapValues = { -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };
    auto& again = open();
    type (again, "7");
    press (again, juce::KeyPress::returnKey);
    EXPECT_NEAR (processor.gain->get(), 6.0f, 1e-4);
}

TEST_F (ValueEditorFixture, EscapeDiscardsAndAnOutsideClickAppliesOnce)
{
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (1.0f));
    auto& editor = open();
    type (editor, "5");
    press (editor, juce::KeyPress::escapeKey);
    EXPECT_EQ (knob->getValueEditor(), nullptr);
    EXPECT_NEAR (processor.gain->get(), 1.0f, 1e-4);

    auto& second = open();
    HostLog log (*processor.gain);
    // A click inside the editor moves the caret and keeps it open.
    pointer.click (second, second.getLocalBounds().toFloat().getCentre());
    pumpFor (20);
    // Comparing addresses shows that this is the same editor and not a reopened one; the assertion
    // stops the test before the reference is used again.
    ASSERT_EQ (knob->getValueEditor(), &second);
    type (second, "-4");
    pointer.click (*elsewhere, { 50, 50 });
    pumpFor (30);
    EXPECT_EQ (knob->getValueEditor(), nullptr);
    EXPECT_NEAR (processor.gain->get(), -4.0f, 1e-4);
    EXPECT_EQ (log.begins, 1);
}

TEST_F (ValueEditorFixture, OpenedAndClosedWithoutTypingCommitsNothing)
{
    // The parameter's 0.01 step makes this 1.23, while the editor shows one decimal, "1.2".
    // Applying the untouched text would therefore shift the value, which is what this test rules
    // out.
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (1.234f));
    open();
    HostLog log (*processor.gain);
    pointer.click (*elsewhere, { 50, 50 });
    pumpFor (30);
    EXPECT_EQ (knob->getValueEditor(), nullptr);
    EXPECT_EQ (log.values, 0);
    EXPECT_EQ (log.begins, 0);
}

TEST_F (ValueEditorFixture, JunkNonFiniteAndOutOfRangeTextKeepTheOldValue)
{
    // Starts away from 0, so that junk parsed as 0, a legal gain, would be noticed. "40" and "-13"
    // lie outside -12..12 and must be refused, not clamped to the nearest end.
    processor.gain->setValueNotifyingHost (processor.gain->convertTo0to1 (2.0f));
    for (const char* junk : { "nan", "inf", "-inf", "abc", "40", "-13", "1e9", "--2", " " })
    {
        SCOPED_TRACE (junk);
        auto& editor = open();
        HostLog log (*processor.gain);
        type (editor, junk);
        press (editor, juce::KeyPress::returnKey);
        EXPECT_NEAR (processor.gain->get(), 2.0f, 1e-4);
        EXPECT_EQ (log.values, 0);
    }
}

TEST_F (ValueEditorFixture, EditIsDroppedWhenTheKnobWasReboundMeanwhile)
{
    auto& editor = open();
    type (editor, "5");
    // The panel switches the knob to the other channel's parameter while the editor is open.
    attachment = std::make_unique<korvid::ParamKnobAttachment> (*processor.other, *knob, nullptr);
    knob->gestureParameter = processor.other;
    press (editor, juce::KeyPress::returnKey);
    // Both parameters start at 0, so the typed 5 would show in whichever of them it reached.
    EXPECT_NEAR (processor.gain->get(), 0.0f, 1e-4);
    EXPECT_NEAR (processor.other->get(), 0.0f, 1e-4);
}

TEST_F (ValueEditorFixture, ReopeningDiscardsTheOpenEditorAndTheOldOneIsDeletedLater)
{
    auto& first = open();
    juce::Component::SafePointer<juce::TextEditor> watch (&first);
    type (first, "9");
    // Called directly, because a double-click would bring presses and gestures of its own.
    knob->openValueEditor();
    EXPECT_NE (knob->getValueEditor(), &first);
    EXPECT_NEAR (processor.gain->get(), 0.0f, 1e-4); // nothing applied
    pumpFor (20);
    EXPECT_EQ (watch.getComponent(), nullptr);
}

TEST (ValueEditorDismisser, IgnoresTheEditorAndItsChildrenAndPostsTheRest)
{
    WidgetWindow window;
    Pointer pointer (window);
    auto* editor = new juce::TextEditor();
    editor->setBounds (10, 10, 100, 30);
    window.addAndMakeVisible (editor);
    auto* other = new juce::Component();
    other->setBounds (200, 10, 100, 30);
    window.addAndMakeVisible (other);

    int dismissed = 0;
    // Declared after the window and the counter, so it is destroyed before the editor it refers to
    // and the variable its callback increments.
    korvid::ValueEditorDismisser dismisser (*editor, [&] { ++dismissed; });
    pointer.click (*editor, { 5, 5 });
    // Dismissals are posted, so a wrong one would only show up once the message loop has run.
    pumpFor (10);
    EXPECT_EQ (dismissed, 0);
    pointer.click (*other, { 5, 5 });
    EXPECT_EQ (dismissed, 0); // posted, not called inside the press
    pumpFor (10);
    EXPECT_EQ (dismissed, 1);
}
