/*
 * Paints the toolkit's widgets on one sheet at 100 % and 200 %, saves the pictures and checks that
 * each child of the window lies inside the sheet and was really drawn. Sheet turns design units
 * into pixels and adds the widgets to its window, build() fills it and sets their states, and the
 * test takes the snapshots. The states that depend on the pointer are set up last, because every
 * later pointer event could undo them.
 */
#include "WidgetTestSupport.h"
#include "ui/toolkit/ClickComboBox.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/DragValue.h"
#include "ui/toolkit/FlashButton.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/LEDMeter.h"
#include "ui/toolkit/SlideToggle.h"
#include "ui/toolkit/StyleCycleButton.h"
#include "ui/toolkit/UiFunctions.h"

#include <gtest/gtest.h>

using korvid::KnobComponent;
using namespace korvid::test;

namespace
{

// Every widget of the toolkit on one sheet, laid out in design units so the 200 % sheet is
// the 100 % one at twice the size: what a user sees at those window sizes.
struct Sheet
{
    explicit Sheet (float scale)
        : window (scale, 430),
          pointer (window),
          s (scale)
    {}

    // Scales position and size separately: { 10, 10, 140, 140 } stays as it is at 100 % and
    // becomes { 20, 20, 280, 280 } at 200 %.
    juce::Rectangle<int> at (int x, int y, int w, int h) const
    {
        return { juce::roundToInt ((float) x * s), juce::roundToInt ((float) y * s), juce::roundToInt ((float) w * s),
                 juce::roundToInt ((float) h * s) };
    }

    // The window takes ownership and deletes the widget with its other children. The returned
    // pointer keeps the concrete type, so callers can go on configuring it.
    template <typename T>
    T* add (T* c, juce::Rectangle<int> designBounds)
    {
        c->setBounds (at (designBounds.getX(), designBounds.getY(), designBounds.getWidth(), designBounds.getHeight()));
        window.addAndMakeVisible (c);
        return c;
    }

    KnobComponent* knob (KnobComponent::Style style, juce::Rectangle<int> b, double value, bool small = false,
                         int variant = 0)
    {
        auto* k = add (new KnobComponent (style), b);
        k->getProperties().set (korvid::props::externalScale, true);
        k->smallArt = small;
        k->artVariant = variant;
        // The range must come before the value: a JUCE slider clamps to the range it has, and its
        // default of 0 to 10 would turn -6 into 0. The interval of 0 leaves the value unstepped.
        k->setRange (-12.0, 12.0, 0.0);
        k->setValue (value);
        return k;
    }

    juce::Font playFont (float h) { return korvid::makeFont (window.laf->playRegular, h * s); }

    WidgetTestProcessor processor; // outlives the widgets bound to it
    // Sits between the processor, which must outlive the widgets deleted here, and the pointer,
    // which keeps a reference to this window. Members are built in this order and destroyed in
    // reverse.
    WidgetWindow window;
    Pointer pointer;
    float s;
};

void build (Sheet& sheet)
{
    // Row 1: the large gain knob at three positions, the frequency knob, the small knobs.
    sheet.knob (KnobComponent::base, { 10, 10, 140, 140 }, -12.0);
    sheet.knob (KnobComponent::base, { 160, 10, 140, 140 }, 0.0);
    sheet.knob (KnobComponent::base, { 310, 10, 140, 140 }, 12.0);
    sheet.knob (KnobComponent::top, { 470, 30, 100, 100 }, -12.0);
    sheet.knob (KnobComponent::top, { 580, 30, 100, 100 }, 6.0);
    sheet.knob (KnobComponent::top, { 700, 40, 80, 80 }, -6.0, true, 0);
    sheet.knob (KnobComponent::top, { 790, 40, 80, 80 }, 0.0, true, 1);
    sheet.knob (KnobComponent::top, { 880, 40, 80, 80 }, 12.0, true, 2);
    // The concentric pair of the EQ panel: a frequency knob centred on a gain knob.
    sheet.knob (KnobComponent::base, { 980, 10, 140, 140 }, 4.0);
    // Both boxes have their centre at (1050, 80): 980 + 70 and 1005 + 45 across, 10 + 70 and 35 +
    // 45 down. Being added second, the smaller knob is drawn over the larger one.
    sheet.knob (KnobComponent::top, { 1005, 35, 90, 90 }, -3.0);

    // Row 2: dimmed, hovered with glow and bubble, the vector fall-backs.
    auto* muted = sheet.knob (KnobComponent::base, { 10, 160, 120, 120 }, 3.0);
    muted->getProperties().set (korvid::props::visuallyDisabled, true);
    auto* hovered = sheet.knob (KnobComponent::top, { 150, 170, 100, 100 }, 4.5, true, 0);
    hovered->smooth = true;
    hovered->showValueText = true;
    hovered->showValueOnHover = true;
    sheet.knob (KnobComponent::plainBlue, { 270, 170, 100, 100 }, 3.0);
    sheet.knob (KnobComponent::plainGrey, { 380, 170, 100, 100 }, -6.0);
    auto* editing = sheet.knob (KnobComponent::base, { 500, 160, 120, 120 }, -3.5);
    editing->showValueText = true;
    editing->showValueOnHover = true;
    editing->useTextFromValue = true;
    editing->textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };

    // LED meter.
    auto* meter = sheet.add (new korvid::LEDMeter(), { 640, 170, 480, 64 });
    meter->setLevels (-9.4f, -20.0f);

    // Row 3: buttons, toggles, combo box, drag values.
    auto* cycle = sheet.add (new korvid::CycleButton ("Ref Cal +6.2"), { 640, 250, 110, 26 });
    korvid::styleVintageButton (*cycle, true);
    auto* style = sheet.add (new korvid::StyleCycleButton ("Style BA"), { 760, 250, 90, 26 });
    korvid::styleVintageButton (*style, true);
    auto* flash = sheet.add (new korvid::FlashButton ("Copy A>B"), { 860, 250, 100, 26 });
    flash->getProperties().set (korvid::props::blueBorder, true);
    auto* combo = sheet.add (new korvid::ClickComboBox(), { 970, 250, 150, 26 });
    combo->addItem ("Factory Default", 1);
    // Selects by the id given to addItem, not by index; JUCE reserves id 0 for "nothing selected".
    combo->setSelectedId (1);

    auto* ab = sheet.add (new SlideToggle(), { 640, 290, 90, 24 });
    ab->typeface = sheet.window.laf->playRegular;
    // at() scales only the boxes, so font heights are scaled by hand: 12 units become 24 px at 200
    // %.
    ab->fontHeight = 12.0f * sheet.s;
    ab->jumpTo (1);
    auto* three = sheet.add (new SlideToggle(), { 740, 290, 150, 24 });
    three->numPositions = 3;
    three->labels[0] = "3 dB";
    three->labels[1] = "6 dB";
    three->labels[2] = "12 dB";
    three->typeface = sheet.window.laf->playRegular;
    three->fontHeight = 12.0f * sheet.s;
    // Positions count from 0, so this is the last of the three, labelled "12 dB".
    three->jumpTo (2);
    auto* dimToggle = sheet.add (new SlideToggle(), { 900, 290, 90, 24 });
    dimToggle->typeface = sheet.window.laf->playRegular;
    dimToggle->fontHeight = 12.0f * sheet.s;
    dimToggle->getProperties().set (korvid::props::visuallyDisabled, true);

    // The three drag values share a label but are bound to different parameters, so that each can
    // show its own state in the same picture.
    auto* lecfOff = sheet.add (new korvid::DragValue (*sheet.processor.other, "LECF", juce::Colour (0xff4fc3f7), 1),
                               { 640, 330, 140, 26 });
    sheet.processor.other->setValueNotifyingHost (0.5f); // −12..12: 0 reads OFF
    auto* lecfOn = sheet.add (new korvid::DragValue (*sheet.processor.lecf, "LECF", juce::Colour (0xff4fc3f7), 1),
                              { 790, 330, 140, 26 });
    // Halfway through 0..10, which is 5, in contrast to the OFF reading before it.
    sheet.processor.lecf->setValueNotifyingHost (0.5f);
    auto* lecfMuted = sheet.add (new korvid::DragValue (*sheet.processor.gain, "LECF", juce::Colour (0xff4fc3f7), 1),
                                 { 940, 330, 140, 26 });
    // Normalised 0.9 in -12..12 is -12 + 0.9 * 24 = 9.6, so the dimmed widget has a value to show.
    sheet.processor.gain->setValueNotifyingHost (0.9f);
    lecfMuted->getProperties().set (korvid::props::visuallyDisabled, true);
    for (auto* d : { lecfOff, lecfOn, lecfMuted })
    {
        d->typeface = sheet.window.laf->playRegular;
        d->fontHeight = 13.0f * sheet.s;
    }

    // State that needs the pointer: hover glow and bubble, an open inline editor, a flash.
    sheet.pointer.move (*editing, editing->getLocalBounds().toFloat().getCentre());
    editing->openValueEditor();
    sheet.pointer.move (*hovered, hovered->getLocalBounds().toFloat().getCentre());
    // The dismisser only posts its reaction to a press outside the editor, and nothing from here
    // to the first snapshot pumps messages. A pumpFor added in between would let that message
    // close the editor opened above.
    sheet.pointer.click (*flash, { 10.0f, 10.0f });
    // The click took the pointer to the flash button, so it has to return for the knob's glow and
    // bubble to be in the picture.
    sheet.pointer.move (*hovered, hovered->getLocalBounds().toFloat().getCentre());
}

} // namespace

TEST (WidgetShots, EveryWidgetAt100And200Percent)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        // A fresh sheet for each scale, destroyed with its window at the end of the pass, so no
        // widget state carries over from 100 % to 200 %.
        Sheet sheet (scale);
        build (sheet);
        const auto shot = sheet.window.snapshot (sheet.window.getLocalBounds());
        const auto name = juce::String ("widgets_") + juce::String (juce::roundToInt (scale * 100)) + "pct";
        saveShot (shot, "widgets", name);
        // The snapshot is taken at factor 1, so its width is the window's own: 1140 px, then 2280
        // px.
        EXPECT_EQ (shot.getWidth(), juce::roundToInt (1140 * scale));
        // Every widget is on the sheet and painted: its box is not the sheet's flat background.
        for (auto* c : sheet.window.getChildren())
        {
            EXPECT_TRUE (sheet.window.getLocalBounds().contains (c->getBounds())) << c->getName();
            juce::Colour flat;
            // Gives the share of the box covered by its most frequent colour, and stores that
            // colour in flat.
            const auto share = dominantColourFraction (shot, c->getBounds(), &flat);
            // Both conditions are needed: a widget may be nearly uniform in a colour of its own,
            // or leave much of the background visible. A 100 x 26 box has 2600 pixels, so it fails
            // when more than 2470 of them are background. The colour must match the one
            // WidgetWindow::paint fills with, or the check can no longer detect an unpainted
            // widget.
            EXPECT_FALSE (flat == juce::Colour (0xff141414) && share > 0.95f)
                << c->getBounds().toString() << " unpainted: " << share;
        }
        // The knob rows at full resolution, to judge the art itself.
        saveShot (sheet.window.snapshot (sheet.at (0, 0, 700, 290)), "widgets", name + "_knobs");
    }
}
