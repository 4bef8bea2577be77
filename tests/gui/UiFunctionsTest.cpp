/*
 * Checks the free helper functions behind the custom drawing: picking the nearest detent, placing
 * and labelling arc marks, centring text on its visible pixels, reading parameters in plain units,
 * scaling design sizes and shrinking images. Pure calculations are compared with worked values,
 * while drawing helpers paint into an off-screen image whose pixels are then examined. The text
 * cache has no owner object in these calls, so its contents carry over from one test to the next
 * and its test relies on limits and membership, not on exact counts.
 */
#include "WidgetTestSupport.h"
#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/ImageDownscale.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <gtest/gtest.h>

namespace
{
// Degrees to radians; the arc functions work in radians with zero at 12 o'clock.
constexpr float kDeg = juce::MathConstants<float>::pi / 180.0f;

// The smallest processor that can carry a parameter tree: a linear gain with default 3, and a
// frequency with a skewed range, where plain and normalised values are far from proportional.
struct TinyProcessor : korvid::test::StubProcessor
{
    TinyProcessor()
        : state (*this, nullptr, "Parameters",
                 { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                juce::NormalisableRange<float> (-12.0f, 12.0f), 3.0f),
                   std::make_unique<juce::AudioParameterFloat> (
                       juce::ParameterID { "freq", 1 }, "Freq",
                       juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f) })
    {}

    // Built after the base class, which it needs because it registers its parameters with the
    // processor passed as `*this`.
    juce::AudioProcessorValueTreeState state;
};
} // namespace

TEST (UiFunctions, NearestDetentPrefersTheLowerOnATie)
{
    // 5.0 lies exactly between the detents 4 and 6 and goes to 4; 5.1 is already nearer to 6.
    // Values outside the list end on its outermost detent.
    EXPECT_FLOAT_EQ (korvid::kEqGainDetents[korvid::nearestIndex (5.0, korvid::kEqGainDetents, 11)], 4.0f);
    EXPECT_FLOAT_EQ (korvid::kEqGainDetents[korvid::nearestIndex (5.1, korvid::kEqGainDetents, 11)], 6.0f);
    EXPECT_FLOAT_EQ (korvid::kEqGainDetents[korvid::nearestIndex (-40.0, korvid::kEqGainDetents, 11)], -12.0f);
    // An empty list also gives index 0, so a caller must check the count before using the result
    // as an index.
    EXPECT_EQ (korvid::nearestIndex (1.0, korvid::kEqGainDetents, 0), 0);
}

TEST (UiFunctions, ArcAnglesAndLabels)
{
    // Without a sweep: 30° apart, centred on 12 o'clock.
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR (korvid::gainArcAngle (korvid::kEqGainDetents, 11, i, 0.0f, 12.0f), (float) (i - 5) * 30.0f * kDeg,
                     1e-5f);
    // With one: proportional to the detent; a zero maximum falls back to the even spread.
    EXPECT_NEAR (korvid::gainArcAngle (korvid::kEqGainDetents, 11, 10, 2.4f, 12.0f), 2.4f, 1e-6f);
    // Dividing by a maximum of zero is avoided by using the even spread, where index 0 of 11 sits
    // five steps of 30° left of the top.
    EXPECT_NEAR (korvid::gainArcAngle (korvid::kEqGainDetents, 11, 0, 2.4f, 0.0f), -150.0f * kDeg, 1e-5f);

    EXPECT_FLOAT_EQ (korvid::valueArcAngle (3.0f, 2.0f, 2.0f, 2.0f), 0.0f); // empty range: 12 o'clock
    // The arguments are value, minimum, maximum and half sweep, so the ends of the range land at
    // minus and plus the last one.
    EXPECT_FLOAT_EQ (korvid::valueArcAngle (0.0f, 0.0f, 10.0f, 2.0f), -2.0f);
    EXPECT_FLOAT_EQ (korvid::valueArcAngle (10.0f, 0.0f, 10.0f, 2.0f), 2.0f);

    // The number is rounded but the plus sign follows the unrounded value: 0.4 gives "+0", while
    // -0.4 gives a bare "0".
    const std::pair<float, const char*> labels[] = { { 0.0f, "0" },  { -0.4f, "0" },  { 0.4f, "+0" },
                                                     { 6.0f, "+6" }, { -6.0f, "-6" }, { 12.0f, "+12" } };
    for (const auto& [detent, text] : labels)
        EXPECT_EQ (korvid::gainArcLabel (detent), juce::String (text)) << detent;
}

TEST (UiFunctions, GainArcHighlightsTheNearestDetentInBlue)
{
    korvid::CustomLookAndFeel laf;
    juce::Component knob;
    knob.setLookAndFeel (&laf);
    juce::Image image (juce::Image::RGB, 300, 300, true);
    {
        // The graphics context lives in its own scope so that all drawing is finished before
        // pixels are read.
        juce::Graphics g (image);
        // A value of 5.0 is the tie between +4 and +6, so the highlight has to follow the same
        // lower-wins rule as `nearestIndex`.
        korvid::drawGainDbArc (g, knob, 150, 150, 110, 16, 5.0, 0.0f, false, -1, nullptr, 11, 12.0f);
    }
    // Label centres: −150° … +150°; the one of "+4" (index 7, +60°) is blue, "+6" white.
    auto colourAt = [&] (int index) {
        // Angles run clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y. Index 7 is at 60°, so its label is centred near (245, 95).
        const float a = (float) (index - 5) * 30.0f * kDeg;
        const auto area = juce::Rectangle<int> (14, 14).withCentre (
            { juce::roundToInt (150 + std::sin (a) * 110), juce::roundToInt (150 - std::cos (a) * 110) });
        // The brightest pixel stands for the label's colour, since the background and the softened
        // glyph edges are darker.
        juce::Colour brightest = juce::Colours::black;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        return brightest;
    };
    EXPECT_GT (colourAt (7).getBlue(), colourAt (7).getRed() + 80);
    EXPECT_NEAR (colourAt (8).getRed(), colourAt (8).getBlue(), 10);
    // Equal red and blue would also hold for an empty black area; the brightness limit proves that
    // a label was drawn.
    EXPECT_GT (colourAt (8).getRed(), 150);
    knob.setLookAndFeel (nullptr);
}

TEST (UiFunctions, InkCentredTextIsCentredOnItsGlyphs)
{
    korvid::CustomLookAndFeel laf;
    // The texts differ in ink shape: a sign beside a digit, and a "g" that reaches below the
    // baseline. Centring by font metrics alone would put them off the middle.
    for (const char* text : { "8", "-6", "+12", "g" })
    {
        juce::Image image (juce::Image::RGB, 120, 120, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            korvid::drawTextInkCentred (g, korvid::makeFont (laf.playRegular, 30.0f), text, 60.0f, 60.0f);
        }
        const auto ink = korvid::test::inkBounds (image, juce::Colours::black, 60);
        // Stops here if nothing was drawn, as an empty rectangle has no meaningful centre.
        ASSERT_FALSE (ink.isEmpty()) << text;
        EXPECT_NEAR (ink.toFloat().getCentreX(), 60.0f, 1.0f) << text;
        EXPECT_NEAR (ink.toFloat().getCentreY(), 60.0f, 1.0f) << text;
    }
}

TEST (UiFunctions, InkCacheDropsTheOldestHalfWhenFull)
{
    korvid::CustomLookAndFeel laf;
    const auto font = korvid::makeFont (laf.playRegular, 10.0f);
    juce::Image image (juce::Image::RGB, 20, 20, true);
    juce::Graphics g (image);
    const auto label = [] (int i) { return "cache" + juce::String (i); };
    // 300 different texts are more than twice the limit of 128, so entries must be dropped
    // repeatedly while the size never passes the limit.
    for (int i = 0; i < 300; ++i)
    {
        korvid::drawTextInkCentred (g, font, label (i), 10, 10);
        EXPECT_LE (korvid::inkCacheSize(), 128);
    }
    EXPECT_TRUE (korvid::inkCacheContains (label (299), font));
    EXPECT_FALSE (korvid::inkCacheContains (label (0), font));
    korvid::drawTextInkCentred (g, font, label (0), 10, 10); // rebuilt on demand
    EXPECT_TRUE (korvid::inkCacheContains (label (0), font));
    // The font height is part of the key: the same text at 11 instead of 10 is another entry.
    EXPECT_FALSE (korvid::inkCacheContains (label (0), korvid::makeFont (laf.playRegular, 11.0f)));
    const int before = korvid::inkCacheSize();
    // Empty text has no ink to measure and must not take up a place in the cache.
    korvid::drawTextInkCentred (g, font, {}, 10, 10);
    EXPECT_EQ (korvid::inkCacheSize(), before);
}

TEST (UiFunctions, VintageStyleAndParameterHelpers)
{
    juce::TextButton b;
    korvid::styleVintageButton (b, true);
    EXPECT_TRUE (korvid::props::isSet (b, korvid::props::vintageButton));
    korvid::styleVintageButton (b, false); // does not clear what was set
    EXPECT_TRUE (korvid::props::isSet (b, korvid::props::vintageButton));
    EXPECT_EQ (b.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff2f9fe0));

    TinyProcessor p;
    EXPECT_FLOAT_EQ (korvid::uiParamValue (p.state, "gain"), 3.0f);
    EXPECT_NEAR (korvid::uiParamValue (p.state, "freq"), 1000.0f, 0.5f);
    // An unknown id reads as zero instead of failing.
    EXPECT_FLOAT_EQ (korvid::uiParamValue (p.state, "nothing"), 0.0f);
    // The setter takes a normalised value while the helper returns plain units, so 0 reads back as
    // 20, the bottom of the range.
    p.state.getParameter ("freq")->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (korvid::uiParamValue (p.state, "freq"), 20.0f, 1e-3f);

    juce::Slider s;
    s.setRange (-12.0, 12.0);
    korvid::applyDoubleClickDefault (s, p.state, "gain");
    EXPECT_TRUE (s.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), 3.0);
    juce::Slider untouched;
    // Without a matching parameter there is no default to return to, so the slider keeps its
    // double click switched off.
    korvid::applyDoubleClickDefault (untouched, p.state, "nothing");
    EXPECT_FALSE (untouched.isDoubleClickReturnEnabled());
}

TEST (UiFunctions, WindowScaleIsTheEditorsOwnWidth)
{
    juce::Component window, child;
    window.addAndMakeVisible (child);
    window.setSize (2280, 100);
    // The scale comes from the top-level parent, as the child has no size: 2280 / 1140 = 2. With a
    // width of zero the lower limit passed in is returned.
    EXPECT_FLOAT_EQ (korvid::windowScale (child, 0.75f, 2.0f), 2.0f);
    window.setSize (0, 0);
    EXPECT_FLOAT_EQ (korvid::windowScale (child, 0.72f, 2.0f), 0.72f);
    // 40 × 855 / 1140 = 30.
    EXPECT_EQ (korvid::designToPixels (40.0f, 855), 30);
    EXPECT_EQ (korvid::designToPixels (686.0f, 855), 514); // 514.5 rounds to even
}

TEST (ImageDownscale, FineDetailAveragesInsteadOfAliasing)
{
    // A one-pixel checkerboard: any point sampling gives black or white; a proper reduction
    // gives an even grey everywhere.
    juce::Image checker (juce::Image::ARGB, 526, 526, false);
    for (int y = 0; y < 526; ++y)
        for (int x = 0; x < 526; ++x)
            checker.setPixelAt (x, y, ((x + y) & 1) ? juce::Colours::white : juce::Colours::black);
    const auto small = korvid::downscaleImage (checker, 135, 135);
    ASSERT_EQ (small.getWidth(), 135);
    ASSERT_EQ (small.getHeight(), 135);
    // Starts two pixels in to stay clear of the borders; the odd step of 7 visits even and odd
    // positions alike, so a leftover pattern cannot hide.
    for (int y = 2; y < 133; y += 7)
        for (int x = 2; x < 133; x += 7)
            EXPECT_NEAR (small.getPixelAt (x, y).getRed(), 128, 10) << x << "," << y;

    // A sub-area (one frame of a strip) and the degenerate cases.
    const auto frame = korvid::downscaleImage (checker, { 0, 0, 263, 263 }, 25, 25);
    EXPECT_EQ (frame.getWidth(), 25);
    // A zero or negative size, an invalid source and an area wholly outside the 526 pixel image
    // each give an invalid image, which callers have to test for before drawing.
    EXPECT_FALSE (korvid::downscaleImage (checker, 0, 10).isValid());
    EXPECT_FALSE (korvid::downscaleImage (checker, 10, -1).isValid());
    EXPECT_FALSE (korvid::downscaleImage (juce::Image(), 10, 10).isValid());
    EXPECT_FALSE (korvid::downscaleImage (checker, { 600, 600, 10, 10 }, 5, 5).isValid());
}
