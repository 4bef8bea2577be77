/*
 * Checks how the look and feel turns a UI scale and component properties into font heights, menu
 * rows and button colours. For sizes, a test sets uiScale, asks for the font or row size and
 * compares it with base or override height times scale, held within limits. For colours, a button
 * background is painted into a small black image and one pixel is compared with the same blend
 * worked out in the test.
 */
#include "GuiTestSupport.h"
#include "ui/toolkit/CustomLookAndFeel.h"

#include <gtest/gtest.h>

using korvid::CustomLookAndFeel;
namespace props = korvid::props;

TEST (LookAndFeel, FontHeightsFollowTheScaleWithinTheirLimits)
{
    struct Case
    {
        float scale;
        double override; // 0 = none
        float expected;
    };
    // The base height is 12, and an override replaces it before scaling: 14 at scale 2 gives 28,
    // not 24. The lower limit applies after scaling, so an override of 5 gives 9 at scale 1 but 10
    // at scale 2.
    const Case cases[] = { { 0.75f, 0, 9.0f },   { 1.0f, 0, 12.0f }, { 2.0f, 0, 24.0f }, { 2.0f, 14, 28.0f },
                           { 0.75f, 14, 10.5f }, { 1.0f, 5, 9.0f },  { 1.8f, 5, 9.0f },  { 2.0f, 5, 10.0f } };
    for (const auto& c : cases)
    {
        juce::Label label;
        if (c.override > 0)
            label.getProperties().set (props::fontHeightOverride, c.override);
        EXPECT_FLOAT_EQ (korvid::scaledFontHeight (&label, c.scale, 12.0f), c.expected)
            << "scale " << c.scale << " override " << c.override;

        CustomLookAndFeel laf;
        laf.uiScale = c.scale;
        EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), c.expected);
    }
    EXPECT_FLOAT_EQ (korvid::scaledFontHeight (nullptr, 1.5f, 12.0f), 18.0f);
}

TEST (LookAndFeel, ComboBoxTextTakesTheBoxOverride)
{
    CustomLookAndFeel laf;
    laf.uiScale = 2.0f;
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.getProperties().set (props::fontHeightOverride, 13.0);
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 26.0f);
    // JUCE's combo box shows its text in a child label, found here by searching the children. The
    // override is set on the box alone, yet the label must also give 13 x 2 = 26.
    juce::Label* text = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            text = l;
    ASSERT_NE (text, nullptr);
    EXPECT_FLOAT_EQ (laf.getLabelFont (*text).getHeight(), 26.0f);
    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, PopupMenuFontAndRows)
{
    CustomLookAndFeel laf;
    // The menu font starts from 14 and stops at 28, so scale 3 is cut from 42. The message font
    // starts from 12 and stops at 24.
    for (auto [scale, height] : { std::pair { 1.0f, 14.0f }, { 0.75f, 10.5f }, { 2.0f, 28.0f }, { 3.0f, 28.0f } })
    {
        laf.uiScale = scale;
        EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), height);
        EXPECT_FLOAT_EQ (laf.getAlertWindowMessageFont().getHeight(), juce::jlimit (9.0f, 24.0f, 12.0f * scale));
        int w = 0, h = 0;
        laf.getIdealPopupMenuItemSize ("Window Size", false, -1, w, h);
        // A row needs 1.4 times the font height, rounded up: 14 gives 19.6, so at least 20 pixels.
        EXPECT_GE (h, (int) std::ceil (1.4f * height));
    }
    laf.uiScale = 1.0f;
    int w = 0, h = 0, sepW = 0, sepH = 0;
    laf.getIdealPopupMenuItemSize ("Item", false, -1, w, h);
    EXPECT_GE (h, 20);
    juce::LookAndFeel_V4 plain;
    plain.getIdealPopupMenuItemSize ({}, true, -1, sepW, sepH);
    int ourSepW = 0, ourSepH = 0;
    laf.getIdealPopupMenuItemSize ({}, true, -1, ourSepW, ourSepH);
    EXPECT_EQ (ourSepH, sepH);
}

TEST (LookAndFeel, ComboMenusOpenInsideTheWindowWhenThereIsOne)
{
    CustomLookAndFeel laf;
    juce::ComboBox lonely;
    juce::Label label;
    EXPECT_EQ (laf.getOptionsForComboBoxPopupMenu (lonely, label).getParentComponent(), nullptr);

    // This window is never put on the desktop: being the box's parent is enough to become the
    // menu's parent.
    juce::Component window;
    juce::ComboBox inside;
    window.addAndMakeVisible (inside);
    EXPECT_EQ (laf.getOptionsForComboBoxPopupMenu (inside, label).getParentComponent(), &window);
}

namespace
{
// The colour at the lower middle of a button drawn over black (below the top gloss).
juce::Colour drawnButtonColour (juce::TextButton& b, bool highlighted, bool down, float scale = 1.0f)
{
    CustomLookAndFeel laf;
    laf.uiScale = scale;
    b.setBounds (0, 0, 80, 40);
    juce::Image image (juce::Image::RGB, 80, 40, true);
    juce::Graphics g (image);
    laf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), highlighted, down);
    return image.getPixelAt (40, 30);
}

void expectNear (juce::Colour actual, juce::Colour expected)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2);
}
} // namespace

TEST (LookAndFeel, ButtonStylesFollowTheirProperties)
{
    const auto black = juce::Colours::black;
    const juce::Colour accent (0xff2f9fe0), grey (0xff1e1e1e);
    juce::TextButton standard;
    standard.setColour (juce::TextButton::buttonColourId, grey);
    standard.setColour (juce::TextButton::buttonOnColourId, accent);

    // A standard button that is on and pressed: fill alpha 0.72; disabled: 0.07.
    standard.setToggleState (true, juce::dontSendNotification);
    expectNear (drawnButtonColour (standard, false, true),
                black.overlaidWith (accent.brighter (0.12f).withAlpha (0.72f)));
    standard.setEnabled (false);
    // Highlighted and down are both true here, yet the disabled fill is expected: being disabled
    // wins over the pointer.
    expectNear (drawnButtonColour (standard, true, true),
                black.overlaidWith (accent.brighter (0.12f).withSaturation (0.2f).withAlpha (0.07f)));
    standard.setEnabled (true);
    standard.setToggleState (false, juce::dontSendNotification);
    standard.getProperties().set (props::blueBorder, true);
    // 18% of the accent over black is roughly (8, 29, 40); the grey button colour plays no part.
    expectNear (drawnButtonColour (standard, false, false), black.overlaidWith (accent.withAlpha (0.18f)));

    // A pill that is neither on nor hovered draws only its track; pressing looks like hovering.
    juce::TextButton pill;
    pill.getProperties().set (props::slideToggleButton, true);
    CustomLookAndFeel laf;
    const auto textColour = laf.findColour (juce::TextButton::textColourOffId);
    const auto track = black.overlaidWith (juce::Colour (0xff1a1c24)).overlaidWith (textColour.withAlpha (0.1f));
    expectNear (drawnButtonColour (pill, false, false), track);
    expectNear (drawnButtonColour (pill, false, true), track);
    // Compared exactly, without the tolerance, because a hovered pill must be painted the same
    // whether pressed or not.
    EXPECT_EQ (drawnButtonColour (pill, true, true), drawnButtonColour (pill, true, false));

    // The flat bar fills its whole bounds with the button colour.
    juce::TextButton bar;
    bar.setColour (juce::TextButton::buttonColourId, grey);
    bar.getProperties().set (props::noBorder, true);
    expectNear (drawnButtonColour (bar, false, false), grey);
}

TEST (LookAndFeel, DefaultSansIsPlayEvenForFontsWithoutAFace)
{
    CustomLookAndFeel laf;
    ASSERT_NE (laf.playRegular, nullptr);
    ASSERT_NE (laf.playBold, nullptr);
    ASSERT_NE (laf.japaneseRegular, nullptr);
    EXPECT_EQ (laf.playRegular->getName(), "Play");
    // This compares typeface pointers: a font with no face chosen has to resolve to the very
    // object the look and feel holds, not to a second copy of Play.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), laf.playRegular);

    const auto bold = korvid::boldVersionOf (korvid::makeFont (laf.playRegular, 13.0f));
    EXPECT_EQ (bold.getTypefacePtr(), laf.playBold);
    EXPECT_FLOAT_EQ (bold.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (korvid::makeFont (nullptr, 11.0f).getHeight(), 11.0f);
}
