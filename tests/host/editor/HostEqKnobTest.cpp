#include "../EqAutomation.h"

#include <cstdio>

namespace
{
using namespace eqautomation;
} // namespace

// With the editor open a write from the host's UI thread reaches the plug-in on its message
// thread, as a turn of the plug-in's own knob does. A step of each kind the equaliser takes
// (gain, stepped frequency, shape, EQ In, Style) made by automation sounds exactly as the same
// step made that way just before its block: the same coefficients from the same sample on, so
// the click analysis of bypass and polarity (the largest step between two samples) finds no
// larger burst than the knob move makes.
TEST (HostEqKnob, AnAutomatedStepClicksNoMoreThanTheSameKnobMove)
{
    auto steps = automatedSteps();
    steps.push_back ({ "eqIn",
                       { { "Clipper Mode", "OFF" }, { "LF Freq", "100" }, { "LF Gain", "12" }, { "EQ In", "Off" } },
                       100.0,
                       { { kPointBlock, { "EQ In", "On" } } } });
    steps.push_back ({ "style",
                       { { "Clipper Mode", "OFF" }, { "LMF Freq", "180" }, { "LMF Gain", "12" } },
                       180.0,
                       { { kPointBlock, { "Style", "Style A" } } } });
    for (auto s : steps)
    {
        SCOPED_TRACE (s.label);
        s.blocks = kPointBlock + 10;
        const auto unchanged = play (s, Pace::offline, Road::none, true);
        const auto automated = play (s, Pace::offline, Road::withTheBlock, true);
        const auto knob = play (s, Pace::offline, Road::fromTheUiThreadBefore, true);
        ASSERT_EQ (automated.size(), knob.size());
        const int end = kPointBlockStart + (int) (0.05 * kRate);
        const double automatedStep = largestStep (automated, kPointBlockStart, end);
        const double knobStep = largestStep (knob, kPointBlockStart, end);
        const int knobFrom = firstDifference (unchanged, knob), differ = firstDifference (knob, automated);
        std::printf ("%s: the knob move plays from sample %d (its block starts at %d); largest step in the 50 ms "
                     "from the block %.5f automated, %.5f as a knob move; renders %s\n",
                     s.label, knobFrom, kPointBlockStart, automatedStep, knobStep,
                     differ < 0 ? "identical" : ("differ from sample " + std::to_string (differ)).c_str());
        EXPECT_GE (knobFrom, kPointBlockStart) << "the knob move lands in its block";
        EXPECT_LT (knobFrom, kPointBlockStart + kBlock) << "the knob move lands in its block";
        EXPECT_LE (automatedStep, knobStep);
        EXPECT_EQ (differ, -1);
    }
}
