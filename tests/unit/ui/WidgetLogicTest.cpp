/*
 * Exercises the logic behind the knob, meter and value editor through free functions and one
 * static method, without creating a widget. Knob values snap to detents and positions map to
 * frames of an image strip, which is looked up by style and accepted only at the expected size.
 * Meter levels map to a bounded step, and typed text becomes a number or nothing. Much of the
 * checking is at the ends of ranges and on NaN or infinite input. The strip cache is process-wide,
 * so what one test puts there is not local to it.
 */
#include <gtest/gtest.h>

#include "ui/toolkit/KnobComponentArt.h"
#include "ui/toolkit/KnobComponentSnapping.h"
#include "ui/toolkit/LEDMeter.h"
#include "ui/toolkit/ValueEditorText.h"

#include <cmath>
#include <limits>

using namespace korvid;

namespace
{
// Ascending and unevenly spaced, 2 apart in the middle and 3 apart beyond 6 on either side, so
// code that assumed a fixed step would fail. Being ascending, it makes the lower value win ties.
const std::vector<double> kGainDetents { -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };
} // namespace

TEST (KnobSnapping, NearestEntryWithTheEarlierOneWinningTies)
{
    const struct
    {
        // Ties are the cases to watch: 7.5 is 1.5 from both 6 and 9 and goes to 6, while 1.0 goes
        // to 0 and -1.0 to -2. Attempts beyond the list land on its end entry.
        double attempted, expected;
    } cases[] = { { 7.4, 6 }, { 7.5, 6 }, { 7.6, 9 }, { -13, -12 }, { 100, 12 }, { 0.9, 0 }, { 1.0, 0 }, { -1.0, -2 } };
    for (const auto& c : cases)
        EXPECT_EQ (nearestSnapValue (kGainDetents, c.attempted), c.expected) << c.attempted;

    // Order decides ties, not value: listed high first, the higher one wins.
    EXPECT_EQ (nearestSnapValue ({ 9, 6 }, 7.5), 9);
}

TEST (KnobSnapping, OneWheelNotchIsOneEntryInAnyListOrder)
{
    // From between two entries a notch goes to the neighbour on that side, not one past the
    // nearest entry: 7.4 down gives 6, although 6 is also its nearest. At either end the value
    // stays put. An offset of 1e-12 from 2 neither swallows a notch nor adds one.
    const struct
    {
        double from;
        int direction;
        double expected;
    } cases[] = { { 0, +1, 2 },   { 0, -1, -2 },  { 12, +1, 12 },       { -12, -1, -12 },    { 6, +1, 9 },
                  { 7.4, +1, 9 }, { 7.4, -1, 6 }, { 2 + 1e-12, +1, 4 }, { 2 - 1e-12, -1, 0 } };
    // The reversed copy must give the same results, so a step has to be chosen by value; moving
    // one index along the list would go the wrong way here.
    auto shuffled = kGainDetents;
    std::reverse (shuffled.begin(), shuffled.end());
    for (const auto& c : cases)
    {
        EXPECT_EQ (wheelSnapStep (kGainDetents, c.from, c.direction), c.expected) << c.from << " " << c.direction;
        EXPECT_EQ (wheelSnapStep (shuffled, c.from, c.direction), c.expected) << c.from << " " << c.direction;
    }
}

TEST (KnobArt, TableRowsAndStyleSelection)
{
    // The base style gives the same art whatever the size flag and variant say. For the top style
    // both matter, and the variant picks the colour of the small knobs.
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleBase, false, 0).fileName, "knob_big_base_526x548_141f.png");
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleBase, true, 2).fileName, "knob_big_base_526x548_141f.png");
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleTop, false, 1).fileName, "knob_big_top_freq_384x434_72f.png");
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleTop, true, 0).fileName, "knob_small_blue_208x220_121f.png");
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleTop, true, 1).fileName, "knob_small_red_208x220_121f.png");
    EXPECT_STREQ (knobArtSpecFor (kKnobStyleTop, true, 2).fileName, "knob_small_yellow_208x220_121f.png");
    // Styles without art still return a usable spec, with a null file name and zero frames, so
    // callers can test for it.
    EXPECT_EQ (knobArtSpecFor (0, false, 0).fileName, nullptr);
    EXPECT_EQ (knobArtSpecFor (1, true, 1).frames, 0);
}

TEST (KnobArt, FrameIndexStaysInsideEveryStripAcrossTheWholeRange)
{
    // The first strip runs from frame 1 to 70, so its ends are not simply 0 and the last index.
    // The others start at 0 and end at frames - 1, such as 140 for the 141-frame base.
    const struct
    {
        int style;
        bool small;
        int variant;
        int atBottom, atTop;
    } strips[] = { { kKnobStyleTop, false, 0, 1, 70 },
                   { kKnobStyleBase, false, 0, 0, 140 },
                   { kKnobStyleTop, true, 0, 0, 120 },
                   { kKnobStyleTop, true, 1, 0, 120 },
                   { kKnobStyleTop, true, 2, 0, 120 } };
    for (const auto& s : strips)
    {
        const auto& art = knobArtSpecFor (s.style, s.small, s.variant);
        SCOPED_TRACE (art.fileName);
        EXPECT_EQ (knobArtFrameIndex (art, 0.0f), s.atBottom);
        EXPECT_EQ (knobArtFrameIndex (art, 1.0f), s.atTop);
        // Starting at -1 lets frame 0 pass the first comparison.
        int previous = -1;
        for (int i = 0; i <= 1000; ++i)
        {
            const int frame = knobArtFrameIndex (art, (float) i / 1000.0f);
            ASSERT_GE (frame, 0);
            ASSERT_LT (frame, art.frames);
            ASSERT_GE (frame, previous); // never turns back
            previous = frame;
        }
        // Out-of-range and non-finite positions are clamped, never read outside the strip.
        for (float p : { -5.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            const int frame = knobArtFrameIndex (art, p);
            EXPECT_GE (frame, 0);
            EXPECT_LT (frame, art.frames);
        }
    }
    // A spec with zero frames must give 0, not a negative last index.
    EXPECT_EQ (knobArtFrameIndex (knobArtSpecFor (0, false, 0), 0.5f), 0);
}

TEST (KnobArt, FallbackFramesRunWithTheGainStripAndAgainstTheFrequencyStrips)
{
    // The flag sets the direction. With 101 frames the last index is 100, so 0.25 gives frame 25
    // going forwards, and the two ends swap when it is false. No frames, or a NaN position, gives
    // 0.
    EXPECT_EQ (fallbackFrameIndex (101, 0.0f, true), 0);
    EXPECT_EQ (fallbackFrameIndex (101, 1.0f, true), 100);
    EXPECT_EQ (fallbackFrameIndex (101, 0.0f, false), 100);
    EXPECT_EQ (fallbackFrameIndex (101, 1.0f, false), 0);
    EXPECT_EQ (fallbackFrameIndex (101, 0.25f, true), 25);
    EXPECT_EQ (fallbackFrameIndex (0, 0.5f, true), 0);
    EXPECT_EQ (fallbackFrameIndex (31, std::numeric_limits<float>::quiet_NaN(), true), 0);
}

TEST (KnobArt, StripOfAnotherSizeIsRefused)
{
    const auto& art = knobArtSpecFor (kKnobStyleTop, true, 0);
    // Frames sit side by side, so the width must be 208 * 121 = 25168 and the height that of one
    // frame. One frame or one row too few is enough to refuse it, as is a null image.
    EXPECT_TRUE (stripMatchesSpec (juce::Image (juce::Image::ARGB, 208 * 121, 220, true), art));
    EXPECT_FALSE (stripMatchesSpec (juce::Image (juce::Image::ARGB, 208 * 120, 220, true), art));
    EXPECT_FALSE (stripMatchesSpec (juce::Image (juce::Image::ARGB, 208 * 121, 219, true), art));
    EXPECT_FALSE (stripMatchesSpec ({}, art));

    // Through the process-wide cache: a wrong-size decode is no strip at all.
    setKnobStripForTests (art.fileName, juce::Image (juce::Image::ARGB, 208 * 2, 220, true));
    EXPECT_EQ (knobStripFor (art, 208, 220, nullptr), nullptr);
    setKnobStripForTests (art.fileName, juce::Image (juce::Image::ARGB, 208 * 121, 220, true));
    EXPECT_NE (knobStripFor (art, 208, 220, nullptr), nullptr);
    // Compares pointers, not pixels: repeated requests must return the same object.
    EXPECT_EQ (knobStripFor (art, 208, 220, nullptr), knobStripFor (art, 208, 220, nullptr)); // decoded once, shared
}

TEST (KnobArt, CapOnlyCopiesKeepOnlyTheSolidBody)
{
    // Two 2x2 frames side by side. Alpha 179 and 180 straddle the cut-off: the first is cleared,
    // the second kept with its alpha unchanged. The red pixel at x = 2 belongs to the second
    // frame, so only the whole-strip copy can show it.
    juce::Image strip (juce::Image::ARGB, 4, 2, true);
    strip.setPixelAt (0, 0, juce::Colours::white.withAlpha ((juce::uint8) 179));
    strip.setPixelAt (1, 0, juce::Colours::white.withAlpha ((juce::uint8) 180));
    strip.setPixelAt (2, 0, juce::Colours::red);
    const auto cap = capOnlyFrame (strip, { 0, 0, 2, 2 });
    EXPECT_EQ (cap.getWidth(), 2);
    EXPECT_EQ (cap.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (cap.getPixelAt (1, 0).getAlpha(), 180);
    const auto whole = capOnlyStrip (strip);
    EXPECT_EQ (whole.getPixelAt (2, 0).getAlpha(), 255);
    EXPECT_EQ (whole.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (LEDMeterSteps, LevelToStepAtTheEndsAndBeyond)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Steps are one dB apart, from 1 around -36 dB to 37 around 0 dB. Thus -35.6 is still step 1
    // and -35.4 is step 2. Anything at or below -36.5 is step 0, as is NaN, and levels above 0 dB
    // stay at 37.
    const struct
    {
        float dB;
        int step;
    } cases[] = { { -36.6f, 0 }, { -36.5f, 0 }, { -36.0f, 1 }, { -36.4f, 1 }, { -35.6f, 1 },
                  { -35.4f, 2 }, { -1.4f, 36 }, { -1.0f, 36 }, { -0.6f, 36 }, { -0.5f, 37 },
                  { -0.4f, 37 }, { 0.0f, 37 },  { 6.0f, 37 },  { 1e30f, 37 }, { inf, 37 },
                  { -inf, 0 },   { nan, 0 },    { -1e30f, 0 }, { -100.0f, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (LEDMeter::levelToStep (c.dB), c.step) << c.dB;
    // Adding 0.01 in float drifts, so the sweep also hits levels that are not exact hundredths.
    for (float dB = -50.0f; dB <= 10.0f; dB += 0.01f)
    {
        const int step = LEDMeter::levelToStep (dB);
        ASSERT_GE (step, 0);
        ASSERT_LT (step, LEDMeter::kSteps);
    }
}

TEST (ValueEditorText, StartTextKeepsOnlyTheNumber)
{
    // A leading sign survives, while text with no number in it gives an empty string.
    EXPECT_EQ (valueEditorStartText ("+6.0 dB"), "+6.0");
    EXPECT_EQ (valueEditorStartText ("-3.5 dB"), "-3.5");
    EXPECT_EQ (valueEditorStartText ("1.5 kHz"), "1.5");
    EXPECT_EQ (valueEditorStartText ("OFF"), "");
}

TEST (ValueEditorText, TypedNumbersAndWhatIsRefused)
{
    // A trailing k multiplies by 1000, and a comma works as the decimal point. The three escaped
    // bytes are the Unicode minus sign; the literal is split after them because a hex escape would
    // otherwise swallow the digits 12. Exponents are refused even when finite, as with 1e3, and so
    // is the twenty-digit number.
    const struct
    {
        const char* text;
        bool valid;
        double value;
    } cases[] = { { "7", true, 7 },
                  { " -3.5 ", true, -3.5 },
                  { "+6.0 dB", true, 6 },
                  { "1.5k", true, 1500 },
                  { "2.5 kHz", true, 2500 },
                  { "50%", true, 50 },
                  { ".5", true, 0.5 },
                  { "3,5", true, 3.5 },
                  { "\xe2\x88\x92"
                    "12",
                    true, -12 },
                  { "nan", false, 0 },
                  { "inf", false, 0 },
                  { "-inf", false, 0 },
                  { "NaN", false, 0 },
                  { "1e400", false, 0 },
                  { "1e3", false, 0 },
                  { "abc", false, 0 },
                  { "12abc34", false, 0 },
                  { "--3", false, 0 },
                  { "1.2.3", false, 0 },
                  { "", false, 0 },
                  { "   ", false, 0 },
                  { "+", false, 0 },
                  { "-", false, 0 },
                  { "99999999999999999999", false, 0 } };
    for (const auto& c : cases)
    {
        const auto parsed = parseTypedNumber (juce::String (juce::CharPointer_UTF8 (c.text)));
        EXPECT_EQ (parsed.has_value(), c.valid) << c.text;
        // Reading an empty optional is undefined, and a mismatch in validity has already been
        // reported above.
        if (parsed.has_value() && c.valid)
        {
            EXPECT_DOUBLE_EQ (*parsed, c.value) << c.text;
        }
    }
}

TEST (ValueEditorText, RangeCheckInEitherOrder)
{
    // Both bounds are inclusive, and swapping them changes nothing, so a control whose range runs
    // downwards can use the same check.
    EXPECT_TRUE (typedNumberInRange (12, -12, 12));
    EXPECT_TRUE (typedNumberInRange (-12, 12, -12));
    EXPECT_FALSE (typedNumberInRange (12.1, -12, 12));
    EXPECT_FALSE (typedNumberInRange (-40, -12, 12));
    EXPECT_TRUE (typedNumberInRange (10, 0, 10));
}
