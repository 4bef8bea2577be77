#include "EqAutomation.h"

#include <cstdio>

// Equaliser automation through the bundle: each change plays from the first sample of the block
// that carries its point, on every run, offline and in real time.
namespace
{
using namespace eqautomation;

struct StepCase
{
    Scenario scenario;
    Pace pace;
};

void PrintTo (const StepCase& c, std::ostream* os)
{
    *os << c.scenario.label << (c.pace == Pace::offline ? ", offline" : ", in real time");
}

class AutomatedEq : public ::testing::TestWithParam<StepCase>
{};

std::vector<StepCase> stepCases()
{
    std::vector<StepCase> cases;
    for (const auto& s : automatedSteps())
        for (const auto pace : { Pace::offline, Pace::realTime })
            cases.push_back ({ s, pace });
    return cases;
}
} // namespace

// Ten renders each: the change starts in the block that carries the point (from its first sample
// on, as the host applies it; a sine that crosses zero there shows it from the second), and the
// renders are bit-identical, offline and in real time. It used to land whenever the plug-in's
// message thread got to it: a block late in real time, up to half a second late offline (or
// later), somewhere else each run.
TEST_P (AutomatedEq, StartsInTheBlockThatCarriesThePoint)
{
    const auto& c = GetParam();
    const auto unchanged = play (c.scenario, Pace::offline, Road::none);
    ASSERT_EQ (unchanged.size(), (size_t) (c.scenario.blocks * kBlock));
    std::vector<float> first;
    int identical = 0;
    constexpr int renders = 10;
    for (int run = 0; run < renders; ++run)
    {
        const auto out = play (c.scenario, c.pace, Road::withTheBlock);
        ASSERT_EQ (out.size(), unchanged.size());
        const int start = firstDifference (unchanged, out);
        const int sixDb = sixDbAbove (out, kPointBlockStart);
        std::printf ("%s, %s, run %d: starts at sample %d (%s), level +6 dB at %s (point 1.0000 s, its block %s "
                     "to %s)\n",
                     c.scenario.label, c.pace == Pace::offline ? "offline" : "real time", run, start,
                     timeOf (start).c_str(), timeOf (sixDb).c_str(), timeOf (kPointBlockStart).c_str(),
                     timeOf (kPointBlockStart + kBlock).c_str());
        EXPECT_GE (start, kPointBlockStart) << "run " << run;
        EXPECT_LT (start, kPointBlockStart + kBlock) << "run " << run;
        if (run == 0)
            first = out;
        identical += out == first ? 1 : 0;
    }
    std::printf ("%s, %s: %d of %d renders bit-identical to the first\n", c.scenario.label,
                 c.pace == Pace::offline ? "offline" : "real time", identical, renders);
    EXPECT_EQ (identical, renders);
}

INSTANTIATE_TEST_SUITE_P (Host, AutomatedEq, ::testing::ValuesIn (stepCases()), [] (const auto& info) {
    return std::string (info.param.scenario.label) + (info.param.pace == Pace::offline ? "Offline" : "RealTime");
});

namespace
{
// Slot B differs from slot A only in the equaliser (LF Gain -12 dB, HF Gain +6 dB). The host plays
// one slot and automates the other at 1.00 s. Each render holds one switch: the slot code tells
// the host the switched values afterwards, and a second switch that met that telling could run a
// block late or find a told value handed back, which is the slot code's matter, not the
// equaliser's.
Scenario eqOnlySlotSwitch (bool toB)
{
    return { toB ? "toB" : "toA",
             { { "Clipper Mode", "OFF" },
               { "Preset A/B", "On" },
               { "LF Gain", "-12" },
               { "HF Gain", "6" },
               { "Preset A/B", toB ? "Off" : "On" } },
             kRate / kBlock, // one period a block: every block of a steady output has the same level
             { { kPointBlock, { "Preset A/B", toB ? "On" : "Off" } } },
             kPointBlock + 20 };
}

double blockLevelDb (const std::vector<float>& y, int b)
{
    return 20.0 * std::log10 (rmsOf (y, b * kBlock, (b + 1) * kBlock) + 1.0e-20);
}
} // namespace

// An automated switch between slots that differ only in the equaliser, either way: the switch's
// crossfade starts in the block of the slot write, the new slot's equaliser is heard as soon as
// the fade is over (20 ms out, 20 ms in: from the fifth block on), and renders are identical,
// offline and in real time. The equaliser used to follow from the message thread, blocks later.
TEST (AutomatedEqSteps, ASwitchBetweenSlotsThatDifferInTheEqualiserLandsOnItsBlock)
{
    for (const bool toB : { true, false })
        for (const auto pace : { Pace::offline, Pace::realTime })
        {
            const auto s = eqOnlySlotSwitch (toB);
            const char* paceName = pace == Pace::offline ? "offline" : "real time";
            SCOPED_TRACE (std::string (s.label) + ", " + paceName);
            std::vector<float> first;
            for (int run = 0; run < 3; ++run)
            {
                const auto out = play (s, pace, Road::withTheBlock);
                ASSERT_EQ (out.size(), (size_t) (s.blocks * kBlock));
                const double before = blockLevelDb (out, kPointBlock - 1), after = blockLevelDb (out, s.blocks - 1);
                int moves = -1, settledFrom = s.blocks;
                for (int b = kPointBlock - 10; b < s.blocks && moves < 0; ++b)
                    if (std::abs (blockLevelDb (out, b) - before) > 0.5)
                        moves = b;
                while (settledFrom > kPointBlock && std::abs (blockLevelDb (out, settledFrom - 1) - after) < 0.05)
                    --settledFrom;
                std::printf ("%s, %s, run %d: written with block %d, moves at block %d, at the new slot's level "
                             "(%+.2f dB) from block %d\n",
                             s.label, paceName, run, kPointBlock, moves, after - before, settledFrom);
                EXPECT_EQ (moves, kPointBlock);
                EXPECT_LE (settledFrom, kPointBlock + 5);
                EXPECT_GT (std::abs (after - before), 6.0);
                if (run == 0)
                    first = out;
                EXPECT_EQ (firstDifference (first, out), -1) << "run " << run;
            }
        }
}
