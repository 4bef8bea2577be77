#include "ui/editor/EditorLayout.h"
#include "ui/editor/SizeConstraints.h"

#include <gtest/gtest.h>

using korvid::EditorLayout;
using R = juce::Rectangle<int>;

namespace
{
struct LayoutCase
{
    int width, height;
    bool curve, knobs;
    // y and height of: top bar, trim row, MicLinePanel, EQPanel, knobs button, curve button, curve view, bottom bar
    int rows[8][2];
    bool knobsButton, curveButton, curveView;
};

// Design geometry at 75 %, 100 % and 200 % of the design width; each value rounded on its own
// (roundToInt rounds halves to even: 220.5 → 220, 466.5 → 466).
const LayoutCase kCases[] = {
    { 1140,
      686,
      false,
      true,
      { { 0, 40 }, { 72, 80 }, { 168, 112 }, { 296, 294 }, { 0, 0 }, { 622, 24 }, { 0, 0 }, { 646, 40 } },
      false,
      true,
      false },
    { 1140,
      1044,
      true,
      true,
      { { 0, 40 }, { 72, 80 }, { 168, 112 }, { 328, 294 }, { 292, 24 }, { 654, 24 }, { 678, 326 }, { 1004, 40 } },
      true,
      true,
      true },
    { 1140,
      794,
      true,
      false,
      { { 0, 40 }, { 72, 80 }, { 168, 168 }, { 280, 56 }, { 368, 24 }, { 0, 0 }, { 392, 362 }, { 754, 40 } },
      true,
      false,
      true },
    { 855,
      514,
      false,
      true,
      { { 0, 30 }, { 54, 60 }, { 126, 84 }, { 222, 220 }, { 0, 0 }, { 466, 18 }, { 0, 0 }, { 484, 30 } },
      false,
      true,
      false },
    { 855,
      783,
      true,
      true,
      { { 0, 30 }, { 54, 60 }, { 126, 84 }, { 246, 220 }, { 219, 18 }, { 490, 18 }, { 508, 245 }, { 753, 30 } },
      true,
      true,
      true },
    { 855,
      596,
      true,
      false,
      { { 0, 30 }, { 54, 60 }, { 126, 126 }, { 210, 42 }, { 276, 18 }, { 0, 0 }, { 294, 272 }, { 566, 30 } },
      true,
      false,
      true },
    { 2280,
      1372,
      false,
      true,
      { { 0, 80 }, { 144, 160 }, { 336, 224 }, { 592, 588 }, { 0, 0 }, { 1244, 48 }, { 0, 0 }, { 1292, 80 } },
      false,
      true,
      false },
    { 2280,
      2088,
      true,
      true,
      { { 0, 80 }, { 144, 160 }, { 336, 224 }, { 656, 588 }, { 584, 48 }, { 1308, 48 }, { 1356, 652 }, { 2008, 80 } },
      true,
      true,
      true },
    { 2280,
      1588,
      true,
      false,
      { { 0, 80 }, { 144, 160 }, { 336, 336 }, { 560, 112 }, { 736, 48 }, { 0, 0 }, { 784, 724 }, { 1508, 80 } },
      true,
      false,
      true },
};
} // namespace

TEST (EditorLayout, GeometryTableAtThreeWidthsAndThreeLayouts)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.curve ? " curve" : "")
                      + (c.knobs ? " knobs" : ""));
        EXPECT_EQ (EditorLayout::sizeForPercent (juce::roundToInt (c.width * 100.0 / 1140.0), c.curve, c.knobs),
                   juce::Point<int> (c.width, c.height));
        const auto l = EditorLayout::compute (c.width, c.height, c.curve, c.knobs);
        const R got[] = { l.topBar,        l.trimMeterRow,  l.micLinePanel, l.eqPanel,
                          l.eqKnobsButton, l.eqCurveButton, l.eqFreqView,   l.bottomBar };
        const bool visible[] = { true, true, true, true, c.knobsButton, c.curveButton, c.curveView, true };
        for (int i = 0; i < 8; ++i)
        {
            if (! visible[i])
                continue;
            EXPECT_EQ (got[i], R (0, c.rows[i][0], c.width, c.rows[i][1])) << "row " << i;
        }
        EXPECT_EQ (l.eqKnobsButtonVisible, c.knobsButton);
        EXPECT_EQ (l.eqCurveButtonVisible, c.curveButton);
        EXPECT_EQ (l.eqFreqViewVisible, c.curveView);
        EXPECT_EQ (l.resizeCorner, R (c.width - 16, c.height - 16, 16, 16));
    }
}

TEST (EditorLayout, WindowSizesAndDegenerateSizes)
{
    // The Window Size choices, collapsed: 857.5 rounds to the even 858.
    const std::pair<int, juce::Point<int>> sizes[] = { { 75, { 855, 514 } },   { 90, { 1026, 617 } },
                                                       { 100, { 1140, 686 } }, { 110, { 1254, 755 } },
                                                       { 125, { 1425, 858 } }, { 150, { 1710, 1029 } } };
    for (const auto& [percent, size] : sizes)
        EXPECT_EQ (EditorLayout::sizeForPercent (percent, false, true), size) << percent;
    EXPECT_EQ (EditorLayout::percentForWidth (1710), 150);

    // The curve view never shrinks below 120 design pixels, even in a window that is too short.
    const auto squeezed = EditorLayout::compute (1140, 600, true, true);
    EXPECT_EQ (squeezed.eqFreqView.getHeight(), 120);
    // Nothing divides by a zero or negative size.
    const auto empty = EditorLayout::compute (0, -5, true, false);
    EXPECT_EQ (empty.topBar.getWidth(), 0);
    EXPECT_GE (empty.eqFreqView.getHeight(), 0);
}

namespace
{
R constrain (korvid::ProportionalMinHeightConstrainer& c, R previous, R wanted, bool top, bool left, bool bottom,
             bool right)
{
    c.checkBounds (wanted, previous, R (0, 0, 5000, 5000), top, left, bottom, right);
    return wanted;
}
} // namespace

TEST (SizeConstraints, RulesPerLayout)
{
    korvid::ProportionalMinHeightConstrainer c;
    c.configure (true, true);
    EXPECT_EQ (c.getMinimumWidth(), 855);
    EXPECT_EQ (c.getMinimumHeight(), 628); // 838 × 0.75 = 628.5 rounds to the even 628
    EXPECT_EQ (c.getMaximumHeight(), 2088);
    c.configure (true, false);
    EXPECT_EQ (c.getMinimumHeight(), 414);
    c.configure (false, true);
    EXPECT_EQ (c.getMinimumHeight(), 514);
    EXPECT_EQ (c.getMaximumWidth(), 2280);
    EXPECT_EQ (c.getMaximumHeight(), 1372);
    EXPECT_DOUBLE_EQ (c.getFixedAspectRatio(), 0.0);
}

TEST (SizeConstraints, ProportionalAndMinimumHeightResizing)
{
    korvid::ProportionalMinHeightConstrainer c;
    const R expanded (0, 0, 1140, 1044);
    c.configure (true, true);
    // Only the right edge, too far for the height: the width gives way (1044 × 1140 / 838).
    EXPECT_EQ (constrain (c, expanded, R (0, 0, 1500, 1044), false, false, false, true), R (0, 0, 1420, 1044));
    // Only the bottom edge, upwards past the limit: the height stays at the minimum.
    EXPECT_EQ (constrain (c, expanded, R (0, 0, 1140, 700), false, false, true, false), R (0, 0, 1140, 838));
    // Taller than the minimum is allowed.
    EXPECT_EQ (constrain (c, expanded, R (0, 0, 1140, 1200), false, false, true, false), R (0, 0, 1140, 1200));
    // Dragging the top edge moves the top, not the bottom.
    EXPECT_EQ (constrain (c, expanded, R (0, 300, 1140, 744), true, false, false, false), R (0, 206, 1140, 838));

    const R collapsed (0, 0, 1140, 686);
    c.configure (false, true);
    // A corner drag that is mostly horizontal sets the width; mostly vertical sets the height.
    EXPECT_EQ (constrain (c, collapsed, R (0, 0, 1340, 700), false, false, true, true), R (0, 0, 1340, 806));
    EXPECT_EQ (constrain (c, collapsed, R (0, 0, 1150, 800), false, false, true, true), R (0, 0, 1329, 800));
    // Dragging the left edge keeps the right edge in place.
    EXPECT_EQ (constrain (c, collapsed, R (-200, 0, 1340, 686), false, true, false, false), R (-200, 0, 1340, 806));
    EXPECT_EQ (constrain (c, collapsed, R (0, 0, 1140, 900), false, false, true, false).getWidth(), 1496);
}

namespace
{
const juce::Rectangle<int> kUserAreas[] = {
    { 0, 0, 1920, 1080 }, { 0, 0, 2560, 1440 }, { 0, 0, 3840, 2160 }, { 0, 0, 1280, 720 }, { 0, 0, 800, 600 }
};
const bool kLayouts[][2] = { { false, true }, { true, true }, { true, false } }; // curve, knobs
} // namespace

TEST (EditorLayout, TheSizeAskedForFitsTheDisplayWithTheLayoutsProportions)
{
    for (const auto& area : kUserAreas)
        for (const auto& layout : kLayouts)
            for (const int percent : { 75, 100, 150, 200 })
            {
                const bool curve = layout[0], knobs = layout[1];
                SCOPED_TRACE (area.toString() + " at " + juce::String (percent) + (curve ? " curve" : "")
                              + (knobs ? " knobs" : ""));
                const auto wanted = EditorLayout::sizeForPercent (percent, curve, knobs);
                const auto minimum = EditorLayout::sizeForPercent (75, curve, knobs);
                const auto got = EditorLayout::sizeWithinArea (wanted, area, curve, knobs);
                const auto fits = [&] (juce::Point<int> s) {
                    return s.x <= area.getWidth() && s.y <= area.getHeight();
                };
                const float designH = (float) EditorLayout::designHeight (curve, knobs);
                const auto heightAt = [&] (int w) { return (float) w * designH / 1140.0f; };

                if (fits (wanted))
                {
                    EXPECT_EQ (got, wanted);
                    continue;
                }
                EXPECT_TRUE (fits (got) || got == minimum);
                EXPECT_GE (got.x, minimum.x);
                EXPECT_LE (got.x, wanted.x);
                EXPECT_NEAR ((float) got.y, heightAt (got.x), 1.0f);
                // The largest that fits: one pixel wider no longer does.
                if (got != minimum)
                {
                    EXPECT_FALSE (fits ({ got.x + 1, juce::roundToInt (heightAt (got.x + 1)) }));
                }
            }
}

TEST (EditorLayout, SizesWithinSmallDisplays)
{
    const auto within = [] (int percent, bool curve, bool knobs, int areaW, int areaH) {
        return EditorLayout::sizeWithinArea (EditorLayout::sizeForPercent (percent, curve, knobs),
                                             { 0, 0, areaW, areaH }, curve, knobs);
    };
    using P = juce::Point<int>;
    EXPECT_EQ (within (200, true, true, 1920, 1080), P (1179, 1080)); // the reported 2280 x 2088
    EXPECT_EQ (within (200, true, false, 1920, 1080), P (1551, 1080));
    EXPECT_EQ (within (200, false, true, 1920, 1080), P (1795, 1080));
    EXPECT_EQ (within (200, false, true, 1280, 720), P (1197, 720));
    // Smaller than the 75 % size: the window keeps it and the host's window clips it.
    EXPECT_EQ (within (100, true, true, 1280, 720), P (855, 783));
    EXPECT_EQ (within (100, false, true, 800, 600), P (855, 514));
    // Off-origin areas (a second display, a panel at the top) count by their size only.
    EXPECT_EQ (within (200, true, true, 1920, 1080),
               EditorLayout::sizeWithinArea ({ 2280, 2088 }, { 1920, 40, 1920, 1080 }, true, true));
    // No display known: nothing to limit to.
    EXPECT_EQ (EditorLayout::sizeWithinArea ({ 2280, 2088 }, {}, true, true), P (2280, 2088));
}
