#include "HostChunk.h"
#include "HostComponent.h"
#include "HostEdits.h"
#include "PluginHost.h"
#include "SlotWrites.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using host::kTrimMinus12;
using host::kTrimPlus12;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The save holds the slot the host wrote last, with that slot's Output Trim.
bool holdsSlot (const juce::MemoryBlock& componentState, bool onB)
{
    const auto saved = host::readSavedSlot (componentState);
    return saved.onB() == onB && saved.trimDb == (onB ? -12.0 : 12.0);
}
} // namespace

// A host saves on a worker thread while it holds its own lock, and its handler for the
// plug-in's edits takes the same lock; the host's UI thread writes "Preset A/B" just before the
// save. The switch that write asks for tells the host its values, and so waits for the host's
// lock, which the worker keeps after its save until such an edit waits for it: the save must
// not wait for the switch in turn. A handler that waits longer than a host would ever hold the
// lock is a deadlock (it then goes on, so the next trial runs).
TEST (SlotSaveThreads, ASaveUnderTheLockTheHostsEditHandlerTakesNeverDeadlocksWithASwitch)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));

    host::HostLock hostLock;
    std::atomic<bool> gaveUp { false };     // in this trial: later edits go on without the lock
    std::atomic<int> editsThatWaited { 0 }; // the save held the lock: the two did meet
    std::atomic<bool> editWaiting { false };
    host::HostEdits edits (*h.plugin, [&] (juce::AudioProcessorParameter&, host::HostEdits::Kind, float) {
        if (gaveUp.load())
            return;
        editWaiting = true;
        const auto start = Clock::now();
        if (hostLock.lockFor (host::kDeadlockAfter))
            hostLock.unlock();
        else
            gaveUp = true;
        editsThatWaited += msSince (start) > 5.0 ? 1 : 0;
    });
    host::HostWorker saver;

    constexpr int trials = 40;
    int deadlocked = 0, wrongSaves = 0, unsettled = 0;
    double longestMs = 0.0;
    bool toB = false;
    for (int i = 0; i < trials; ++i)
    {
        // The worker holds the host's lock from before the slot write until its save is back.
        std::atomic<bool> holding { false }, written { false };
        editWaiting = false;
        juce::MemoryBlock saved;
        double savedInMs = 0.0;
        saver.post ([&] {
            const bool locked = hostLock.lockFor (host::kDeadlockAfter);
            holding = true;
            while (! written.load())
                std::this_thread::yield();
            const auto start = Clock::now();
            saved = host::getComponentState (*h.component);
            savedInMs = msSince (start);
            for (const auto end = Clock::now() + std::chrono::seconds (2); ! editWaiting.load() && Clock::now() < end;)
                std::this_thread::yield();
            std::this_thread::sleep_for (std::chrono::milliseconds (20)); // the edit waits meanwhile
            if (locked)
                hostLock.unlock();
        });
        host::waitUntilOrEnd ([&] { return holding.load(); }, 10000, "the host's worker taking its lock");
        h.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
        written = true;
        host::pumpUntilOrEnd ([&] { return saver.finished(); }, 20000, "a save under the host's lock");
        deadlocked += gaveUp.exchange (false) ? 1 : 0;
        longestMs = std::max (longestMs, savedInMs);
        wrongSaves += holdsSlot (saved, toB) ? 0 : 1;
        unsettled += host::settlesOn (h, toB) ? 0 : 1;
    }
    std::printf ("of %d saves under the host's lock: %d deadlocked, %d did not hold the slot written; longest "
                 "save %.0f ms; %d edits waited for a save; %d trials did not end on the slot written\n",
                 trials, deadlocked, wrongSaves, longestMs, editsThatWaited.load(), unsettled);
    EXPECT_EQ (deadlocked, 0);
    EXPECT_EQ (wrongSaves, 0);
    EXPECT_EQ (unsettled, 0);
    EXPECT_GT (editsThatWaited.load(), 0) << "no switch ran into a save";
}

// A host thread that processed the blocks earlier but is not processing now (the UI thread of a
// host that rendered a block there, or an audio thread that has stopped) saves right after the
// UI thread wrote "Preset A/B": like any other host thread, the save holds the slot written,
// with that slot's settings, and the host hears those settings soon after. A save waits for
// nothing, so how many saves returned before the host had heard them is only printed: it
// depends on how fast the machine runs the plug-in's message thread.
TEST (SlotSaveThreads, AThreadThatProcessedBlocksEarlierSavesLikeAnyOtherHostThread)
{
    struct Row
    {
        const char* name;
        bool onWorker;
    };
    for (const auto& row : { Row { "the host's UI thread, after it processed a block", false },
                             Row { "a host thread that processed the blocks until now", true } })
    {
        SCOPED_TRACE (row.name);
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));
        h.plugin->prepareToPlay (48000.0, 128);
        host::HostWorker worker;
        const auto processBlocks = [&] {
            juce::AudioBuffer<float> block (2, 128);
            juce::MidiBuffer midi;
            for (int b = 0; b < 4; ++b)
            {
                block.clear();
                h.plugin->processBlock (block, midi);
            }
        };

        constexpr int trials = 100;
        int oldSlot = 0, notHeard = 0, unsettled = 0;
        bool toB = false;
        for (int i = 0; i < trials; ++i)
        {
            if (row.onWorker)
            {
                worker.post (processBlocks);
                host::waitUntilOrEnd ([&] { return worker.finished(); }, 10000, "blocks on a host thread");
            }
            else
                processBlocks();

            h.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
            juce::MemoryBlock saved;
            float heard = 0.0f;
            if (row.onWorker)
            {
                worker.post ([&] {
                    saved = host::getComponentState (*h.component);
                    heard = h.trim->getValue();
                });
                host::waitUntilOrEnd ([&] { return worker.finished(); }, 10000, "a save on a host thread");
            }
            else
            {
                juce::MemoryBlock chunk;
                h.plugin->getStateInformation (chunk);
                saved = host::componentState (chunk);
                heard = h.trim->getValue();
            }
            oldSlot += holdsSlot (saved, toB) ? 0 : 1;
            notHeard += heard == (toB ? kTrimMinus12 : kTrimPlus12) ? 0 : 1;
            unsettled += host::settlesOn (h, toB) ? 0 : 1;
        }
        h.plugin->releaseResources();
        std::printf ("%s: of %d saves right after a slot write, %d did not hold the slot written, %d returned "
                     "before the host had heard its values; %d trials did not end on the slot written\n",
                     row.name, trials, oldSlot, notHeard, unsettled);
        EXPECT_EQ (oldSlot, 0);
        EXPECT_EQ (unsettled, 0);
    }
}

// The host restores a state on a worker thread while it holds its own lock, and its handlers for
// the plug-in's edits take that lock: the plug-in's message thread is inside such a call (the
// gesture's beginEdit, or the performEdit), telling the host the trim of a switch the host's UI
// thread asked for, and waits there for the host's lock. JUCE holds the trim's listener lock
// across that call. The restore finishes while the host holds its lock: it waits for the held-up
// writer a moment, then overtakes it (the trim's listeners hear of the restored value once that
// host call is over), and its values stand; the writer stops and tells nothing more. A restore
// that waited for the listener lock deadlocked with the host until the host gave up its wait, and
// a writer held in beginEdit used to set its own value after it.
TEST (SlotSaveThreads, ARestoreOvertakesAWriterTheHostHoldsUpInItsEditHandler)
{
    for (const auto heldIn : { host::HostEdits::Kind::perform, host::HostEdits::Kind::begin })
    {
        SCOPED_TRACE (heldIn == host::HostEdits::Kind::begin ? "held in beginEdit" : "held in performEdit");
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));
        const auto savedOnA = host::getComponentState (*h.component);

        host::LockingEditHandler handler;
        host::HostEdits edits (*h.plugin,
                               [&] (juce::AudioProcessorParameter& param, host::HostEdits::Kind kind, float) {
            if (&param == h.trim && kind == heldIn)
                handler.enter();
        });
        host::HostWorker restorer;

        constexpr int trials = 10;
        int deadlocked = 0, notRestored = 0, notMet = 0;
        double longestMs = 0.0;
        for (int i = 0; i < trials; ++i)
        {
            const auto [met, restoreMs] = host::restoreUnderTheHostsLock (
                restorer, handler, [&] { host::setComponentState (*h.component, savedOnA); },
                [&] { h.slot->setValue (1.0f); });
            korvid::test::pumpFor (100);

            deadlocked += handler.gaveUp.exchange (false) ? 1 : 0;
            notMet += met ? 0 : 1;
            longestMs = std::max (longestMs, restoreMs);
            const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
            notRestored += ! saved.onB() && saved.trimDb == 12.0 ? 0 : 1;
            // Back to where the trials start: the host holds slot A too.
            h.slot->setValue (0.0f);
            korvid::test::pumpFor (50);
        }
        std::printf ("of %d restores while the plug-in's message thread was held up in the host's edit handler: %d "
                     "deadlocked, %d did not leave the restored slot and trim playing; longest restore %.0f ms; the "
                     "edit met the host's lock in %d\n",
                     trials, deadlocked, notRestored, longestMs, trials - notMet);
        EXPECT_EQ (deadlocked, 0);
        EXPECT_EQ (notRestored, 0);
        EXPECT_EQ (notMet, 0) << "the switch's edit never met the host's lock";
    }
}
