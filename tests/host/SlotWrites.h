#pragma once

#include "HostChunk.h"
#include "HostComponent.h"
#include "PluginHost.h"

#include "../MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

// A host that drives the A/B slots through "Preset A/B": slot A holds Output Trim +12 dB and
// slot B -12 dB. What the plug-in plays is read from the state it saves, what the host holds
// from the host's own parameters.
namespace host
{

constexpr float kTrimPlus12 = 0.75f;  // Output Trim +12 dB of -24..24
constexpr float kTrimMinus12 = 0.25f; // and -12 dB

struct SlotHost
{
    SlotHost()
        : plugin (load())
    {
        if (plugin == nullptr)
            return;
        component = vst3Component (*plugin);
        slot = findParameter (*plugin, "Preset A/B");
        trim = findParameter (*plugin, "Output Trim");
        bypass = findParameter (*plugin, "Bypass");
    }

    bool ok() const { return component != nullptr && slot != nullptr && trim != nullptr && bypass != nullptr; }

    // Stores +12 dB in slot A and -12 dB in slot B, and leaves slot A active.
    void storeTwoSlots()
    {
        trim->setValue (kTrimPlus12);
        korvid::test::pumpFor (100);
        slot->setValue (1.0f);
        korvid::test::pumpFor (100);
        trim->setValue (kTrimMinus12);
        korvid::test::pumpFor (100);
        slot->setValue (0.0f);
        korvid::test::pumpFor (100);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Steinberg::Vst::IComponent* component = nullptr;
    juce::AudioProcessorParameter* slot = nullptr;
    juce::AudioProcessorParameter* trim = nullptr;
    juce::AudioProcessorParameter* bypass = nullptr;
};

// What one saved state holds of the slots: the slot parameter, the live Output Trim in dB and
// the bypass (NaN where missing).
struct SavedSlot
{
    double slot = std::nan (""), trimDb = std::nan (""), bypass = std::nan ("");
    bool onB() const { return slot > 0.5; }
};

inline SavedSlot readSavedSlot (const juce::MemoryBlock& componentState)
{
    SavedSlot s;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
    if (xml == nullptr)
        return s;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto value = param->getDoubleAttribute ("value");
        if (id == "presetAB")
            s.slot = value;
        else if (id == "outputTrim")
            s.trimDb = value;
        else if (id == "bypass")
            s.bypass = value;
    }
    return s;
}

// The plug-in plays the slot the host holds, with that slot's trim, and the host holds that trim.
inline bool playsWhatTheHostHolds (SlotHost& h, bool onB)
{
    const auto saved = readSavedSlot (getComponentState (*h.component));
    return saved.onB() == onB && (h.slot->getValue() > 0.5f) == onB && saved.trimDb == (onB ? -12.0 : 12.0)
        && h.trim->getValue() == (onB ? kTrimMinus12 : kTrimPlus12);
}

// The plug-in plays the slot the host holds, whatever trim it plays: JUCE's host hands each value
// the plug-in tells it back to the plug-in, with its next block (after a slot write that block
// brings) and, while it is not playing, from its parameter dispatcher up to a frame later,
// without showing it. A slot written in that window takes those values: that is the host's
// order, and the plug-in follows it.
inline bool playsTheSlotTheHostHolds (SlotHost& h, bool onB)
{
    const auto saved = readSavedSlot (getComponentState (*h.component));
    return saved.onB() == onB && (h.slot->getValue() > 0.5f) == onB;
}

// Lets JUCE's host hand back what the plug-in has told it: it does so from its parameter
// dispatcher on a timer (a frame later, or later on a busy machine), and at once when it saves.
inline void letTheHostHandBack (juce::AudioPluginInstance& plugin)
{
    korvid::test::pumpFor (20);
    juce::MemoryBlock flushed;
    plugin.getStateInformation (flushed);
    korvid::test::pumpFor (10);
}

// Pumps the host's message loop until the plug-in and the host agree on the given slot (a
// switch is told to the host from the plug-in's message thread), then until the host has handed
// back what it was told, in case that or a late switch undoes it.
inline bool settlesOn (SlotHost& h, bool onB, bool (*agree) (SlotHost&, bool) = playsWhatTheHostHolds)
{
    korvid::test::pumpUntil ([&] { return agree (h, onB); }, 1000);
    letTheHostHandBack (*h.plugin);
    return agree (h, onB);
}

// With the bundle loaded, stores +12 dB in slot A and -12 dB in slot B and waits until the
// plug-in and the host agree on slot A again.
inline bool storeTwoSlotsOnA (SlotHost& h)
{
    if (! h.ok())
        return false;
    h.storeTwoSlots();
    return settlesOn (h, false);
}

// A pause of up to two milliseconds that runs no messages, so the second of two host writes
// lands anywhere in the switch that the first one set going.
inline void pauseWithoutMessages (std::mt19937& random)
{
    const auto until = std::chrono::steady_clock::now()
        + std::chrono::microseconds (std::uniform_int_distribution<> (0, 2000) (random));
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

// Prints where a trial that failed ended (the first one only): what the plug-in plays and
// stores in each slot, and what the host holds.
inline void describeFirstFailure (SlotHost& h, int trial, bool ok, bool& described)
{
    if (ok || std::exchange (described, true))
        return;
    const auto chunk = getComponentState (*h.component);
    const auto saved = readSavedSlot (chunk);
    std::printf ("trial %d ended playing slot %g at %g dB; the host holds slot %g, trim %g\n", trial, saved.slot,
                 saved.trimDb, h.slot->getValue(), h.trim->getValue());
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        for (auto* wrapper : xml->getChildIterator())
            if (auto* slot = wrapper->getFirstChildElement();
                slot != nullptr && wrapper->getTagName().startsWith ("abSlot"))
                for (auto* param : slot->getChildWithTagNameIterator ("PARAM"))
                    if (param->getStringAttribute ("id") == "outputTrim")
                        std::printf ("  %s stores %s dB\n", wrapper->getTagName().toRawUTF8(),
                                     param->getStringAttribute ("value").toRawUTF8());
}

// Trials in which the host writes slot B and then, after a short pause, slot A on its UI thread:
// returns how many ended anywhere but on slot A as the host holds it. With `echoes`, JUCE's host
// may hand B's values back with the block that brings A (audio plays), so each trial starts from
// the two slots restored, and only the slot and what the host holds are compared.
inline int trialsNotEndingOnTheLastWrite (SlotHost& h, int trials, bool echoes = false)
{
    std::mt19937 random (149);
    int wrong = 0, handedBack = 0;
    bool described = false;
    juce::MemoryBlock start;
    h.plugin->getStateInformation (start);
    for (int i = 0; i < trials; ++i)
    {
        if (echoes)
        {
            h.plugin->setStateInformation (start.getData(), (int) start.getSize());
            letTheHostHandBack (*h.plugin);
        }
        h.slot->setValue (1.0f);
        pauseWithoutMessages (random);
        h.slot->setValue (0.0f);
        const bool ok = settlesOn (h, false, echoes ? playsTheSlotTheHostHolds : playsWhatTheHostHolds);
        describeFirstFailure (h, i, ok, described);
        wrong += ok ? 0 : 1;
        handedBack += ok && ! playsWhatTheHostHolds (h, false) ? 1 : 0;
    }
    if (echoes)
        std::printf ("JUCE's host handed a value the plug-in told it back over a newer one in %d of %d trials\n",
                     handedBack, trials);
    return wrong;
}

// The host's audio thread: processes blocks without pause and, before a block, runs what the
// test hands it (parameter writes that then reach the plug-in with that block).
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p)
        : plugin (p)
    {
        plugin.prepareToPlay (48000.0, 128);
        thread = std::thread ([this] {
            juce::AudioBuffer<float> block (2, 128);
            juce::MidiBuffer midi;
            while (! stopping.load())
            {
                std::function<void()> job;
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    std::swap (job, next);
                }
                if (job)
                    job();
                block.clear();
                plugin.processBlock (block, midi);
                ++processed;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
        // JUCE's host hands the plug-in, with its first block, every value it was given since
        // the last one: its own writes and the plug-in's edits. A trial starts after that.
        beforeNextBlock ([] {});
    }

    ~AudioThread()
    {
        stopping = true;
        thread.join();
        plugin.releaseResources();
    }

    // Runs the job before a coming block and waits (without running messages) until it has run
    // and that block has been processed: a VST3 host hands its writes over inside the block's
    // call, so nothing the plug-in does on the message thread comes between the two.
    void beforeNextBlock (std::function<void()> job)
    {
        constexpr std::uint64_t notRunYet = ~std::uint64_t { 0 };
        // Shared with the audio thread, which may run the job after a wait that ran out.
        auto blocksBeforeJob = std::make_shared<std::atomic<std::uint64_t>> (notRunYet);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            next = [this, job = std::move (job), blocksBeforeJob] {
                job();
                *blocksBeforeJob = processed.load();
            };
        }
        // Bounded, so a stuck plug-in fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((blocksBeforeJob->load() == notRunYet || processed.load() <= blocksBeforeJob->load())
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_LT (std::chrono::steady_clock::now(), deadline) << "no block came for ten seconds";
    }

private:
    juce::AudioPluginInstance& plugin;
    std::mutex mutex;
    std::function<void()> next;
    std::atomic<std::uint64_t> processed { 0 }; // blocks processed so far
    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace host
