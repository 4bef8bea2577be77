#include "HostChunk.h"
#include "HostComponent.h"
#include "HostEdits.h"
#include "PluginHost.h"
#include "SlotWrites.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

// JUCE's host hands each write to the plug-in twice: while its transport is stopped, a write
// from its UI thread reaches the plug-in at once through its controller and again with its next
// block, a write that came with a block comes again through its controller, and what the plug-in
// told it by an edit comes back with a block. Each counts once, where it first came, whatever
// slot was chosen in between. Slot A holds Output Trim +12 dB and slot B -12 dB.
namespace
{
using host::kTrimMinus12;
using host::kTrimPlus12;
constexpr float kTrimPlus6 = 0.625f, kTrimMinus6 = 0.375f;

double trimDb (float normalised)
{
    return normalised * 48.0 - 24.0;
}

struct SlotTrims
{
    bool onB = false;
    double live = std::nan (""), slotA = std::nan (""), slotB = std::nan ("");
};

SlotTrims savedTrims (Steinberg::Vst::IComponent& component, const char* id = "outputTrim")
{
    using T = host::SavedParameterTrees;
    const T trees (host::getComponentState (component));
    return { T::valueIn (trees.live, "presetAB") > 0.5, T::valueIn (trees.live, id), T::valueIn (trees.slotA, id),
             T::valueIn (trees.slotB, id) };
}

// A host's play head that reports its transport playing.
struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples.load());
        return info;
    }
    std::atomic<juce::int64> samples { 0 };
};
} // namespace

// The host's UI thread writes one right after another while blocks run on its audio thread and
// the transport is stopped (a DAW while the user edits): each trim lands in the slot of the last
// slot write before it, and the slot written last plays with what it holds, also once the next
// blocks have brought every write again and the host has been told the slot's values.
TEST (SlotRepeats, WritesFromTheUiThreadWhileStoppedBlocksRunCountOnce)
{
    struct Row
    {
        const char* writes;
        bool onB;
        double slotA, slotB;
    };
    const Row rows[] {
        { "+6 B", true, 6.0, -12.0 },
        { "B +6 A", false, 12.0, 6.0 },
        { "B +6 A -6 B", true, -6.0, 6.0 },
    };
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    juce::MemoryBlock start; // as the host saves and restores it, its controller included
    h.plugin->getStateInformation (start);
    host::AudioThread audio (*h.plugin);

    constexpr int trials = 10;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.writes);
        int wrong = 0;
        for (int i = 0; i < trials; ++i)
        {
            h.plugin->setStateInformation (start.getData(), (int) start.getSize());
            host::letTheHostHandBack (*h.plugin);
            audio.beforeNextBlock ([] {});
            for (const auto& w : juce::StringArray::fromTokens (row.writes, " ", ""))
            {
                if (w == "A" || w == "B")
                    h.slot->setValue (w == "B" ? 1.0f : 0.0f);
                else
                    h.trim->setValue (w == "+6" ? kTrimPlus6 : kTrimMinus6);
            }
            const double liveDb = row.onB ? row.slotB : row.slotA;
            const auto settled = [&] {
                const auto s = savedTrims (*h.component);
                return s.onB == row.onB && s.live == liveDb && s.slotA == row.slotA && s.slotB == row.slotB
                    && (h.slot->getValue() > 0.5f) == row.onB && trimDb (h.trim->getValue()) == liveDb;
            };
            korvid::test::pumpUntil (settled, 2000);
            host::letTheHostHandBack (*h.plugin);
            audio.beforeNextBlock ([] {});
            korvid::test::pumpFor (30);
            if (! settled())
            {
                const auto s = savedTrims (*h.component);
                std::printf ("trial %d: slot %s live %g dB, A %g, B %g; the host holds slot %g, %g dB\n", i,
                             s.onB ? "B" : "A", s.live, s.slotA, s.slotB, h.slot->getValue(),
                             trimDb (h.trim->getValue()));
                ++wrong;
            }
        }
        EXPECT_EQ (wrong, 0) << "of " << trials;
    }
}

// With the transport playing, the host's automation switches to slot B with one block and back to
// A two blocks later, while the plug-in's message thread runs between the blocks and tells the
// host B's values: what it told comes back with the host's next blocks, after A was chosen again.
// Slot A keeps its settings and plays them, in what plays and in the save.
TEST (SlotRepeats, TwoAutomatedSwitchesTwoBlocksApartKeepEachSlot)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    juce::MemoryBlock start; // as the host saves and restores it, its controller included
    h.plugin->getStateInformation (start);
    PlayingHead head;
    h.plugin->setPlayHead (&head);
    h.plugin->prepareToPlay (48000.0, 128);
    host::HostWorker audio;
    juce::AudioBuffer<float> buffer (2, 128);
    const auto block = [&] (std::function<void()> write) {
        audio.post ([&, write] {
            if (write)
                write();
            buffer.clear();
            juce::MidiBuffer midi;
            h.plugin->processBlock (buffer, midi);
            head.samples += 128;
        });
        host::pumpUntilOrEnd ([&] { return audio.finished(); }, 10000, "a block");
        korvid::test::pumpFor (12); // a tick of the plug-in's message thread and a frame of the host's
    };

    constexpr int trials = 10;
    int wrong = 0;
    for (int i = 0; i < trials; ++i)
    {
        h.plugin->setStateInformation (start.getData(), (int) start.getSize());
        host::letTheHostHandBack (*h.plugin);
        for (int b = 0; b < 4; ++b)
            block ({});
        block ([&] { h.slot->setValue (1.0f); });
        block ({});
        block ([&] { h.slot->setValue (0.0f); });
        for (int b = 0; b < 8; ++b)
            block ({});
        const auto s = savedTrims (*h.component);
        const bool ok = ! s.onB && s.live == 12.0 && s.slotA == 12.0 && s.slotB == -12.0;
        if (! ok)
            std::printf ("trial %d: slot %s live %g dB, A %g, B %g\n", i, s.onB ? "B" : "A", s.live, s.slotA, s.slotB);
        wrong += ok ? 0 : 1;
    }
    h.plugin->releaseResources();
    h.plugin->setPlayHead (nullptr);
    EXPECT_EQ (wrong, 0) << "of " << trials;
}

// Polarity comes before "Preset A/B" in the parameter order, and JUCE's host hands a block's
// changes over in that order: Polarity automated on the block of an automated switch belongs to
// the slot the block switches to, plays from it, and the slot left keeps its own.
TEST (SlotRepeats, PolarityAutomatedOnTheSwitchsBlockBelongsToTheNewSlot)
{
    host::SlotHost h;
    ASSERT_TRUE (host::storeTwoSlotsOnA (h));
    auto* polarity = host::findParameter (*h.plugin, "Polarity");
    ASSERT_NE (polarity, nullptr);
    juce::MemoryBlock start; // as the host saves and restores it, its controller included
    h.plugin->getStateInformation (start);
    host::AudioThread audio (*h.plugin);

    constexpr int trials = 10;
    int wrong = 0;
    for (int i = 0; i < trials; ++i)
    {
        h.plugin->setStateInformation (start.getData(), (int) start.getSize());
        host::letTheHostHandBack (*h.plugin);
        audio.beforeNextBlock ([] {});
        audio.beforeNextBlock ([&] {
            h.slot->setValue (1.0f);
            polarity->setValue (1.0f);
        });
        korvid::test::pumpFor (60);
        audio.beforeNextBlock ([] {});
        const auto s = savedTrims (*h.component, "polarity");
        const bool ok = s.onB && s.live == 1.0 && s.slotB == 1.0 && s.slotA == 0.0
            && savedTrims (*h.component).live == -12.0;
        if (! ok)
            std::printf ("trial %d: slot %s, polarity live %g, A %g, B %g\n", i, s.onB ? "B" : "A", s.live, s.slotA,
                         s.slotB);
        wrong += ok ? 0 : 1;
    }
    EXPECT_EQ (wrong, 0) << "of " << trials;
}

// A host runs many plug-ins on one audio thread. Instance 1 gets an automated switch with a
// block and tells the host the values it switched; instance 2, processed on the same thread
// before instance 1's next block, changed nothing and tells its host nothing: no value, no
// gesture, no edit.
TEST (SlotRepeats, TwoInstancesOnOneAudioThreadTellOnlyWhatEachChanged)
{
    host::SlotHost first, second;
    ASSERT_TRUE (host::storeTwoSlotsOnA (first));
    ASSERT_TRUE (second.ok());
    std::atomic<int> secondHeard { 0 };
    host::HostEdits edits (*second.plugin,
                           [&] (juce::AudioProcessorParameter&, host::HostEdits::Kind, float) { ++secondHeard; });
    first.plugin->prepareToPlay (48000.0, 128);
    second.plugin->prepareToPlay (48000.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> writeSlot { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            if (writeSlot.exchange (false))
                first.slot->setValue (1.0f);
            block.clear();
            first.plugin->processBlock (block, midi);
            block.clear();
            second.plugin->processBlock (block, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    korvid::test::pumpUntil ([&] { return blocks.load() > 20; }, 2000);
    secondHeard = 0;
    writeSlot = true;
    const bool told = korvid::test::pumpUntil (
        [&] { return std::abs (first.trim->getValue() - kTrimMinus12) < 1.0e-4f; }, 2000);
    korvid::test::pumpFor (200);
    stop = true;
    audio.join();
    first.plugin->releaseResources();
    second.plugin->releaseResources();

    EXPECT_TRUE (told) << "instance 1 told its host the trim it switched to";
    EXPECT_EQ (secondHeard.load(), 0) << "instance 2 told its host something";
    EXPECT_TRUE (savedTrims (*first.component).onB);
}
