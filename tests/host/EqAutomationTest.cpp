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
// Slot B differs from slot A only in the equaliser (LF Gain -12 dB, HF Gain +6 dB); the host
// switches to B at 1.00 s and back to A 40 blocks later.
constexpr int kBackToA = kPointBlock + 40;

Scenario eqOnlySlotSwitch()
{
    return { "eqOnlySlots",
             { { "Clipper Mode", "OFF" },
               { "Preset A/B", "On" },
               { "LF Gain", "-12" },
               { "HF Gain", "6" },
               { "Preset A/B", "Off" } },
             kRate / kBlock, // one period a block: every block of a steady output has the same level
             { { kPointBlock, { "Preset A/B", "On" } }, { kBackToA, { "Preset A/B", "Off" } } },
             kBackToA + 20 };
}

double blockLevelDb (const std::vector<float>& y, int b)
{
    return 20.0 * std::log10 (rmsOf (y, b * kBlock, (b + 1) * kBlock) + 1.0e-20);
}
} // namespace

// An automated switch between slots that differ only in the equaliser: the switch's crossfade
// starts in the block of each slot write, the equaliser of the new slot is heard as soon as the
// fade is over (20 ms out, 20 ms in: from the fifth block on), and renders are identical, offline
// and in real time. The equaliser used to follow from the message thread, blocks later.
TEST (AutomatedEqSteps, ASwitchBetweenSlotsThatDifferInTheEqualiserLandsOnItsBlock)
{
    const auto s = eqOnlySlotSwitch();
    for (const auto pace : { Pace::offline, Pace::realTime })
    {
        SCOPED_TRACE (pace == Pace::offline ? "offline" : "in real time");
        std::vector<float> first;
        for (int run = 0; run < 3; ++run)
        {
            const auto out = play (s, pace, Road::withTheBlock);
            ASSERT_EQ (out.size(), (size_t) (s.blocks * kBlock));
            const double levelA = blockLevelDb (out, kPointBlock - 1), levelB = blockLevelDb (out, kBackToA - 1);
            const auto firstMove = [&] (int from, double before) {
                for (int b = from - 5; b < s.blocks; ++b)
                    if (std::abs (blockLevelDb (out, b) - before) > 0.5)
                        return b;
                return -1;
            };
            const auto settledFrom = [&] (int from, int to, double level) {
                int b = to;
                while (b > from && std::abs (blockLevelDb (out, b - 1) - level) < 0.05)
                    --b;
                return b;
            };
            const int toB = firstMove (kPointBlock, levelA), toA = firstMove (kBackToA, levelB);
            const int settledOnB = settledFrom (kPointBlock, kBackToA, levelB);
            const int settledOnA = settledFrom (kBackToA, s.blocks, blockLevelDb (out, s.blocks - 1));
            std::printf ("%s, run %d: to B (written with block %d) moves at block %d, at B's level (%+.2f dB) from "
                         "block %d; back to A (block %d) moves at %d, at A's level from %d\n",
                         pace == Pace::offline ? "offline" : "real time", run, kPointBlock, toB, levelB - levelA,
                         settledOnB, kBackToA, toA, settledOnA);
            EXPECT_EQ (toB, kPointBlock);
            EXPECT_EQ (toA, kBackToA);
            EXPECT_LE (settledOnB, kPointBlock + 5);
            EXPECT_LE (settledOnA, kBackToA + 5);
            EXPECT_NEAR (blockLevelDb (out, s.blocks - 1), levelA, 0.01);
            EXPECT_LT (levelB - levelA, -6.0);
            if (run == 0)
                first = out;
            EXPECT_EQ (firstDifference (first, out), -1) << "run " << run;
        }
    }
}
