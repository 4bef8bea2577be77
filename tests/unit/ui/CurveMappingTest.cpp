/*
 * These tests pin down the arithmetic behind the frequency curve view with tables of worked
 * values. PlotLayout turns a view size and a decibel scale into a plot rectangle and converts
 * between pixels and values. Other functions map the mid bands' parameters to the frequencies
 * shown, snap gains, format and parse text, and choose the channel to draw. No component is
 * created: values go in and results are compared, in both directions where a mapping has an
 * inverse, so a change to one direction must be matched in the other.
 */
#include "ui/panels/EQFreqViewMapping.h"
#include "ui/panels/EQFreqViewSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvid;
using namespace korvid::curvemap;

namespace
{
// The view at the design width: plot 50..1130 x 8..(height − 20).
const PlotLayout kDesign = PlotLayout::make (1140, 348, 12);
} // namespace

TEST (CurveMapping, PlotRectangleFollowsTheViewWidthWithinItsClamp)
{
    struct Case
    {
        int width, height;
        float s, plotX, plotY, plotW, plotH, fontH;
    };
    // The factor s is width / 1140, held between 0.72 and 2; the height plays no part. The margins
    // scale with it: plotW is width - 60 s and plotH is height - 28 s, so 600 x 200 gives 600 -
    // 43.2 = 556.8 and 200 - 20.16 = 179.84. The font is 12 s but at least 9, which is why 8.64
    // becomes 9.
    const Case cases[] = {
        { 1140, 348, 1.0f, 50.0f, 8.0f, 1080.0f, 320.0f, 12.0f },
        { 2280, 696, 2.0f, 100.0f, 16.0f, 2160.0f, 640.0f, 24.0f },
        { 600, 200, 0.72f, 36.0f, 5.76f, 556.8f, 179.84f, 9.0f }, // 0.526 clamps to 0.72
        { 3000, 400, 2.0f, 100.0f, 16.0f, 2880.0f, 344.0f, 24.0f },
    };
    for (const auto& c : cases)
    {
        const auto l = PlotLayout::make (c.width, c.height, 12);
        EXPECT_FLOAT_EQ (l.s, c.s) << c.width;
        EXPECT_FLOAT_EQ (l.plotX, c.plotX);
        EXPECT_FLOAT_EQ (l.plotY, c.plotY);
        EXPECT_FLOAT_EQ (l.plotW, c.plotW);
        EXPECT_FLOAT_EQ (l.plotH, c.plotH);
        EXPECT_FLOAT_EQ (l.fontH, c.fontH);
    }
}

TEST (CurveMapping, FrequencyToPixelsAndBack)
{
    // 20 Hz at the left edge, each decade a third of the width, 20 kHz at the right edge.
    const std::pair<float, float> table[] = { { 20.0f, 50.0f },      { 200.0f, 410.0f },      { 2000.0f, 770.0f },
                                              { 20000.0f, 1130.0f }, { 632.455532f, 590.0f }, { 1000.0f, 661.6305f } };
    // x is 50 + 360 log10(hz / 20). 632.46 Hz is the geometric middle of the range and lands at
    // 590, halfway across. The tolerance on the way back is relative, because on a logarithmic
    // axis a fixed error in pixels is a fixed ratio in hertz.
    for (auto [hz, x] : table)
    {
        EXPECT_NEAR (kDesign.xOfFreq (hz), x, 0.05f) << hz;
        EXPECT_NEAR (kDesign.freqOfX (x), hz, hz * 1e-4f) << x;
    }
}

TEST (CurveMapping, DbToPixelsAndBackForEachGridStep)
{
    struct Case
    {
        int scale;
        float db, y;
    };
    // plotH 320: ±18 dB (12), ±9 dB (6), ±4.5 dB (3) span the plot; 0 dB is its centre (y 168).
    const Case cases[] = { { 12, 18.0f, 8.0f },       { 12, 0.0f, 168.0f },
                           { 12, -12.0f, 274.6667f }, { 12, -18.0f, 328.0f },
                           { 6, 9.0f, 8.0f },         { 6, -6.0f, 274.6667f },
                           { 3, 4.5f, 8.0f },         { 3, -1.5f, 221.3333f },
                           { 3, 12.0f, -258.6667f }, // a band at +12 dB sits far above the plot
                           { 5, 18.0f, 8.0f } };     // an odd scale counts as 12
    for (const auto& c : cases)
    {
        // The full range is three times the scale, with 0 dB in the middle. At scale 12 that is 36
        // dB over 320 pixels, so -12 dB lies 106.67 below 168, at 274.67. Neither direction
        // clamps, so values outside the plot still convert back.
        const auto l = PlotLayout::make (1140, 348, c.scale);
        EXPECT_NEAR (l.yOfDb (c.db), c.y, 1e-3f) << c.scale << " " << c.db;
        EXPECT_NEAR (l.dbOfY (c.y), c.db, 1e-4f) << c.scale << " " << c.y;
    }
    // One plot height of drag is the full range: 9 dB at scale 3.
    const auto l3 = PlotLayout::make (1140, 348, 3);
    EXPECT_FLOAT_EQ (l3.fullRangeDb, 9.0f);
}

TEST (CurveMapping, CurveFrequenciesAreLogSpacedFrom20HzTo20kHz)
{
    // The ratio test below reads index 300, so kNumCurvePoints has to stay above 300.
    float f[kNumCurvePoints];
    fillCurveFrequencies (f, kNumCurvePoints);
    EXPECT_FLOAT_EQ (f[0], 20.0f);
    EXPECT_NEAR (f[kNumCurvePoints - 1], 20000.0f, 0.01f);
    // Logarithmic spacing means a constant ratio between neighbours, so a pair at the start and a
    // pair far along must agree.
    EXPECT_NEAR (f[1] / f[0], f[300] / f[299], 1e-5f);
}

TEST (CurveMapping, StyleARemapsTheMidBandsByLogPosition)
{
    struct Case
    {
        int band, style;
        float param, shown;
    };
    // Style 1 remaps LMF and style 2 remaps HMF; the other pairs pass through unchanged. Between
    // steps the mapping is linear in the logarithm: 164.3168 is the geometric mean of 150 and 180,
    // and 489.8979 that of 400 and 600. Parameters beyond the end steps stay at 200 or 5000.
    const Case cases[] = {
        { lmf, 1, 180.0f, 600.0f },   { lmf, 1, 75.0f, 200.0f },
        { lmf, 1, 1000.0f, 5000.0f }, { lmf, 1, 60.0f, 200.0f },
        { lmf, 1, 2000.0f, 5000.0f }, { lmf, 1, 164.3168f, 489.8979f }, // mid-way 150..180
        { hmf, 2, 3000.0f, 600.0f },  { hmf, 2, 12500.0f, 5000.0f },
        { lmf, 2, 180.0f, 180.0f }, // Style BA: LMF as is
        { hmf, 1, 3000.0f, 3000.0f }, { lf, 1, 50.0f, 50.0f },
        { hf, 2, 7000.0f, 7000.0f },  { lmf, 0, 180.0f, 180.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (shownFreqForParam (c.band, c.param, c.style), c.shown, c.shown * 1e-4f)
            << c.band << " " << c.style << " " << c.param;
}

TEST (CurveMapping, ShownFrequencyBackToTheParameter)
{
    struct Case
    {
        int band, style;
        bool stepped;
        float shown, param;
    };
    // Stepped mode picks the nearest step by ratio, not by difference. 45 is equally far from 40
    // and 50 in hertz, but 50 / 45 = 1.11 is smaller than 45 / 40 = 1.125, so 50 wins. Without
    // steps, the result is the exact inverse of shownFreqForParam.
    const Case cases[] = {
        { lf, 0, true, 45.0f, 50.0f }, // ln-nearest of 40 / 50
        { lf, 0, false, 45.0f, 45.0f },          { hf, 0, true, 11000.0f, 10000.0f },
        { lmf, 1, true, 650.0f, 180.0f }, // nearest A step 600 → LMF step of the same index
        { lmf, 1, true, 5000.0f, 1000.0f },      { lmf, 1, false, 600.0f, 180.0f }, // inverse mapping
        { lmf, 1, false, 489.8979f, 164.3168f }, { hmf, 2, true, 1600.0f, 8000.0f },
        { hmf, 0, true, 2000.0f, 1500.0f },      { hmf, 0, false, 2000.0f, 2000.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (paramFreqForShown (c.band, c.shown, c.style, c.stepped), c.param, c.param * 1e-4f)
            << c.band << " " << c.style << " " << c.stepped << " " << c.shown;
}

TEST (CurveMapping, GainSnapsToTheNearestDetentTiesDown)
{
    // 5 lies midway between 4 and 6 and goes to 4. Down means the lower value, not towards zero:
    // -3 goes to -4. The detents are not evenly spaced, as 10.6 goes up to 12.
    const std::pair<float, float> table[] = { { 5.0f, 4.0f },   { 5.1f, 6.0f }, { -3.0f, -4.0f },
                                              { 10.6f, 12.0f }, { 0.9f, 0.0f }, { -12.0f, -12.0f } };
    for (auto [db, detent] : table)
        EXPECT_FLOAT_EQ (nearestGainDetent (db), detent) << db;
}

TEST (CurveMapping, Texts)
{
    EXPECT_EQ (popupFreqText (1500.0f), "1.500 kHz");
    EXPECT_EQ (popupFreqText (179.5f), "180 Hz");
    // The unit is chosen after rounding. 999.7 rounds to 1000 and so switches to kHz, where
    // choosing first would give "1000 Hz".
    EXPECT_EQ (popupFreqText (999.7f), "1.000 kHz");
    EXPECT_EQ (popupFreqText (47.6f), "48 Hz");
    EXPECT_EQ (popupQText (0.55f), "0.55");
    EXPECT_EQ (popupGainText (2.0f), "+2.00 dB");
    EXPECT_EQ (popupGainText (-4.5f), "-4.50 dB");
    // A value that rounds to zero loses its minus sign, so "-0.00 dB" does not appear.
    EXPECT_EQ (popupGainText (-0.001f), "+0.00 dB");
    EXPECT_EQ (gridDbLabel (6.0f), "+6dB");
    EXPECT_EQ (gridDbLabel (-1.5f), "-1.5dB");
    EXPECT_EQ (gridDbLabel (3.0f), "+3dB");
    EXPECT_EQ (gridDbLabel (0.0f), "0dB");
    EXPECT_EQ (gridFreqLabel (50), "50");
    EXPECT_EQ (gridFreqLabel (1000), "1k");
    EXPECT_EQ (gridFreqLabel (20000), "20k");
    // The editor starts with a bare number, without unit or trailing zeros, because the user edits
    // this text.
    EXPECT_EQ (editorStartText (1500.0), "1500");
    EXPECT_EQ (editorStartText (0.55), "0.55");
    EXPECT_EQ (editorStartText (-4.5), "-4.5");
    EXPECT_EQ (editorStartText (-0.00001), "0");
}

TEST (CurveMapping, TypedFrequenciesAreNumbersInRangeOrRefused)
{
    struct Case
    {
        const char* text;
        double lo, hi;
        double expected; // NaN: refused
    };
    // NaN marks a refusal in the table. It compares unequal even to itself, so the loop has to ask
    // isnan instead of comparing.
    const double refused = std::nan ("");
    // A bare number is taken as hertz if that lies in the range, otherwise as kilohertz if that
    // does. In 800 to 12500, "1.5" gives 1500; in 75 to 1000 neither 1.5 nor 1500 fits, so it is
    // refused. "1e400" is too large for a double and is refused as well. Nothing is clamped to the
    // range.
    const Case cases[] = {
        { "2k", 800, 12500, 2000 },     { "2K", 30, 400, refused }, // 2000 lies outside LF
        { "1.5", 800, 12500, 1500 },    { "1500", 800, 12500, 1500 },  { "1.5", 75, 1000, refused },
        { "2.5", 2500, 20000, 2500 },   { "180 Hz", 75, 1000, 180 },   { "nan", 75, 1000, refused },
        { "inf", 75, 1000, refused },   { "", 75, 1000, refused },     { "abc", 75, 1000, refused },
        { "1e400", 75, 1000, refused }, { "-100", 75, 1000, refused }, { "600", 200, 5000, 600 },
    };
    for (const auto& c : cases)
    {
        const auto v = typedFrequency (c.text, c.lo, c.hi);
        if (std::isnan (c.expected))
            EXPECT_FALSE (v.has_value()) << c.text;
        else
        {
            // Fatal on purpose, since the next line dereferences the optional.
            ASSERT_TRUE (v.has_value()) << c.text;
            EXPECT_DOUBLE_EQ (*v, c.expected) << c.text;
        }
    }
}

TEST (CurveMapping, ChannelViewsAndTheirFeeds)
{
    using namespace spectrum;
    struct Case
    {
        bool mono, ms, linked;
        int cycle;
        bool second;
        const char* label;
        int feed;
    };
    // Mono overrides the other inputs. When linked, cycle 0 shows the average, 1 the first channel
    // and 2 the second, and a value such as 7 counts as 0. When unlinked, cycle 1 shows the
    // average, while 0 and 2 show the channel that second selects. Mid/side changes only the
    // letters of the label.
    const Case cases[] = {
        { true, false, true, 2, false, "Mono", feedFirst },   { true, true, false, 1, true, "Mono", feedFirst },
        { false, false, true, 0, false, "L+R", feedAverage }, { false, true, true, 0, false, "M+S", feedAverage },
        { false, false, true, 1, false, "L", feedFirst },     { false, true, true, 2, false, "S", feedSecond },
        { false, false, false, 1, true, "L+R", feedAverage }, { false, false, false, 0, false, "L", feedFirst },
        { false, true, false, 2, true, "S", feedSecond },     { false, false, true, 7, false, "L+R", feedAverage },
    };
    for (const auto& c : cases)
    {
        const auto v = channelView (c.mono, c.ms, c.linked, c.cycle, c.second);
        // The labels are C strings, so their characters must be compared; a plain equality would
        // compare addresses.
        EXPECT_STREQ (v.label, c.label);
        EXPECT_EQ (v.feed, c.feed) << c.label;
    }
    // When linked, both channels are edited together and the last argument has no effect. When
    // unlinked, 0 names the first channel and 1 the second.
    EXPECT_STREQ (editChannelLabel (false, true, true, 1), "M&S");
    EXPECT_STREQ (editChannelLabel (false, false, false, 1), "R");
    EXPECT_STREQ (editChannelLabel (false, true, false, 0), "M");
    EXPECT_STREQ (editChannelLabel (true, true, false, 1), "Mono");

    // The last argument reverses the direction: from 0 the step goes on to 1, or back round to 2.
    EXPECT_EQ (nextViewCycle (0, true, false), 1);
    EXPECT_EQ (nextViewCycle (2, true, false), 0);
    EXPECT_EQ (nextViewCycle (0, true, true), 2);
    EXPECT_EQ (nextViewCycle (2, false, false), 1); // unlinked: the edited channel ↔ L+R
    EXPECT_EQ (nextViewCycle (1, false, false), 0);
}
