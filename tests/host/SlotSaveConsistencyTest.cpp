#include "HostChunk.h"
#include "HostComponent.h"
#include "PluginHost.h"
#include "SlotWrites.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
using host::kTrimMinus12;
using host::kTrimPlus12;

// What a saved state says of the slots: the slot parameter, the live Output Trim and the trim
// stored in each slot (NaN where a slot is missing).
struct SlotsInState
{
    double slot = std::nan (""), live = std::nan (""), storedA = std::nan (""), storedB = std::nan ("");
};

SlotsInState readSlots (const juce::MemoryBlock& componentState)
{
    const host::SavedParameterTrees trees (componentState);
    using T = host::SavedParameterTrees;
    return { T::valueIn (trees.live, "presetAB"), T::valueIn (trees.live, "outputTrim"),
             T::valueIn (trees.slotA, "outputTrim"), T::valueIn (trees.slotB, "outputTrim") };
}

// One the user could have had: slot A only ever held +12 dB and slot B -12 dB, and the live
// trim is the active slot's.
bool consistent (const SlotsInState& s, bool bothSlotsStored)
{
    const bool onB = s.slot > 0.5;
    const bool storedOk = (std::isnan (s.storedA) ? ! bothSlotsStored : s.storedA == 12.0)
        && (std::isnan (s.storedB) ? ! bothSlotsStored : s.storedB == -12.0);
    return s.live == (onB ? -12.0 : 12.0) && storedOk;
}

enum class SwitchFrom { messageThread, audioThread };

// Frames of the host's UI thread. JUCE's host hands a plug-in's own edits back to it on a frame
// timer of the same rate, so a few frames after the host has heard an edit it has handed it back.
struct HostFrames : juce::Timer
{
    HostFrames() { startTimerHz (60); }
    ~HostFrames() override { stopTimer(); }
    void timerCallback() override { ++count; }
    std::atomic<int> count { 0 };
};
constexpr int kHandBackFrames = 3;
} // namespace

// Slot A holds Output Trim +12 dB and slot B -12 dB, and the user never copies. While the slot
// is switched through "Preset A/B" (written on the host's message thread, or delivered with
// the audio on the audio thread), a worker thread saves the component state: every saved
// state must be one the user could have had, and reloading any of them keeps each slot's own
// settings.
TEST (SlotSaves, ASaveTakenWhileTheSlotSwitchesIsOneTheUserCouldHaveHad)
{
    for (const auto from : { SwitchFrom::messageThread, SwitchFrom::audioThread })
    {
        const bool onAudio = from == SwitchFrom::audioThread;
        SCOPED_TRACE (onAudio ? "switch written on the audio thread" : "switch written on the message thread");
        auto plugin = host::load();
        ASSERT_NE (plugin, nullptr);
        auto* component = host::vst3Component (*plugin);
        auto* slot = host::findParameter (*plugin, "Preset A/B");
        auto* trim = host::findParameter (*plugin, "Output Trim");
        ASSERT_TRUE (component != nullptr && slot != nullptr && trim != nullptr);

        // The switch follows the host's write on the plug-in's message thread: give it time.
        trim->setValue (kTrimPlus12);
        slot->setValue (1.0f);
        korvid::test::pumpFor (300);
        trim->setValue (kTrimMinus12);
        slot->setValue (0.0f);
        korvid::test::pumpFor (300);
        ASSERT_TRUE (consistent (readSlots (host::getComponentState (*component)), true));

        // JUCE's host hands the plug-in's own edits (the trim a switch restores) back to it from
        // its UI thread up to a frame later. A switch begun before that lands would take the
        // value of the slot before as a host's edit, so the next switch waits for the host to
        // have heard this one and for its hand-back, as a user's or an automation lane's next
        // switch would. Saves still fall all through each switch.
        const auto hostHeard = [trim] (bool onB) { return trim->getValue() == (onB ? kTrimMinus12 : kTrimPlus12); };
        HostFrames frames;

        constexpr int saves = 3000;
        std::vector<juce::MemoryBlock> saved;
        saved.reserve (saves);
        std::atomic<bool> savesDone { false };
        std::thread saver ([&] {
            for (int i = 0; i < saves; ++i)
            {
                saved.push_back (host::getComponentState (*component));
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
            savesDone = true;
        });

        if (onAudio)
        {
            plugin->prepareToPlay (48000.0, 128);
            std::thread audio ([&] {
                juce::AudioBuffer<float> block (2, 128);
                juce::MidiBuffer midi;
                bool toB = false;
                int heardAtFrame = -1; // not heard yet
                while (! savesDone.load())
                {
                    if (heardAtFrame < 0 && hostHeard (toB))
                        heardAtFrame = frames.count.load();
                    if (heardAtFrame >= 0 && frames.count.load() >= heardAtFrame + kHandBackFrames)
                    {
                        slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
                        heardAtFrame = -1;
                    }
                    block.clear();
                    plugin->processBlock (block, midi);
                    std::this_thread::sleep_for (std::chrono::microseconds (300));
                }
            });
            korvid::test::pumpUntil ([&] { return savesDone.load(); }, 120000);
            audio.join();
        }
        else
        {
            bool toB = false;
            while (! savesDone.load())
            {
                slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
                korvid::test::pumpUntil ([&] { return hostHeard (toB) || savesDone.load(); }, 2000);
                const int heardAtFrame = frames.count.load();
                korvid::test::pumpUntil (
                    [&] { return frames.count.load() >= heardAtFrame + kHandBackFrames || savesDone.load(); }, 2000);
            }
        }
        saver.join();
        if (onAudio)
            plugin->releaseResources();

        int mixed = 0, onB = 0;
        for (size_t i = 0; i < saved.size(); ++i)
        {
            const auto s = readSlots (saved[i]);
            if (! consistent (s, true) && mixed++ == 0)
                std::printf ("first mixed: save %zu: slot %g, live %g, stored A %g, stored B %g\n", i, s.slot, s.live,
                             s.storedA, s.storedB);
            onB += s.slot > 0.5 ? 1 : 0;
        }
        std::printf ("%s: %d of %d saved states mixed, %d on slot B\n", onAudio ? "audio thread" : "message thread",
                     mixed, saves, onB);
        EXPECT_EQ (mixed, 0);
        EXPECT_GT (onB, 0) << "the slot did switch while saving";
        EXPECT_LT (onB, saves);

        // Each saved state reloaded: both slots keep their own settings.
        auto reloaded = host::load();
        ASSERT_NE (reloaded, nullptr);
        auto* reloadedComponent = host::vst3Component (*reloaded);
        ASSERT_NE (reloadedComponent, nullptr);
        int overwritten = 0;
        for (size_t i = 0; i < saved.size(); i += 3)
        {
            ASSERT_TRUE (host::setComponentState (*reloadedComponent, saved[i]));
            overwritten += consistent (readSlots (host::getComponentState (*reloadedComponent)), true) ? 0 : 1;
        }
        EXPECT_EQ (overwritten, 0) << "reloaded states whose slots took the other slot's settings";
    }
}
