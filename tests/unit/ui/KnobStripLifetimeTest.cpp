#include "ui/toolkit/KnobComponentArt.h"
#include "ui/toolkit/KnobStripStore.h"

#include "../../MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace korvid;

// A host may end the process while a first editor's strips are still being decoded (planning
// their bands, decoding them): the jobs are stopped before the store they report to goes.
TEST (KnobStripLifetimeDeathTest, ProcessEndsCleanlyWhileStripsDecode)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const int us : { 0, 200, 500, 1000, 2000, 5000, 10000 })
        EXPECT_EXIT (
            {
                knobStripFor (knobArtSpecFor (kKnobStyleBase, false, 0), 60, 63, nullptr);
                knobStripFor (knobArtSpecFor (kKnobStyleTop, false, 0), 60, 68, nullptr);
                for (int variant = 0; variant < 3; ++variant)
                    knobStripFor (knobArtSpecFor (kKnobStyleTop, true, variant), 30, 32, nullptr);
                std::this_thread::sleep_for (std::chrono::microseconds (us));
                std::exit (0);
            },
            ::testing::ExitedWithCode (0), "")
            << "exit " << us << " us after the decodes started";
}

// In a plug-in, JUCE's message manager ends with the process's last instance and a new one
// comes with the next instance. Here it ends at different points of a decode under way
// (planning its bands, decoding them, handing the strip over), stays gone long enough for a
// decode that ran on to finish, and comes back; afterwards the strip still arrives.
TEST (KnobStripLifetime, DecodesCutOffByTheEndOfTheMessageLoopArriveUnderTheNextOne)
{
    const auto& art = knobArtSpecFor (kKnobStyleTop, true, 0);
    clearKnobStripsForTests();
    for (const int msBeforeTheEnd : { 0, 0, 1, 2, 5, 10, 20, 40 })
    {
        EXPECT_EQ (knobStripFor (art, 26, 28, nullptr), nullptr);
        std::this_thread::sleep_for (std::chrono::milliseconds (msBeforeTheEnd));
        juce::shutdownJuce_GUI();
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        juce::initialiseJuce_GUI();
    }
    EXPECT_TRUE (test::pumpUntil ([&] { return knobStripFor (art, 26, 28, nullptr) != nullptr; }, 20000));
    EXPECT_TRUE (knobArtSettled());
    clearKnobStripsForTests();
}
