#include "../HostChunk.h"
#include "../HostComponent.h"
#include "../HostEdits.h"
#include "../PluginHost.h"
#include "../SlotWrites.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using host::kTrimMinus12;
using host::kTrimPlus12;
using Kind = host::HostEdits::Kind;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double slotTrimDb (bool onB)
{
    return onB ? -12.0 : 12.0;
}

// The Output Trim that a saved state stores in slot A or B (NaN when the slot is missing).
double storedTrimDb (const juce::MemoryBlock& componentState, bool slotB)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
    if (xml == nullptr)
        return std::nan ("");
    if (auto* wrapper = xml->getChildByName (slotB ? "abSlotB" : "abSlotA"))
        if (auto* slot = wrapper->getFirstChildElement())
            for (auto* param : slot->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == "outputTrim")
                    return param->getDoubleAttribute ("value");
    return std::nan ("");
}

// The save holds the slot written with that slot's settings as the live ones, and each slot
// stores its own settings (the one being left too).
bool holdsSlotWritten (const juce::MemoryBlock& componentState, bool onB)
{
    const auto saved = host::readSavedSlot (componentState);
    return saved.onB() == onB && saved.trimDb == slotTrimDb (onB)
        && storedTrimDb (componentState, onB) == slotTrimDb (onB)
        && storedTrimDb (componentState, ! onB) == slotTrimDb (! onB);
}
} // namespace

// With the editor open the plug-in's message thread is the host's UI thread, and a host saves
// there right after it wrote "Preset A/B". The switch that write asks for must not run inside
// the save: a host is not ready for the plug-in's edits during its own getState call (it may
// record them into the project it is saving, or hold the lock its edit handler takes, which on
// one thread never comes free). The save holds the slot written all the same.
TEST (HostSlotSave, ASaveOnTheHostsUiThreadRightAfterASlotWriteSendsTheHostNoEdits)
{
    struct Row
    {
        const char* name;
        bool hostHoldsItsLock;
    };
    for (const auto& row : { Row { "a host that records edits", false },
                             Row { "a host that saves under the lock its edit handler takes", true } })
    {
        SCOPED_TRACE (row.name);
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));
        host::HostedEditor hosted (*h.plugin);
        ASSERT_NE (hosted.editor, nullptr);

        host::HostLock hostLock;
        std::atomic<bool> inSave { false }, gaveUp { false };
        std::atomic<int> editsInSave { 0 };
        host::HostEdits edits (*h.plugin, [&] (juce::AudioProcessorParameter&, Kind, float) {
            if (inSave.load())
                ++editsInSave;
            if (! row.hostHoldsItsLock || gaveUp.load())
                return;
            if (hostLock.lockFor (host::kDeadlockAfter))
                hostLock.unlock();
            else
                gaveUp = true; // the rest of this trial's edits go on without it
        });

        constexpr int trials = 20;
        int savesWithEdits = 0, hung = 0, wrongSaves = 0, unsettled = 0;
        bool toB = false;
        for (int i = 0; i < trials; ++i)
        {
            h.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
            const bool locked = row.hostHoldsItsLock && hostLock.lockFor (host::kDeadlockAfter);
            juce::MemoryBlock chunk;
            inSave = true;
            h.plugin->getStateInformation (chunk);
            inSave = false;
            if (locked)
                hostLock.unlock();
            savesWithEdits += editsInSave.exchange (0) > 0 ? 1 : 0;
            hung += gaveUp.exchange (false) ? 1 : 0;
            wrongSaves += holdsSlotWritten (host::componentState (chunk), toB) ? 0 : 1;
            unsettled += host::settlesOn (h, toB) ? 0 : 1;
        }
        std::printf ("%s: of %d saves right after a slot write, %d sent the host edits during the save, %d hung, "
                     "%d did not hold the slot written; %d trials did not end on it\n",
                     row.name, trials, savesWithEdits, hung, wrongSaves, unsettled);
        EXPECT_EQ (savesWithEdits, 0);
        EXPECT_EQ (hung, 0);
        EXPECT_EQ (wrongSaves, 0);
        EXPECT_EQ (unsettled, 0);
    }
}

// With the editor open the host's UI thread is held in a long call right after it wrote
// "Preset A/B", so the switch cannot run, while a worker thread saves: the save does not wait
// for a message thread that is not answering, and it holds what the host asked for, the slot
// written with that slot's settings and the slot being left with its own.
TEST (HostSlotSave, ASaveWhileTheUiThreadIsHeldUpHoldsTheSlotWritten)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    host::HostedEditor hosted (*h.plugin);
    ASSERT_NE (hosted.editor, nullptr);
    host::HostWorker saver;

    constexpr int trials = 40;
    int wrongSaves = 0, unsettled = 0;
    std::vector<double> savedInMs;
    bool toB = false;
    for (int i = 0; i < trials; ++i)
    {
        h.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
        juce::MemoryBlock saved;
        saver.post ([&] {
            const auto start = Clock::now();
            saved = host::getComponentState (*h.component);
            savedInMs.push_back (msSince (start));
        });
        // The UI thread's long call: it runs no messages until the save is back.
        host::waitUntilOrEnd ([&] { return saver.finished(); }, 20000, "a save while the UI thread is held up");
        wrongSaves += holdsSlotWritten (saved, toB) ? 0 : 1;
        unsettled += host::settlesOn (h, toB) ? 0 : 1;
    }
    std::sort (savedInMs.begin(), savedInMs.end());
    std::printf ("of %d saves while the UI thread was held up, %d did not hold the slot written; %d trials did not "
                 "end on it; saves took %.0f ms (median), %.0f ms (longest)\n",
                 trials, wrongSaves, unsettled, savedInMs[savedInMs.size() / 2], savedInMs.back());
    EXPECT_EQ (wrongSaves, 0);
    EXPECT_EQ (unsettled, 0);
}

// A switch keeps "Bypass" and "Preset A/B" as they are. The host writes one of them with its
// audio while a switch runs (it is held inside the switch's first edit until the write has
// arrived with a block): the plug-in must never tell the host a value of those two other than
// the one the host wrote last (a load that wrote back what it read when it began did), and the
// host's write stands. With the editor closed the switch runs on the plug-in's own message
// thread, with it open on the host's UI thread.
TEST (HostSlotSave, AKeptParameterTheHostWritesDuringASwitchIsNeverToldAnOlderValue)
{
    enum class Written { bypass, slot };
    struct Row
    {
        const char* name;
        Written written;
        bool editorOpen;
    };
    for (const auto& row : { Row { "bypass written, editor closed", Written::bypass, false },
                             Row { "bypass written, editor open", Written::bypass, true },
                             Row { "slot written back, editor closed", Written::slot, false },
                             Row { "slot written back, editor open", Written::slot, true } })
    {
        SCOPED_TRACE (row.name);
        host::SlotHost h;
        ASSERT_TRUE (h.ok());
        // Analog Expansion differs between the slots too: a load that applies the parameters in
        // the order of their IDs writes it before "bypass".
        auto* expansion = host::findParameter (*h.plugin, "Analog Expansion");
        ASSERT_NE (expansion, nullptr);
        h.trim->setValue (kTrimPlus12);
        korvid::test::pumpFor (100);
        h.slot->setValue (1.0f);
        korvid::test::pumpFor (100);
        h.trim->setValue (kTrimMinus12);
        expansion->setValue (0.5f);
        korvid::test::pumpFor (100);
        h.slot->setValue (0.0f);
        ASSERT_TRUE (host::settlesOn (h, false));

        std::unique_ptr<host::HostedEditor> hosted;
        if (row.editorOpen)
        {
            hosted = std::make_unique<host::HostedEditor> (*h.plugin);
            ASSERT_NE (hosted->editor, nullptr);
        }
        host::AudioThread audio (*h.plugin);

        std::atomic<float> lastBypass { 0.0f }, lastSlot { 0.0f }; // what the host wrote last
        std::atomic<bool> armed { false };
        std::atomic<int> olderValues { 0 };
        float duringSwitch = 0.0f; // what the host writes while the switch runs
        host::HostEdits edits (*h.plugin, [&] (juce::AudioProcessorParameter& param, Kind kind, float value) {
            if (&param == h.bypass || &param == h.slot)
            {
                if (kind == Kind::perform && value != (&param == h.bypass ? lastBypass : lastSlot).load())
                    ++olderValues;
                return;
            }
            if (! armed.exchange (false))
                return;
            // The switch's first edit: the host writes with its audio, and the switch goes on
            // once that block has been processed.
            audio.beforeNextBlock ([&] {
                auto* target = row.written == Written::bypass ? h.bypass : h.slot;
                (row.written == Written::bypass ? lastBypass : lastSlot) = duringSwitch;
                target->setValue (duringSwitch);
            });
            audio.beforeNextBlock ([] {});
        });

        // The slot written back comes with the block that brings JUCE's host's copy of the
        // switch's first edit, which then lands in the slot written back (the host's order): each
        // trial starts from the two slots restored, and only the slot and what the host holds
        // are compared.
        const bool echoes = row.written == Written::slot;
        const auto agree = echoes ? host::playsTheSlotTheHostHolds : host::playsWhatTheHostHolds;
        juce::MemoryBlock start;
        h.plugin->getStateInformation (start);

        constexpr int trials = 40;
        int trialsTold = 0, notStanding = 0, notReached = 0;
        bool onB = false, bypassed = false;
        for (int i = 0; i < trials; ++i)
        {
            if (echoes)
            {
                lastSlot = 0.0f; // what the host hears from the restore
                h.plugin->setStateInformation (start.getData(), (int) start.getSize());
                host::letTheHostHandBack (*h.plugin);
                onB = false;
            }
            // The slot row writes the slot it leaves back, and the next trial starts from there;
            // the bypass row toggles the slot and the bypass each time.
            const bool toB = ! onB;
            if (row.written == Written::bypass)
            {
                onB = toB;
                bypassed = ! bypassed;
                duringSwitch = bypassed ? 1.0f : 0.0f;
            }
            else
                duringSwitch = onB ? 1.0f : 0.0f;

            const int toldBefore = olderValues.load();
            lastSlot = toB ? 1.0f : 0.0f;
            armed = true;
            h.slot->setValue (toB ? 1.0f : 0.0f);
            notReached += korvid::test::pumpUntil ([&] { return ! armed.load(); }, 2000) ? 0 : 1;
            armed = false;

            const bool slotStands = host::settlesOn (h, onB, agree);
            const auto holdsBypass = [&] {
                const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
                return (saved.bypass > 0.5) == bypassed && (h.bypass->getValue() > 0.5f) == bypassed;
            };
            const bool bypassStands = korvid::test::pumpUntil (holdsBypass, 1000);
            notStanding += slotStands && bypassStands ? 0 : 1;
            trialsTold += olderValues.load() > toldBefore ? 1 : 0;
            // The slot row alternates the slot it returns to.
            if (row.written == Written::slot && i % 2 == 0)
            {
                lastSlot = onB ? 0.0f : 1.0f;
                h.slot->setValue (lastSlot.load());
                onB = ! onB;
                notStanding += host::settlesOn (h, onB, agree) ? 0 : 1;
            }
        }
        std::printf ("%s: in %d of %d switches the host was told a value other than its last write, the host's "
                     "write did not stand in %d, the switch sent no edit in %d\n",
                     row.name, trialsTold, trials, notStanding, notReached);
        EXPECT_EQ (trialsTold, 0);
        EXPECT_EQ (notStanding, 0);
        EXPECT_EQ (notReached, 0);
    }
}
