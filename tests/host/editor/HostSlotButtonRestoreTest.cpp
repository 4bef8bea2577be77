#include "../HostComponent.h"
#include "../HostEdits.h"
#include "../PluginHost.h"
#include "../SlotWrites.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include "XPointerEvents.h"

namespace
{
// The top bar's A/B switch in a window at 100 %: the "B" half.
const juce::Point<int> kSlotB { 500, 20 };
} // namespace

// With the editor open, the user clicks "B" on the A/B switch while the host restores a state on
// a worker thread that holds the host's own lock, and the host's handler for the plug-in's edits
// takes that lock. The click's switch tells the host the slot and waits in the host for its lock;
// the restore never waits for the slot's listener lock that call holds. Both end, and the
// restored state (slot A, +12 dB) stands. The button used to call the host outside the one way
// the restore knows of, and the two waited for each other until the host gave up.
TEST (HostSlotButton, ARestoreAgainstTheAbButtonEndsAndStands)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    const auto savedOnA = host::getComponentState (*h.component);
    host::HostedEditor hosted (*h.plugin);
    ASSERT_NE (hosted.editor, nullptr);
    ASSERT_EQ (1140, hosted.editor->getWidth());

    host::LockingEditHandler handler;
    host::HostEdits edits (*h.plugin,
                           [&] (juce::AudioProcessorParameter&, host::HostEdits::Kind, float) { handler.enter(); });
    host::HostWorker restorer;

    constexpr int trials = 10;
    int deadlocked = 0, notRestored = 0, notMet = 0;
    double longestMs = 0.0;
    for (int i = 0; i < trials; ++i)
    {
        const auto [met, restoreMs] = host::restoreUnderTheHostsLock (
            restorer, handler, [&] { host::setComponentState (*h.component, savedOnA); },
            [&] {
            host::sendButtonEvent (*hosted.editor, kSlotB, Button1, true);
            host::sendButtonEvent (*hosted.editor, kSlotB, Button1, false);
            });
        korvid::test::pumpFor (150);

        deadlocked += handler.gaveUp.exchange (false) ? 1 : 0;
        notMet += met ? 0 : 1;
        longestMs = std::max (longestMs, restoreMs);
        const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
        notRestored += ! saved.onB() && saved.trimDb == 12.0 ? 0 : 1;
    }
    std::printf ("of %d restores while the A/B button's switch waited in the host's edit handler: %d deadlocked, %d "
                 "did not leave the restored slot playing; longest restore %.0f ms; the click met the host's lock in "
                 "%d\n",
                 trials, deadlocked, notRestored, longestMs, trials - notMet);
    EXPECT_EQ (deadlocked, 0);
    EXPECT_EQ (notRestored, 0);
    EXPECT_EQ (notMet, 0) << "the click's switch never met the host's lock";
}
