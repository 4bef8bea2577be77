#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"
#include "processor/SlotJournal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace korvid
{

// A slot's settings: every parameter's real value, in parameter order.
using SlotValues = ParameterValues;

// The A/B slots' stored settings (a slot that was never stored has none).
struct AbSlots
{
    SlotValues values[2] {};
    bool stored[2] { false, false };
};

// What a writer puts into the parameters: a slot's settings, a preset, a copy or a restored
// state, all written one way. The host's writes that arrived after `since` stand.
struct SlotPlan
{
    SlotValues target {};
    ParameterSet keep = 0; // left as they are
    SlotJournal::Ticket since = 0;
    bool slotChanged = false;
    // A load, copy or restore crossfades the chain even when no value changes; a switch only
    // when its slot's settings differ.
    bool alwaysCrossfade = false;
};

// Owns the A/B state: the two slots, which one the live settings belong to, the order of the
// host's writes around its slot writes (the journal), the preset each slot came from, and the
// preset list flag. The slots are worked out from one record, read under one short lock that
// is never held while anything else is called: a switch stores what it works out, a save
// stores what a switch would, so a save never holds a half-switched mix. Writing the
// parameters is the processor's part.
// It also tells the editor whenever state that is not a parameter may have been replaced
// (host restore, preset, user default, factory default, slot switch or copy, channel copy), so
// an open window never has to guess from parameter callbacks or polling.
class PresetSlots : private juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // On the message thread, after the replacement has finished.
        virtual void presetStateReplaced() = 0;
    };

    // Spans one operation that may replace state; the message goes out when the outermost
    // one ends, once, and only when one of them replaced it.
    class Replacement
    {
    public:
        explicit Replacement (PresetSlots& s)
            : slots (s)
        {
            ++slots.replacementDepth;
        }
        ~Replacement() { slots.endReplacement(); }
        void markReplaced() noexcept { slots.replacedMeanwhile = true; }

    private:
        PresetSlots& slots;
        JUCE_DECLARE_NON_COPYABLE (Replacement)
    };

    explicit PresetSlots (const juce::Array<juce::AudioProcessorParameter*>& parameters);
    ~PresetSlots() override { cancelPendingUpdate(); }

    // Atomic so the editor reads them without the data lock.
    std::atomic<bool> presetListDirty { false };
    std::atomic<int> currentPresetId { kPresetIdFactoryDefault };
    // The slot the live settings belong to.
    std::atomic<bool> activeABSlot { false };
    // The preset each slot came from; changed under the data lock (setLivePreset and the writers'
    // plans), read anywhere.
    std::atomic<int> abSlotPresetId[2] { { kPresetIdFactoryDefault }, { kPresetIdFactoryDefault } };

    int activeSlot() const noexcept { return activeABSlot.load() ? 1 : 0; }
    // The slot the host chose last; the live settings follow it once its switch has run.
    bool chosenSlotOnB() const noexcept { return journal.chosenOnB(); }
    bool switchWanted() const noexcept { return journal.switchWanted(); }

    // The preset the live slot came from, and each slot's (any thread but the audio thread).
    struct LivePreset
    {
        int currentId = 0;
        int slotId = 0;
        juce::String slotName;
    };
    LivePreset livePreset() const;
    // The live slot's preset becomes `id`, named `name` unless that is empty, in one step.
    void setLivePreset (int id, const juce::String& name = {});
    void restoreLivePreset (const LivePreset& preset);
    // A preset that is gone is current no more (when it still is).
    void forgetLivePreset (int goneId);
    juce::String getSlotPresetName (int slot) const;
    void setSlotPresetName (int slot, const juce::String& name);

    // The order of writes around the slot writes.
    SlotJournal journal;

    //==============================================================================
    // The writers' plans. Each stores the slots as the host's order gives them first: a switch
    // the host asked for is taken along (the live slot becomes the chosen one). `current` gives
    // what every slot load keeps. The audio thread only tries the lock; nullopt: nothing to
    // write, or (tryOnly) busy.

    // Brings the slots to the host's choice.
    std::optional<SlotPlan> takeSwitch (bool tryOnly, const ParameterValues& current);
    // And then loads `values` into the chosen slot, but for `keep`.
    std::optional<SlotPlan> takeLoad (const ParameterValues& values, ParameterSet keep, const ParameterValues& current);
    // And then copies one slot (the live settings when it is the live one) into the other.
    std::optional<SlotPlan> takeCopy (int from, int to, const ParameterValues& current);
    // A restored state: the slots it holds (the others stay), which one is live and its settings.
    SlotPlan takeRestore (const std::optional<SlotValues> (&slotsInState)[2], bool liveOnB,
                          const ParameterValues& restored);

    // What a save holds: the live settings and the slots as the host's order gives them, with a
    // switch that has not run yet taken along, and never a mix.
    struct Saved
    {
        SlotValues live {};
        AbSlots slots;
    };
    Saved forSave (const ParameterValues& current) const;

    // A copy of the stored slots (tests and diagnostics).
    AbSlots storedSlots() const;

    // Slot switches made since construction.
    int getSwitchCount() const noexcept { return switchCount.load(); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    // The slots as the journal's view gives them (under dataLock).
    struct Worked
    {
        SlotValues values[2] {};
        bool valid[2] { false, false };
        bool written[2] { false, false }; // chosen or written since the stretch began
        int chosen = 0;
    };
    Worked workOut (const SlotJournal::View& view, const ParameterValues& current) const;
    // Stores what a switch gives the slots and makes the chosen one live; returns its settings.
    struct Taken
    {
        SlotValues live {};
        bool switched = false; // the live settings change with the slots (not only a load)
        bool slotChanged = false;
    };
    std::optional<Taken> takeChoice (bool tryOnly, const ParameterValues& current, bool evenWithoutSwitch,
                                     SlotJournal::Ticket& upTo);
    SlotPlan planFor (const SlotValues& live, ParameterSet keep, SlotJournal::Ticket upTo, bool slotChanged,
                      bool alwaysCrossfade);

    void endReplacement();
    void handleAsyncUpdate() override;

    mutable std::mutex dataLock;
    AbSlots slots;         // under dataLock
    SlotValues base {};    // under dataLock: the live settings when the journal's stretch began
    juce::String names[2]; // under dataLock
    std::atomic<int> replacementDepth { 0 };
    std::atomic<bool> replacedMeanwhile { false };
    std::atomic<int> switchCount { 0 };
    juce::ListenerList<Listener> listeners; // message thread

    JUCE_DECLARE_NON_COPYABLE (PresetSlots)
};

} // namespace korvid
