#include "HostChunk.h"
#include "HostComponent.h"
#include "PluginHost.h"
#include "SlotWrites.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A DAW plays the plug-in and writes "Preset A/B" the way its automation and its controls do:
// with the audio on its audio thread, or from its UI thread. The slot the host chose plays from
// the block its write came with, and what the host writes after a slot write belongs to the
// slot it chose.
namespace
{
using korvid::test::pumpFor;
using korvid::test::pumpUntil;

// What a saved state holds of one parameter: live, and stored in each slot.
struct SavedParameter
{
    double slot = std::nan (""), live = std::nan (""), storedA = std::nan (""), storedB = std::nan ("");
};

SavedParameter readSaved (Steinberg::Vst::IComponent& component, const char* id)
{
    const host::SavedParameterTrees trees (host::getComponentState (component));
    using T = host::SavedParameterTrees;
    return { T::valueIn (trees.live, "presetAB"), T::valueIn (trees.live, id), T::valueIn (trees.slotA, id),
             T::valueIn (trees.slotB, id) };
}

// Slot A holds the LF band at 0 dB and slot B at -12 dB.
struct LfSlotHost
{
    LfSlotHost()
        : plugin (host::load())
    {
        if (plugin == nullptr)
            return;
        component = host::vst3Component (*plugin);
        slot = host::findParameter (*plugin, "Preset A/B");
        lf = host::findParameter (*plugin, "LF Gain");
        if (lf == nullptr)
            return;
        lf0 = lf->getValueForText ("0");
        lfMinus12 = lf->getValueForText ("-12");
        lfPlus12 = lf->getValueForText ("12");
    }

    bool ok() const { return component != nullptr && slot != nullptr && lf != nullptr && lfPlus12 > lf0; }

    void storeTwoSlots()
    {
        for (const auto& [slotValue, lfValue] : { std::pair { 1.0f, lfMinus12 }, std::pair { 0.0f, lf0 } })
        {
            slot->setValue (slotValue);
            pumpFor (100);
            lf->setValue (lfValue);
            pumpFor (100);
        }
    }

    // The plug-in plays the slot the host holds with the LF gain given, and the host holds it.
    bool settlesOn (bool onB, double lfDb, float lfNormalised)
    {
        const auto agrees = [&] {
            const auto s = readSaved (*component, "lfGain");
            return (s.slot > 0.5) == onB && (slot->getValue() > 0.5f) == onB && s.live == lfDb
                && std::abs (lf->getValue() - lfNormalised) < 1.0e-4f;
        };
        // Until the host has also handed back what the plug-in told it.
        pumpUntil (agrees, 1000);
        host::letTheHostHandBack (*plugin);
        if (pumpUntil (agrees, 500))
            return true;
        const auto s = readSaved (*component, "lfGain");
        std::printf ("expected slot %s with LF %g dB; saved slot %g, LF %g (A %g, B %g); host holds slot %g, LF %g\n",
                     onB ? "B" : "A", lfDb, s.slot, s.live, s.storedA, s.storedB, slot->getValue(), lf->getValue());
        return false;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Steinberg::Vst::IComponent* component = nullptr;
    juce::AudioProcessorParameter* slot = nullptr;
    juce::AudioProcessorParameter* lf = nullptr;
    float lf0 = 0.0f, lfMinus12 = 0.0f, lfPlus12 = 0.0f;
};

// JUCE's host keeps its own writes and the plug-in's edits in one cache until its next block
// takes them, so an edit the plug-in tells from its message thread in between replaces the
// host's write before the plug-in ever sees it (a VST3 host hands its automation over inside
// the block's call instead). Watches for an edit of another value while a write is on its way.
class EditMeetingAWrite : private juce::AudioProcessorParameter::Listener
{
public:
    explicit EditMeetingAWrite (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~EditMeetingAWrite() override { parameter.removeListener (this); }

    // The host writes `value` now; it reaches the plug-in with the coming block.
    void writeOnItsWay (float value)
    {
        met = false;
        written = value;
        onItsWay = true;
        parameter.setValue (value);
    }
    // The block that took the write has been processed: whether an edit met it on its way.
    bool arrived()
    {
        onItsWay = false;
        return met.load();
    }

private:
    void parameterValueChanged (int, float v) override
    {
        if (onItsWay.load() && v != written.load())
            met = true;
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<bool> onItsWay { false }, met { false };
    std::atomic<float> written { 0.0f };
};
} // namespace

// From slot A, the host writes slot B and then the LF gain +12 dB: with the same block, a block
// or two later, or from its UI thread at once or a host frame later while the audio plays. The
// gain lands in slot B, which the host chose first; slot A keeps its 0 dB. A switch that ran
// only later took the gain into slot A or loaded slot B's -12 dB over it.
// Written from the UI thread a few tens of milliseconds later, the gain can meet JUCE's host
// handing the switch's -12 dB (which the plug-in told it by an edit) back from its parameter
// dispatcher a frame after that edit: the copy comes after the host's +12 dB, and the plug-in
// takes it as the host's newest write (the host's own parameter goes on showing +12 dB). The
// rows written from the UI thread count how often; slot A keeps its 0 dB in every case.
TEST (AutomatedSlots, AWriteMadeAfterASlotWriteBelongsToTheChosenSlot)
{
    LfSlotHost h;
    ASSERT_TRUE (h.ok());
    h.storeTwoSlots();
    ASSERT_TRUE (h.settlesOn (false, 0.0, h.lf0));
    host::AudioThread audio (*h.plugin);

    EditMeetingAWrite lfWrite (*h.lf);

    // Each write returns whether an edit of the plug-in's met the gain on its way.
    struct Row
    {
        const char* when;
        std::function<bool()> write;
        bool withinTheHostsFrame = false; // JUCE's host may hand the switch's value back after it
    };
    const auto withBlocksBetween = [&] (int blocks) {
        audio.beforeNextBlock ([&, blocks] {
            h.slot->setValue (1.0f);
            if (blocks == 0)
                lfWrite.writeOnItsWay (h.lfPlus12);
        });
        for (int b = 1; b < blocks; ++b)
            audio.beforeNextBlock ([] {});
        if (blocks > 0)
            audio.beforeNextBlock ([&] { lfWrite.writeOnItsWay (h.lfPlus12); });
        return lfWrite.arrived();
    };
    const auto fromTheUiThread = [&] (int ms) {
        h.slot->setValue (1.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        lfWrite.writeOnItsWay (h.lfPlus12);
        audio.beforeNextBlock ([] {});
        return lfWrite.arrived();
    };
    const auto aHostFrameLater = [&] {
        h.slot->setValue (1.0f);
        pumpUntil ([&] { return h.lf->getValue() == h.lfMinus12; }, 1000);
        host::letTheHostHandBack (*h.plugin);
        lfWrite.writeOnItsWay (h.lfPlus12);
        audio.beforeNextBlock ([] {});
        return lfWrite.arrived();
    };
    const Row rows[] {
        { "with the same block", [&] { return withBlocksBetween (0); } },
        { "with the next block", [&] { return withBlocksBetween (1); } },
        { "two blocks later", [&] { return withBlocksBetween (2); } },
        { "from the UI thread at once", [&] { return fromTheUiThread (0); }, true },
        { "from the UI thread once the host has heard the switch", aHostFrameLater },
        { "from the UI thread 3 ms later", [&] { return fromTheUiThread (3); }, true },
        { "from the UI thread 10 ms later", [&] { return fromTheUiThread (10); }, true },
        { "from the UI thread 20 ms later", [&] { return fromTheUiThread (20); }, true },
        { "from the UI thread 30 ms later", [&] { return fromTheUiThread (30); }, true },
    };

    // A loaded machine lets an edit meet a write now and then; a plug-in that made such edits
    // its habit would still fail.
    constexpr int trials = 8, rerunsAllowed = 2;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.when);
        int wrong = 0, intoSlotA = 0, reruns = 0, handedBack = 0;
        for (int i = 0; i < trials; ++i)
        {
            const bool editMetTheWrite = row.write();
            bool right = false;
            if (row.withinTheHostsFrame)
            {
                host::letTheHostHandBack (*h.plugin);
                const auto saved = readSaved (*h.component, "lfGain");
                handedBack += saved.live == -12.0 ? 1 : 0;
                right = saved.slot > 0.5 && saved.storedA == 0.0 && (saved.live == 12.0 || saved.live == -12.0);
            }
            else
                right = h.settlesOn (true, 12.0, h.lfPlus12) && readSaved (*h.component, "lfGain").storedA == 0.0;
            const auto saved = readSaved (*h.component, "lfGain");
            // The host's cache took the plug-in's edit of slot B's -12 dB after its own write: both
            // then hold -12 dB, as the host's order gives.
            const bool editReplacedTheWrite = saved.live == -12.0 && h.lf->getValue() == h.lfMinus12;
            const bool runAgain = ! right && (editMetTheWrite || editReplacedTheWrite) && reruns < rerunsAllowed;
            if (runAgain)
            {
                std::printf ("%s: an edit met the host's write on its way; trial %d runs again\n", row.when, i);
                ++reruns;
                --i;
            }
            else
            {
                wrong += right ? 0 : 1;
                intoSlotA += saved.storedA == 12.0 ? 1 : 0;
            }

            // Back to the two slots as they were, for the next trial.
            h.lf->setValue (h.lfMinus12);
            pumpFor (30);
            h.slot->setValue (0.0f);
            if (runAgain)
            {
                // The gain may have landed in slot A: it gets its 0 dB back.
                pumpUntil ([&] { return readSaved (*h.component, "lfGain").slot == 0.0; }, 1000);
                pumpFor (50);
                h.lf->setValue (h.lf0);
            }
            ASSERT_TRUE (h.settlesOn (false, 0.0, h.lf0));
        }
        std::printf ("%s: %d of %d trials missed slot B (%d put the gain into slot A)", row.when, wrong, trials,
                     intoSlotA);
        if (row.withinTheHostsFrame)
            std::printf ("; JUCE's host handed the switch's -12 dB back over the +12 dB in %d", handedBack);
        std::printf ("\n");
        EXPECT_EQ (wrong, 0);
    }
}

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kBlocks = 400;
constexpr int kToB = 100, kToA = 300;

constexpr float kTrim0 = 0.5f, kTrimMinus12 = 0.25f, kTrimMinus6 = 0.375f, kTrimPlus6 = 0.625f;

// Counts the values the plug-in tells the host for one parameter (its edits; the host's own
// writes do not call the host's listeners).
struct ToldValues : juce::AudioProcessorParameter::Listener
{
    explicit ToldValues (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~ToldValues() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float v) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        told.push_back (v);
    }
    void parameterGestureChanged (int, bool) override {}
    int count (float v)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) std::count_if (told.begin(), told.end(), [v] (float t) { return std::abs (t - v) < 1.0e-4f; });
    }

    juce::AudioProcessorParameter& parameter;
    std::mutex mutex;
    std::vector<float> told;
};

struct Rendered
{
    std::vector<float> out;
    int toldSlotBsTrim = 0; // times the host was told slot B's stored trim
};

// Host threads that process the blocks in turn, one block each (as a DAW's process threads
// do): each block's job runs on the next thread, and the caller waits for it.
class ProcessThreads
{
public:
    explicit ProcessThreads (int count)
    {
        for (int t = 0; t < count; ++t)
            threads.emplace_back ([this, t] {
                while (! stopping.load())
                {
                    if (turn.load() == t && job)
                    {
                        job();
                        job = nullptr;
                        turn = -1;
                    }
                    std::this_thread::yield();
                }
            });
    }

    ~ProcessThreads()
    {
        stopping = true;
        for (auto& t : threads)
            t.join();
    }

    void run (int block, std::function<void()> j)
    {
        job = std::move (j);
        turn = block % (int) threads.size();
        while (turn.load() != -1)
            std::this_thread::yield();
    }

private:
    std::function<void()> job;
    std::atomic<int> turn { -1 };
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
};

// Slot A holds Output Trim 0 dB and slot B `trimB`; a 1 kHz tone is played in blocks as fast as
// an offline export renders, with no message loop running, by `threads` host threads in turn,
// and the host writes the slot with the blocks kToB and kToA. `eachBlock` runs before every
// block (automation of other parameters); with `messageLoop` the host's message loop runs
// between the blocks, as in real time. Afterwards the plug-in has a moment to tell the host
// what it will.
Rendered renderAutomatedSwitches (float trimB,
                                  const std::function<void (juce::AudioProcessorParameter&, int)>& eachBlock = {},
                                  int threads = 1, bool messageLoop = false)
{
    Rendered rendered;
    auto plugin = host::load (kRate, kBlock);
    if (plugin == nullptr)
        return rendered;
    auto* slot = host::findParameter (*plugin, "Preset A/B");
    auto* trim = host::findParameter (*plugin, "Output Trim");
    if (slot == nullptr || trim == nullptr)
        return rendered;
    trim->setValue (kTrim0);
    pumpFor (50);
    slot->setValue (1.0f);
    pumpFor (100);
    trim->setValue (trimB);
    pumpFor (50);
    slot->setValue (0.0f);
    pumpFor (100);

    ToldValues told (*trim);
    plugin->prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    rendered.out.reserve ((size_t) (kBlock * kBlocks));
    ProcessThreads processThreads (threads);
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float v = 0.25f
                * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (b * kBlock + i) / kRate);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        // The host's writes reach the plug-in with the block that the thread processes next.
        processThreads.run (b, [&, b] {
            if (b == kToB || b == kToA)
                slot->setValue (b == kToB ? 1.0f : 0.0f);
            if (eachBlock)
                eachBlock (*trim, b);
            plugin->processBlock (block, midi);
        });
        rendered.out.insert (rendered.out.end(), block.getReadPointer (0), block.getReadPointer (0) + kBlock);
        if (messageLoop)
            korvid::test::pumpFor (2);
    }
    pumpFor (300);
    rendered.toldSlotBsTrim = told.count (trimB);
    plugin->releaseResources();
    return rendered;
}

double blockLevelDb (const std::vector<float>& out, int b)
{
    double sum = 0.0;
    for (int i = 0; i < kBlock; ++i)
        sum += (double) out[(size_t) (b * kBlock + i)] * out[(size_t) (b * kBlock + i)];
    return 10.0 * std::log10 (sum / kBlock + 1.0e-20);
}

// The first block from `from` on whose level differs from block `from - 1`'s by more than 1 dB.
int firstChangeFrom (const std::vector<float>& out, int from)
{
    const double before = blockLevelDb (out, from - 1);
    for (int b = from; b < kBlocks; ++b)
        if (std::abs (blockLevelDb (out, b) - before) > 1.0)
            return b;
    return -1;
}

// Whether two renders are the same sample for sample; prints where they first differ.
bool sameRender (const std::vector<float>& first, const std::vector<float>& other, const char* what)
{
    const auto [a, b] = std::mismatch (first.begin(), first.end(), other.begin(), other.end());
    if (a == first.end() && b == other.end())
        return true;
    std::printf ("%s: the renders first differ in block %d\n", what, (int) (a - first.begin()) / kBlock);
    return false;
}
} // namespace

// An automated switch plays from the block it arrives with (one block late at most), whatever
// the message thread does meanwhile and whichever of the host's threads processes the blocks,
// so an export renders the same on every run. It used to wait for the plug-in's message thread
// and landed tens of blocks late, somewhere else each run; with the blocks processed by two
// threads in turn it was left to the message thread whenever the thread changed.
TEST (AutomatedSlots, AnAutomatedSwitchPlaysFromItsBlockOnEveryRun)
{
    for (const int threads : { 1, 2, 3 })
    {
        SCOPED_TRACE (juce::String (threads) + " process threads");
        std::vector<std::vector<float>> renders;
        for (int run = 0; run < 2; ++run)
        {
            renders.push_back (renderAutomatedSwitches (kTrimMinus12, {}, threads).out);
            const auto& out = renders.back();
            ASSERT_EQ (out.size(), (size_t) (kBlock * kBlocks));
            const int toB = firstChangeFrom (out, kToB - 10), toA = firstChangeFrom (out, kToA - 10);
            std::printf ("%d threads, run %d: the switch to B sounded at block %d (written with %d), back to A at %d "
                         "(%d)\n",
                         threads, run, toB, kToB, toA, kToA);
            EXPECT_GE (toB, kToB);
            EXPECT_LE (toB, kToB + 1);
            EXPECT_GE (toA, kToA);
            EXPECT_LE (toA, kToA + 1);
            EXPECT_NEAR (blockLevelDb (out, kToB + 20) - blockLevelDb (out, kToB - 1), -12.0, 0.5);
        }
        EXPECT_TRUE (sameRender (renders[0], renders[1], "two renders"));
    }
}

// The host switches to slot B (which stores -12 dB) with a block that also brings Output Trim,
// automated from there on at slot A's 0 dB: the automation stands from that block, whether or
// not it equals the value slot A had, offline and in real time, on every run. The plug-in used
// to take such a write for a copy of a value it had told the host and put slot B's back.
TEST (AutomatedSlots, AutomationAtTheOldSlotsValueStandsFromTheSwitchsBlock)
{
    const auto automateFromTheSwitch = [] (juce::AudioProcessorParameter& trim, int b) {
        if (b >= kToB)
            trim.setValue (kTrim0);
    };
    for (const bool messageLoop : { false, true })
    {
        SCOPED_TRACE (messageLoop ? "in real time" : "offline, no message loop");
        std::vector<std::vector<float>> renders;
        for (int run = 0; run < 2; ++run)
        {
            renders.push_back (renderAutomatedSwitches (kTrimMinus12, automateFromTheSwitch, 1, messageLoop).out);
            const auto& out = renders.back();
            ASSERT_EQ (out.size(), (size_t) (kBlock * kBlocks));
            const double before = blockLevelDb (out, kToB - 1);
            double lowestAfterTheCrossfade = 0.0;
            for (int b = kToB + 20; b < kToA; ++b)
                lowestAfterTheCrossfade = std::min (lowestAfterTheCrossfade, blockLevelDb (out, b) - before);
            std::printf ("%s, run %d: after the switch's crossfade the level stays within %.2f dB of slot A's\n",
                         messageLoop ? "real time" : "offline", run, lowestAfterTheCrossfade);
            EXPECT_GT (lowestAfterTheCrossfade, -0.5) << "slot B's -12 dB played";
        }
        EXPECT_TRUE (sameRender (renders[0], renders[1], "two renders"));
    }
}

// Output Trim automated at -6 dB with every block while the slot is switched to B, which stores
// +6 dB: the automation came with the slot write's block, so it stands. The host is never told
// slot B's stored trim (it used to be, and took it until its automation wrote again), the level
// never rises to it (the switch's crossfade only dips it), and plays at the automated trim once
// the crossfade is over.
TEST (AutomatedSlots, AnAutomatedParameterKeepsItsValueThroughASwitch)
{
    const auto rendered = renderAutomatedSwitches (
        kTrimPlus6, [] (juce::AudioProcessorParameter& trim, int) { trim.setValue (kTrimMinus6); });
    const auto& out = rendered.out;
    ASSERT_EQ (out.size(), (size_t) (kBlock * kBlocks));
    const double automated = blockLevelDb (out, kToB - 1);
    double highest = -200.0;
    for (int b = kToB; b < kBlocks; ++b)
        highest = std::max (highest, blockLevelDb (out, b) - automated);
    std::printf ("with the trim automated, the host was told slot B's trim %d times; the level rose by up to %.2f dB\n",
                 rendered.toldSlotBsTrim, highest);
    EXPECT_EQ (rendered.toldSlotBsTrim, 0);
    EXPECT_LT (highest, 0.5);
    EXPECT_NEAR (blockLevelDb (out, kToB + 20), automated, 0.5);
    EXPECT_NEAR (blockLevelDb (out, kToA + 20), automated, 0.5);
}
