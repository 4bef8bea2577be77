#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace korvid
{

// A slot's settings: every parameter's real value, in parameter order.
using SlotValues = ParameterValues;

// The preset a slot comes from: its id in the preset list and its name.
struct PresetLabel
{
    int id = 0;
    juce::String name;
};

// The A/B slots' settings as a save holds them (a slot that was never stored has none).
struct AbSlots
{
    SlotValues values[2] {};
    bool stored[2] { false, false };
};

// Owns the A/B state: the two slots, the slot the host chose last and the slot whose settings
// the parameters hold, the preset each slot came from and its name, and the preset list flag.
// The slots are the record: every write lands in the chosen slot when it arrives, so a save
// reads them as they are and a switch only puts the chosen slot's settings in place. Values are
// atomics, so writes from any thread (the host's audio thread too) record without a lock.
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

    // `slotParameter`: "Preset A/B"; `live`: the settings the parameters start with, slot A's.
    PresetSlots (const juce::AudioProcessorParameter& slotParameter, const SlotValues& live);
    ~PresetSlots() override { cancelPendingUpdate(); }

    std::atomic<bool> presetListDirty { false };
    // The slot the live settings belong to (the parameters hold its settings).
    std::atomic<bool> activeABSlot { false };
    // The preset the live settings come from, and each slot's (the live slot's is taken from
    // the live one when it is left).
    std::atomic<int> currentPresetId { kPresetIdFactoryDefault };
    std::atomic<int> abSlotPresetId[2] { { kPresetIdFactoryDefault }, { kPresetIdFactoryDefault } };

    int activeSlot() const noexcept { return activeABSlot.load() ? 1 : 0; }
    // The slot the host (or the editor) chose last: what the slot parameter says. JUCE sets a
    // parameter before it tells the listeners, so a write another thread brings meanwhile
    // already lands in the slot chosen. The parameters follow it at once.
    int chosenSlot() const noexcept { return slotParameter.getValue() > 0.5f ? 1 : 0; }
    bool chosenSlotOnB() const noexcept { return chosenSlot() == 1; }

    //==============================================================================
    // The record. Any thread, lock- and allocation-free.

    // A write lands in the chosen slot.
    void record (int index, float value) noexcept;
    // A slot write (the slot parameter says `slot` already): the slot left is stored, and a slot
    // never stored takes the live settings. Returns the slot chosen before.
    int choose (int slot) noexcept;
    // A write that came with the slot write's block belongs to the slot it chose: it goes back
    // out of the slot it landed in (which gets `before`) into the chosen one.
    void move (int index, int from, float before) noexcept;
    float value (int slot, int index) const noexcept { return values[slot][(size_t) index].load(); }
    SlotValues settingsOf (int slot) const noexcept;
    // The parameters now hold the chosen slot's settings; returns whether the live slot changed.
    bool makeChosenLive() noexcept;

    //==============================================================================
    // Writers of whole slots (message thread or a restore), with the writer's turn.

    // A load, copy or default: the slot's settings become `settings`.
    void store (int slot, const SlotValues& settings) noexcept;
    // Copies one slot into the other, with its preset and name.
    void copy (int from, int to);
    // A restored state: the slots it holds (the others stay), the live slot and its settings.
    void restore (const std::optional<SlotValues> (&slotsInState)[2], int live, const SlotValues& restored) noexcept;

    // What a save holds: the chosen slot's settings as the live ones, and each stored slot.
    // `current` gives what every slot load keeps (the parameters hold it).
    struct Saved
    {
        SlotValues live {};
        AbSlots slots;
    };
    Saved forSave (const ParameterValues& current) const noexcept;
    // The stored slots (tests and diagnostics).
    AbSlots storedSlots() const noexcept;

    //==============================================================================
    // The preset each slot came from, and its name (any thread but the audio thread).
    // The live slot's preset becomes `id`, named `name` unless that is empty.
    void setLivePreset (int id, const juce::String& name = {});
    void setSlotPreset (int slot, int id, const juce::String& name);
    // A preset that is gone is current no more (when it still is).
    void forgetLivePreset (int goneId);
    juce::String getSlotPresetName (int slot) const;
    void setSlotPresetName (int slot, const juce::String& name);

    // Slot switches made since construction.
    int getSwitchCount() const noexcept { return switchCount.load(); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void endReplacement();
    void handleAsyncUpdate() override;

    std::array<std::atomic<float>, kNumParameters> values[2];
    // Stored: left, copied into or restored (a slot that never was takes the live settings when
    // it is chosen).
    std::atomic<bool> stored[2] { { false }, { false } };
    const juce::AudioProcessorParameter& slotParameter;
    // The slot of the last slot write taken in (chosen, stored and copied from it).
    std::atomic<int> lastChosen { 0 };
    mutable std::mutex nameLock;
    juce::String names[2]; // under nameLock
    std::atomic<int> replacementDepth { 0 };
    std::atomic<bool> replacedMeanwhile { false };
    std::atomic<int> switchCount { 0 };
    juce::ListenerList<Listener> listeners; // message thread

    JUCE_DECLARE_NON_COPYABLE (PresetSlots)
};

} // namespace korvid
