#include "SlotWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using host::AudioThread;

// The host writes slot B and then slot A, on its UI thread or with the audio of its audio thread,
// the second write landing anywhere in the switch the first one set going: the plug-in must end
// on slot A playing slot A, and the host must hold slot A and its values. A switch that wrote
// back the slot it started for ended on B over the host's later write. With the audio, JUCE's
// host hands B's values, told to it from the plug-in's message thread, back with the block
// that brings A when they meet: A then plays them, as the host holds them, and each trial
// starts from the two slots restored.
TEST (SlotOrder, TheHostsLastSlotWriteStands)
{
    for (const bool onAudio : { false, true })
    {
        SCOPED_TRACE (onAudio ? "written on the audio thread" : "written on the UI thread");
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));

        int wrong = 0;
        constexpr int trials = 150;
        if (onAudio)
        {
            juce::MemoryBlock start;
            h.plugin->getStateInformation (start);
            AudioThread audio (*h.plugin);
            std::mt19937 random (23);
            bool described = false;
            for (int i = 0; i < trials; ++i)
            {
                h.plugin->setStateInformation (start.getData(), (int) start.getSize());
                host::letTheHostHandBack (*h.plugin);
                audio.beforeNextBlock ([] {});
                const int blocksBetween = std::uniform_int_distribution<> (0, 3) (random);
                audio.beforeNextBlock ([&] {
                    h.slot->setValue (1.0f);
                    if (blocksBetween == 0)
                        h.slot->setValue (0.0f);
                });
                for (int b = 1; b < blocksBetween; ++b)
                    audio.beforeNextBlock ([] {});
                if (blocksBetween > 0)
                    audio.beforeNextBlock ([&] { h.slot->setValue (0.0f); });
                const bool ok = host::settlesOn (h, false, host::playsTheSlotTheHostHolds);
                host::describeFirstFailure (h, i, ok, described);
                wrong += ok ? 0 : 1;
            }
        }
        else
            wrong = host::trialsNotEndingOnTheLastWrite (h, trials);
        std::printf ("%s: %d of %d trials did not end on the host's last write\n",
                     onAudio ? "audio thread" : "UI thread", wrong, trials);
        EXPECT_EQ (wrong, 0);
    }
}

// The host toggles Bypass on its audio thread while a slot switch that it asked for on its UI
// thread runs: a switch keeps the bypass, and must keep the host's newest bypass, not the one
// it read when it began. (Only the slot and the bypass are compared with what the host holds:
// the trims the switches tell it come back from JUCE's host now and then, see SlotWrites.h.)
TEST (SlotOrder, ABypassWrittenDuringASwitchStands)
{
    host::SlotHost h;
    ASSERT_TRUE (h.ok());
    h.storeTwoSlots();
    AudioThread audio (*h.plugin);

    std::mt19937 random (47);
    constexpr int trials = 300;
    int reverted = 0;
    bool toB = false, bypassed = false;
    for (int i = 0; i < trials; ++i)
    {
        h.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
        host::pauseWithoutMessages (random);
        audio.beforeNextBlock ([&] { h.bypass->setValue ((bypassed = ! bypassed) ? 1.0f : 0.0f); });
        const auto holdsBypass = [&] {
            const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
            return (saved.bypass > 0.5) == bypassed && (h.bypass->getValue() > 0.5f) == bypassed;
        };
        const bool settled = host::settlesOn (h, toB, host::playsTheSlotTheHostHolds);
        const bool stood = korvid::test::pumpUntil (holdsBypass, 500);
        if (! (settled && stood) && reverted == 0)
        {
            const auto saved = host::readSavedSlot (host::getComponentState (*h.component));
            std::printf ("trial %d: the plug-in plays slot %g at %g dB with bypass %g; the host holds slot %g, trim "
                         "%g, bypass %g (written %d)\n",
                         i, saved.slot, saved.trimDb, saved.bypass, h.slot->getValue(), h.trim->getValue(),
                         h.bypass->getValue(), (int) bypassed);
        }
        reverted += settled && stood ? 0 : 1;
    }
    std::printf ("%d of %d bypass writes made during a switch did not stand\n", reverted, trials);
    EXPECT_EQ (reverted, 0);
}

// A slot write made just before the host saves or restores the state: the save holds the slot
// written with its values, and a restore made after the write is the one that decides. (The slot
// is written with a block: its values go out with that block's output, which JUCE's host does
// not take into its own parameters, so only the slot is compared with what the host holds.)
TEST (SlotOrder, ASlotWrittenBeforeASaveOrARestoreTakesEffectInThatOrder)
{
    host::SlotHost h;
    ASSERT_TRUE (h.ok());
    h.storeTwoSlots();
    juce::MemoryBlock savedOnA, savedOnB;
    h.plugin->getStateInformation (savedOnA);
    h.slot->setValue (1.0f);
    ASSERT_TRUE (host::settlesOn (h, true));
    h.plugin->getStateInformation (savedOnB);
    h.plugin->setStateInformation (savedOnA.getData(), (int) savedOnA.getSize());
    ASSERT_TRUE (host::settlesOn (h, false));

    constexpr int trials = 40;
    int savesOfTheOldSlot = 0, savesTheHostHadNotHeard = 0, restoresSwitchedAway = 0;
    {
        AudioThread audio (*h.plugin);
        for (int i = 0; i < trials; ++i)
        {
            // On slot A, the host writes B with the audio and saves at once.
            audio.beforeNextBlock ([&] { h.slot->setValue (1.0f); });
            juce::MemoryBlock chunk;
            h.plugin->getStateInformation (chunk);
            const auto saved = host::readSavedSlot (host::componentState (chunk));
            savesOfTheOldSlot += saved.onB() && saved.trimDb == -12.0 ? 0 : 1;
            savesTheHostHadNotHeard += h.slot->getValue() > 0.5f ? 0 : 1;
            EXPECT_TRUE (host::settlesOn (h, true, host::playsTheSlotTheHostHolds));

            audio.beforeNextBlock ([&] { h.slot->setValue (0.0f); });
            ASSERT_TRUE (host::settlesOn (h, false, host::playsTheSlotTheHostHolds));
        }
    }

    // On slot B, the host writes A and at once restores a state saved on B: the plug-in stays on
    // slot B. Only the slot is compared here. A switch to A that began before the restore tells
    // the host its values from the plug-in's message thread, and JUCE's host hands those back to
    // the plug-in a frame later, after the restore, as its own writes; and while audio plays, a
    // block already under way when the restore lands brings the older slot write after it. The
    // plug-in cannot tell either from a new write, so no audio runs here either.
    const auto onSlotB = [&] {
        return host::readSavedSlot (host::getComponentState (*h.component)).onB() && h.slot->getValue() > 0.5f;
    };
    h.slot->setValue (1.0f);
    ASSERT_TRUE (host::settlesOn (h, true));
    for (int i = 0; i < trials; ++i)
    {
        h.slot->setValue (0.0f);
        h.plugin->setStateInformation (savedOnB.getData(), (int) savedOnB.getSize());
        korvid::test::pumpUntil (onSlotB, 1000);
        korvid::test::pumpFor (20);
        restoresSwitchedAway += onSlotB() ? 0 : 1;
    }
    std::printf ("of %d: %d saves held the slot before the write, %d the host had not heard; %d restores were "
                 "switched away\n",
                 trials, savesOfTheOldSlot, savesTheHostHadNotHeard, restoresSwitchedAway);
    EXPECT_EQ (savesOfTheOldSlot, 0);
    EXPECT_EQ (savesTheHostHadNotHeard, 0);
    EXPECT_EQ (restoresSwitchedAway, 0);
}
