#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"
#include "processor/SlotWriteOrder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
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

// Owns the A/B state: the two slots, which one the live settings belong to, a switch the slot
// parameter asks for, the preset each slot came from, and the preset list flag. Its data
// changes under one short lock that is never held while anything else is called, so a host's
// save or restore on any thread only ever waits for a copy of plain data. Writing the
// parameters is the processor's part; this record says what to write and keeps the order.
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

    PresetSlots (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                 const std::atomic<std::thread::id>& audioThread, const std::atomic<std::uint32_t>& timerRounds);
    ~PresetSlots() override { cancelPendingUpdate(); }

    // Atomic so the editor reads them without the data lock.
    std::atomic<bool> presetListDirty { false };
    std::atomic<int> currentPresetId { kPresetIdFactoryDefault };
    // The slot the live settings belong to (during a switch, the one they are being brought to).
    std::atomic<bool> activeABSlot { false };
    std::atomic<int> abSlotPresetId[2] { { kPresetIdFactoryDefault }, { kPresetIdFactoryDefault } };

    int activeSlot() const noexcept { return activeABSlot.load() ? 1 : 0; }
    // The slot the host chose last; the live settings follow it once its switch has run.
    bool chosenSlotOnB() const noexcept { return order.wantedOnB(); }
    // Any thread, without the data lock: the editor reads the names from parameter callbacks.
    juce::String getSlotPresetName (int slot) const;
    void setSlotPresetName (int slot, const juce::String& name);

    // The order of the host's writes around its slot writes.
    SlotWriteOrder order;

    //==============================================================================
    // A switch to the slot the host chose, taken over by whichever thread gets to it first.
    struct Switch
    {
        bool toB = false;
        SlotValues target {};                           // the stored settings to bring the parameters to
        bool targetStored = false;                      // a slot never stored keeps the live settings
        std::uint32_t epoch = 0;                        // the host's writes since then stand
        std::uint32_t until = SlotWriteOrder::kNoEpoch; // and before this one (a switch taken back)
    };
    // Stores the settings being left in their slot and makes the chosen slot the active one;
    // nothing when the chosen slot is active already. The audio thread only tries the lock.
    std::optional<Switch> beginSwitch (bool tryOnly);
    // The parameters hold the switched slot now (as far as the host let them). Lock-free: the
    // audio thread ends its switches too.
    void endSwitch() noexcept { applying = false; }
    // The host chose a slot (or took a switch back) that no switch has been taken for yet.
    bool switchWaiting() const noexcept;
    // No switch waits, runs or still has to tell the host its values.
    bool switchSettled() const noexcept;

    // Copies one slot (the live settings when it is the active one) into the other; returns
    // the settings to load when the copy landed in the active slot.
    std::optional<SlotValues> copy (int from, int to, const SlotValues& live);

    // A restored state: the slots it holds (the others stay), and which one is active; the
    // live settings it brings are stored with `storeLive` once they are in place.
    void restore (const std::optional<SlotValues> (&slotsInState)[2], bool activeOnB);
    void storeLive (const SlotValues& live);

    // What a save holds, as the host asked for it: with a switch waiting or running, the slot
    // the host chose, its settings as the live ones (the host's writes since the slot write
    // and what every load keeps taken from the parameters), and the settings being left in
    // the other slot. Never a mix. The parameters are read under the data lock, so a switch
    // is either before the save or after it.
    struct Saved
    {
        SlotValues live {};
        AbSlots slots;
    };
    Saved forSave (const std::function<SlotValues()>& readParameters) const;

    // A copy of the stored slots (tests and diagnostics).
    AbSlots storedSlots() const;

    // Slot switches made since construction.
    int getSwitchCount() const noexcept { return switchCount.load(); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void endReplacement();
    void handleAsyncUpdate() override;
    // The settings being left by a switch not taken yet, as they were when the host asked for it.
    SlotValues settingsBeingLeft (bool leftOnB, std::uint32_t epoch,
                                  std::uint32_t until = SlotWriteOrder::kNoEpoch) const;

    mutable std::mutex dataLock;
    AbSlots slots;                    // under dataLock
    std::uint32_t applyingEpoch = 0;  // under dataLock
    std::uint32_t lastTakenEpoch = 0; // under dataLock: the write-order epoch when the last switch was taken
    // A switch is bringing the parameters to the active slot's settings. Set under dataLock;
    // once it is cleared the parameters hold what a save would otherwise work out from the slot.
    std::atomic<bool> applying { false };

    // Held only to copy a name in or out, never while anything else is locked or called.
    mutable std::mutex nameLock;
    juce::String abSlotPresetName[2];
    std::atomic<int> replacementDepth { 0 };
    std::atomic<bool> replacedMeanwhile { false };
    std::atomic<int> switchCount { 0 };
    juce::ListenerList<Listener> listeners; // message thread

    JUCE_DECLARE_NON_COPYABLE (PresetSlots)
};

} // namespace korvid
