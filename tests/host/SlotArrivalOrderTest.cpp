#include "HostChunk.h"
#include "HostComponent.h"
#include "PluginHost.h"
#include "SlotWrites.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

// Every write the host makes lands in the slot of its last "Preset A/B" write before it,
// whichever thread writes and whenever the switch runs. Slot A holds Output Trim +12 dB and
// slot B -12 dB; "x" writes +6 dB and "y" -6 dB.
namespace
{
using host::kTrimMinus12;
using host::kTrimPlus12;
constexpr float kTrimPlus6 = 0.625f, kTrimMinus6 = 0.375f;

// Where the state a host saves has the slots: which one is live and each slot's Output Trim.
struct SlotTrims
{
    bool onB = false;
    double live = std::nan (""), slotA = std::nan (""), slotB = std::nan ("");
};

SlotTrims savedTrims (const juce::MemoryBlock& componentState)
{
    using T = host::SavedParameterTrees;
    const T trees (componentState);
    return { T::valueIn (trees.live, "presetAB") > 0.5, T::valueIn (trees.live, "outputTrim"),
             T::valueIn (trees.slotA, "outputTrim"), T::valueIn (trees.slotB, "outputTrim") };
}

SlotTrims savedTrims (host::SlotHost& h)
{
    return savedTrims (host::getComponentState (*h.component));
}

// What a host that renders on its own thread does: blocks of silence, processed right there.
void render (juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        plugin.processBlock (block, midi);
    }
}
} // namespace

// A batch renderer on the host's main thread: it renders with slot A, writes Output Trim +6 dB
// (for A), slot B, then -6 dB (for B), renders and saves; writes slot A, renders and saves again.
// Each slot keeps the trim written while it was chosen, with or without the message loop
// running between the writes. The thread had processed blocks, so the plug-in used to take its
// writes for writes that came with the slot write's block and put A's +6 dB into B.
TEST (SlotArrivalOrder, ABatchRendererKeepsEachSlotsTrims)
{
    for (const int loopMs : { 0, 50, 1000 })
    {
        SCOPED_TRACE (juce::String (loopMs) + " ms of message loop between the writes");
        host::SlotHost h;
        ASSERT_TRUE (host::storeTwoSlotsOnA (h));
        const auto between = [loopMs] {
            if (loopMs > 0)
                korvid::test::pumpFor (loopMs);
        };
        h.plugin->prepareToPlay (48000.0, 128);
        render (*h.plugin, 8);

        h.trim->setValue (kTrimPlus6);
        between();
        h.slot->setValue (1.0f);
        between();
        h.trim->setValue (kTrimMinus6);
        between();
        render (*h.plugin, 8);
        const auto first = savedTrims (h);
        EXPECT_TRUE (first.onB);
        EXPECT_EQ (first.live, -6.0);
        EXPECT_EQ (first.slotA, 6.0);
        EXPECT_EQ (first.slotB, -6.0);

        h.slot->setValue (0.0f);
        between();
        render (*h.plugin, 8);
        const auto second = savedTrims (h);
        EXPECT_FALSE (second.onB);
        EXPECT_EQ (second.live, 6.0);
        EXPECT_EQ (second.slotA, 6.0);
        EXPECT_EQ (second.slotB, -6.0);
        h.plugin->releaseResources();
    }
}

// The host's main thread writes slots and trims one after another, with no editor open: right
// after one another while no audio runs, and while audio runs on another thread. Each trim lands
// in the slot of the last slot write before it (for B, x, A, y, B: A holds y, B holds x, and B is
// live). Several slot writes before a switch ran used to give one slot the other's trim and lose
// the host's write. While audio runs, JUCE's host hands each of its writes to the plug-in twice
// (at once, and again with its next block) and hands back what the plug-in told it a frame
// later: there each write waits for that, or the host's own order mixes them.
TEST (SlotArrivalOrder, EachHostWriteLandsInTheSlotOfItsLastSlotWrite)
{
    struct Row
    {
        const char* writes;
        bool onB;
        double slotA, slotB;
    };
    const Row rows[] {
        { "B x", true, 12.0, 6.0 },      { "x B", true, 6.0, -12.0 },      { "B x A", false, 12.0, 6.0 },
        { "B x A B", true, 12.0, 6.0 },  { "B x A y B", true, -6.0, 6.0 }, { "B A", false, 12.0, -12.0 },
        { "B x A y", false, -6.0, 6.0 },
    };
    for (const bool withAudio : { false, true })
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.writes) + (withAudio ? ", audio on another thread" : ", no audio"));
            host::SlotHost h;
            ASSERT_TRUE (host::storeTwoSlotsOnA (h));
            std::unique_ptr<host::AudioThread> audio;
            if (withAudio)
                audio = std::make_unique<host::AudioThread> (*h.plugin);

            for (const auto& w : juce::StringArray::fromTokens (row.writes, " ", ""))
            {
                if (w == "A" || w == "B")
                    h.slot->setValue (w == "B" ? 1.0f : 0.0f);
                else
                    h.trim->setValue (w == "x" ? kTrimPlus6 : kTrimMinus6);
                if (audio != nullptr)
                {
                    audio->beforeNextBlock ([] {});
                    host::letTheHostHandBack (*h.plugin);
                }
            }
            const float liveTrim = (float) (((row.onB ? row.slotB : row.slotA) + 24.0) / 48.0);
            const auto settled = [&] {
                const auto s = savedTrims (h);
                return s.onB == row.onB && s.slotA == row.slotA && s.slotB == row.slotB
                    && (h.slot->getValue() > 0.5f) == row.onB && std::abs (h.trim->getValue() - liveTrim) < 1.0e-4f;
            };
            korvid::test::pumpUntil (settled, 1000);
            korvid::test::pumpFor (20);
            const auto s = savedTrims (h);
            EXPECT_EQ (s.onB, row.onB);
            EXPECT_EQ (s.live, row.onB ? row.slotB : row.slotA);
            EXPECT_EQ (s.slotA, row.slotA);
            EXPECT_EQ (s.slotB, row.slotB);
            EXPECT_NEAR (h.trim->getValue(), liveTrim, 1.0e-4f) << "what the host shows";
        }
}
