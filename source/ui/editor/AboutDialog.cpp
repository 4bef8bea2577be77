/*
 * Shows the About box as a layer over its parent: a dimmed backdrop, a centred box of wrapped text
 * and one OK button. open() attaches, sizes and focuses it; close() hides and detaches it, then
 * tells the owner through onClose. The box rectangle is not stored: resized() and paint() both ask
 * boxBounds(), which lays the message out again at the current scale, so a change to the text or
 * the metrics moves button and frame together.
 */
#include "ui/editor/AboutDialog.h"

#include "processor/ProductVersion.h"
#include "ui/editor/HelpTextLayout.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"

namespace korvid
{
namespace
{
juce::Typeface::Ptr faceOf (juce::Component& c, bool bold)
{
    // With any other look and feel the cast gives null, and the callers pass a null typeface on to
    // makeFont().
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&c.getLookAndFeel()))
        return bold ? laf->playBold : laf->playRegular;
    return nullptr;
}

struct BoxMetrics
{
    float pad, titleHeight, textHeight, buttonHeight, buttonWidth, gap, maxWidth;
};

BoxMetrics metricsFor (float s)
{
    return { 22.0f * s, 19.0f * s, 14.0f * s, 28.0f * s, 90.0f * s, 14.0f * s, 560.0f * s };
}
} // namespace

AboutDialog::AboutDialog()
{
    setWantsKeyboardFocus (true);
    okButton.setColour (juce::TextButton::buttonColourId, colours::button);
    okButton.setColour (juce::TextButton::textColourOffId, colours::accent);
    okButton.getProperties().set (props::blueBorder, true);
    okButton.onClick = [this] { close(); };
    addAndMakeVisible (okButton);
}

AboutDialog::~AboutDialog() = default;

juce::String AboutDialog::title()
{
    return "Korvid Thalren Analog";
}

juce::String AboutDialog::message()
{
    juce::String version = "Version " + juce::String (product::version);
    if (juce::String (product::buildText()) != "0")
        version << "  (build " << product::buildText() << ")";

    return version + "\n" + "\n" + "Analog EQ Modeling Plugin\n"
        + "Hybrid analog modeling: a neural model of the console's circuit beside a classic four-band EQ.\n" + "\n"
        + "Independently developed. Not affiliated with or endorsed by any hardware manufacturer.\n" + "\n"
        + "Developed by the Korvid team at Pellam Audio.\n" + "Pellam Audio";
}

float AboutDialog::scale() const
{
    // Measured against the parent when there is one, otherwise against the box's own width. Half
    // of kDesignWidth gives 0.5, which is raised to 0.75.
    const int w = getParentComponent() != nullptr ? getParentComponent()->getWidth() : getWidth();
    return juce::jlimit (0.75f, 2.0f, (float) w / (float) kDesignWidth);
}

void AboutDialog::open (juce::Component& parent)
{
    // Attached before it is sized, so that the resized() call which setBounds() triggers already
    // sees the parent's width and look and feel. Focus comes last because JUCE only gives it to a
    // component that is showing.
    parent.addAndMakeVisible (this);
    setBounds (parent.getLocalBounds());
    toFront (true);
    grabKeyboardFocus();
}

void AboutDialog::close()
{
    // A second close() stops here, so onClose runs once for each open().
    if (! isVisible())
        return;
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    if (onClose != nullptr)
        onClose();
}

juce::Rectangle<int> AboutDialog::boxBounds() const
{
    const auto m = metricsFor (scale());
    const auto font = makeFont (faceOf (const_cast<AboutDialog&> (*this), false), m.textHeight);
    // Four pads leave one inside and one outside the box on each side. At scale 1 in a 600 px
    // parent the text gets 512 px and the box at most 556.
    const float textWidth = juce::jmin (m.maxWidth, (float) getWidth() - 4.0f * m.pad);
    const auto layout = HelpTextLayout::create ({ { message(), false } }, font, font, textWidth, 0.0f);
    float widest = 0.0f;
    for (const auto& line : layout.lines)
        widest = juce::jmax (widest, line.width);
    const float w = juce::jmax (widest, m.buttonWidth) + 2.0f * m.pad;
    const float h = m.pad + m.titleHeight + m.gap + layout.height() + m.gap + m.buttonHeight + m.pad;
    return juce::Rectangle<float> (w, h)
        .withCentre (getLocalBounds().toFloat().getCentre())
        .getSmallestIntegerContainer();
}

void AboutDialog::resized()
{
    const auto m = metricsFor (scale());
    const auto box = boxBounds();
    // The centre sits one pad plus half a button above the box's bottom edge, 36 px at scale 1,
    // which is the space boxBounds() reserved below the text.
    okButton.setBounds (
        juce::Rectangle<int> (juce::roundToInt (m.buttonWidth), juce::roundToInt (m.buttonHeight))
            .withCentre ({ box.getCentreX(), box.getBottom() - juce::roundToInt (m.pad + m.buttonHeight * 0.5f) }));
}

void AboutDialog::paint (juce::Graphics& g)
{
    const float s = scale();
    const auto m = metricsFor (s);
    g.fillAll (juce::Colours::black.withAlpha (0.45f));

    const auto box = boxBounds().toFloat();
    g.setColour (colours::popupBackground.withAlpha (0.95f));
    g.fillRoundedRectangle (box, 6.0f * s);
    g.setColour (colours::outline);
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f * s, juce::jmax (1.0f, s));

    auto area = box.reduced (m.pad);
    g.setColour (colours::text);
    g.setFont (makeFont (faceOf (*this, true), m.titleHeight));
    g.drawText (title(), area.removeFromTop (m.titleHeight), juce::Justification::centredLeft, false);
    area.removeFromTop (m.gap);

    const auto font = makeFont (faceOf (*this, false), m.textHeight);
    // The extra pixel absorbs rounding: the area is about as wide as the widest measured line, and
    // a hair less would wrap it and outgrow the box.
    const auto layout = HelpTextLayout::create ({ { message(), false } }, font, font, area.getWidth() + 1.0f, 0.0f);
    layout.draw (g, area.getTopLeft(), font, font, colours::text, colours::text);
}

bool AboutDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        close();
        return true;
    }
    return true; // the editor behind stays untouched while the box is open
}

} // namespace korvid
