#include "HostChunk.h"
#include "HostComponent.h"
#include "PluginHost.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
// Slot A's trims are always above 0 dB and slot B's always below, and each edit gives new
// values, so every trim a state holds names the slot it came from.
struct Trims
{
    double input = std::nan (""), output = std::nan (""); // dB
};

Trims trimsFor (bool onB, int edit)
{
    const double in = 1 + (edit * 7) % 23, out = 1 + (edit * 11) % 23;
    return onB ? Trims { -in, -out } : Trims { in, out };
}

float normalised (double db)
{
    return (float) ((db + 24.0) / 48.0); // both trims span -24..24 dB
}

bool sameTrims (const Trims& a, const Trims& b)
{
    return std::abs (a.input - b.input) < 0.005 && std::abs (a.output - b.output) < 0.005;
}

bool bothAbove (const Trims& t)
{
    return t.input > 0.0 && t.output > 0.0;
}

bool bothBelow (const Trims& t)
{
    return t.input < 0.0 && t.output < 0.0;
}

// What a saved state holds: the slot parameter, the live trims and the trims stored in each slot.
struct SavedTrims
{
    double slot = std::nan ("");
    Trims live, storedA, storedB;
    bool onB() const { return slot > 0.5; }
};

Trims trimsIn (const juce::XmlElement* parameters)
{
    using T = host::SavedParameterTrees;
    return { T::valueIn (parameters, "inputTrim"), T::valueIn (parameters, "outputTrim") };
}

SavedTrims readSaved (const juce::MemoryBlock& componentState)
{
    const host::SavedParameterTrees trees (componentState);
    SavedTrims s;
    s.slot = host::SavedParameterTrees::valueIn (trees.live, "presetAB");
    s.live = trimsIn (trees.live);
    s.storedA = trimsIn (trees.slotA);
    s.storedB = trimsIn (trees.slotB);
    return s;
}

// A slot holds the other slot's trims: live trims of the other sign than the slot played, or a
// stored slot with the other slot's sign.
bool holdsTheOtherSlotsTrims (const SavedTrims& s)
{
    const bool liveOk = s.onB() ? bothBelow (s.live) : bothAbove (s.live);
    return ! liveOk || ! bothAbove (s.storedA) || ! bothBelow (s.storedB);
}

struct TrimHost
{
    TrimHost()
        : plugin (host::load())
    {
        if (plugin == nullptr)
            return;
        component = host::vst3Component (*plugin);
        slot = host::findParameter (*plugin, "Preset A/B");
        input = host::findParameter (*plugin, "Input Trim");
        output = host::findParameter (*plugin, "Output Trim");
    }

    bool ok() const { return component != nullptr && slot != nullptr && input != nullptr && output != nullptr; }

    void write (const Trims& t)
    {
        input->setValue (normalised (t.input));
        output->setValue (normalised (t.output));
    }

    // The host's own parameters hold these trims (the plug-in has told it the slot's values).
    bool holds (const Trims& t) const
    {
        return std::abs (input->getValue() - normalised (t.input)) < 1.0e-4f
            && std::abs (output->getValue() - normalised (t.output)) < 1.0e-4f;
    }

    // Writes the slot and runs the host's messages until it has heard that slot's trims, and
    // until it has handed them back to the plug-in (JUCE's host does so up to a frame later, from
    // its parameter dispatcher, over anything it wrote meanwhile).
    bool switchAndHear (bool toB, const Trims& expected, const std::atomic<bool>& giveUp)
    {
        slot->setValue (toB ? 1.0f : 0.0f);
        const bool heard = korvid::test::pumpUntil ([&] { return holds (expected) || giveUp.load(); }, 2000)
            && holds (expected);
        korvid::test::pumpFor (20);
        juce::MemoryBlock flushed; // JUCE's host hands back what it holds when it saves
        plugin->getStateInformation (flushed);
        return heard;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Steinberg::Vst::IComponent* component = nullptr;
    juce::AudioProcessorParameter* slot = nullptr;
    juce::AudioProcessorParameter* input = nullptr;
    juce::AudioProcessorParameter* output = nullptr;
};
} // namespace

// The host's UI thread writes "Preset A/B", waits until it has heard the slot's trims, writes new
// trims for that slot and switches again, as a user comparing two settings does; a worker thread
// saves the state all the while (editor closed, no audio). In the second row the UI thread had
// processed the set-up's blocks (a host that renders there): the plug-in used to take it for
// the audio thread, and after its first switch no switch ran and every save stored slot A with
// B's trims. Slot A's trims are always positive and
// slot B's negative. No save may hold a slot with the other slot's trims, and each slot must end
// with the trims last written to it. JUCE's host hands the trims a switch told it back to the
// plug-in up to a frame later: the user here writes after that (a copy that comes after the
// host's next write is a write of the host's, and lands where the host's order puts it).
TEST (SlotTrims, EachSlotKeepsTheTrimsWrittenToItWhileTheHostSwitchesAndSaves)
{
    constexpr int runs = 3, saves = 3000;
    int runsEndingWrong = 0, runsStuck = 0;
    for (const bool uiThreadProcessed : { false, true })
        for (int run = 0; run < runs; ++run)
        {
            SCOPED_TRACE ("run " + juce::String (run) + (uiThreadProcessed ? ", the UI thread processed blocks" : ""));
            TrimHost h;
            ASSERT_TRUE (h.ok());
            if (uiThreadProcessed)
            {
                h.plugin->prepareToPlay (48000.0, 128);
                juce::AudioBuffer<float> block (2, 128);
                juce::MidiBuffer midi;
                for (int b = 0; b < 8; ++b)
                {
                    block.clear();
                    h.plugin->processBlock (block, midi);
                }
            }
            const std::atomic<bool> never { false };

            // Both slots stored before the saves begin; slot A active.
            int edits = 0;
            Trims last[2] { trimsFor (false, edits), {} };
            h.write (last[0]);
            korvid::test::pumpFor (50);
            // A new slot B starts as a copy of A: nothing to hear, so the switch is given time to run.
            ASSERT_TRUE (h.switchAndHear (true, last[0], never));
            korvid::test::pumpFor (100);
            last[1] = trimsFor (true, ++edits);
            h.write (last[1]);
            ASSERT_TRUE (h.switchAndHear (false, last[0], never));

            std::vector<juce::MemoryBlock> saved;
            saved.reserve (saves);
            std::atomic<bool> savesDone { false };
            std::thread saver ([&] {
                for (int i = 0; i < saves; ++i)
                {
                    saved.push_back (host::getComponentState (*h.component));
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
                savesDone = true;
            });

            bool onB = false, stuck = false;
            while (! savesDone.load())
            {
                onB = ! onB;
                const int s = onB ? 1 : 0;
                if (! h.switchAndHear (onB, last[s], savesDone))
                {
                    // The host never heard the slot's own trims: stop switching, keep the saves going.
                    stuck = ! savesDone.load();
                    break;
                }
                last[s] = trimsFor (onB, ++edits);
                h.write (last[s]);
            }
            korvid::test::pumpUntil ([&] { return savesDone.load(); }, 120000);
            saver.join();
            korvid::test::pumpFor (100);

            int mixedSaves = 0;
            for (size_t i = 0; i < saved.size(); ++i)
            {
                const auto s = readSaved (saved[i]);
                if (holdsTheOtherSlotsTrims (s) && mixedSaves++ == 0)
                    std::printf ("run %d, first mixed save %zu: slot %g, live %g/%g, A %g/%g, B %g/%g dB\n", run, i,
                                 s.slot, s.live.input, s.live.output, s.storedA.input, s.storedA.output,
                                 s.storedB.input, s.storedB.output);
            }

            // Where the run ended: each slot, switched to, plays and stores the trims last written to it.
            bool endsWrong = false;
            for (const bool toB : { ! onB, onB })
            {
                const int s = toB ? 1 : 0;
                const bool heard = h.switchAndHear (toB, last[s], never);
                const auto state = readSaved (host::getComponentState (*h.component));
                const bool plays = state.onB() == toB && sameTrims (state.live, last[s]);
                const bool keepsOther = sameTrims (toB ? state.storedA : state.storedB, last[1 - s]);
                if (! (heard && plays && keepsOther))
                {
                    endsWrong = true;
                    std::printf (
                        "run %d ends on slot %c playing %g/%g dB (wrote %g/%g), the other slot stores %g/%g dB "
                        "(wrote %g/%g); the host holds %g/%g\n",
                        run, toB ? 'B' : 'A', state.live.input, state.live.output, last[s].input, last[s].output,
                        toB ? state.storedA.input : state.storedB.input,
                        toB ? state.storedA.output : state.storedB.output, last[1 - s].input, last[1 - s].output,
                        h.input->getValue() * 48.0 - 24.0, h.output->getValue() * 48.0 - 24.0);
                }
            }
            std::printf ("run %d: %d switches, %s, %s; %d of %zu saves hold a slot with the other slot's trims\n", run,
                         edits, stuck ? "stuck (the host never heard a slot's own trims)" : "not stuck",
                         endsWrong ? "ends with a slot not holding the trims last written to it"
                                   : "each slot ends with its own trims",
                         mixedSaves, saved.size());
            runsStuck += stuck ? 1 : 0;
            runsEndingWrong += endsWrong ? 1 : 0;
            if (uiThreadProcessed)
                h.plugin->releaseResources();
            EXPECT_EQ (mixedSaves, 0);
        }
    std::printf ("%d of %d runs stuck, %d ended with a slot not holding the trims last written to it\n", runsStuck,
                 2 * runs, runsEndingWrong);
    EXPECT_EQ (runsStuck, 0);
    EXPECT_EQ (runsEndingWrong, 0);
}
