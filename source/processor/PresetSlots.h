#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "processor/ProcessorTypes.h"

#include <atomic>
#include <mutex>

namespace korvid
{

// The A/B slots' stored states. Written only under the processor's state lock: by the slot
// switch and copy (message thread) and by a host saving or restoring the state on its own thread.
struct AbSlots
{
    juce::ValueTree abSlotState[2];
};

// Owns what the preset box and the A/B controls show: the preset list flag, the current
// preset, each slot's preset and stored state, and which slot is active. It is the one
// place that switches and copies slots, and it tells the editor whenever state that is not
// a parameter may have been replaced (host restore, preset, user default, factory default,
// slot switch or copy, channel copy), so an open window never has to guess from
// parameter callbacks or polling.
class PresetSlots : private juce::AsyncUpdater
{
public:
    // The parameter side of a slot change, done by the processor.
    struct ParameterState
    {
        virtual ~ParameterState() = default;
        virtual juce::ValueTree captureSlotState() = 0;
        virtual void loadSlotState (const juce::ValueTree& slot) = 0;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        // On the message thread, after the replacement has finished.
        virtual void presetStateReplaced() = 0;
    };

    // Spans one operation that may replace state; the message goes out when the outermost
    // one ends (after its locks are released), once, and only when one of them replaced it.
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

    explicit PresetSlots (std::recursive_mutex& stateLockToUse)
        : stateLock (stateLockToUse)
    {}
    ~PresetSlots() override { cancelPendingUpdate(); }

    // Atomic so the editor reads them without the lock that covers `slots`.
    std::atomic<bool> presetListDirty { false };
    std::atomic<int> currentPresetId { kPresetIdFactoryDefault };
    std::atomic<bool> activeABSlot { false };
    std::atomic<int> abSlotPresetId[2] { { kPresetIdFactoryDefault }, { kPresetIdFactoryDefault } };
    AbSlots slots; // under the state lock

    int activeSlot() const noexcept { return activeABSlot.load() ? 1 : 0; }
    // Any thread, without the state lock: the editor reads the names from parameter callbacks,
    // which run under locks that a restore holding the state lock waits for.
    juce::String getSlotPresetName (int slot) const;
    void setSlotPresetName (int slot, const juce::String& name);

    // Makes the given slot active: the live state goes into the slot it leaves and the
    // other slot's stored state (if any) is loaded. Does nothing when it is already active.
    // The slot parameter is left to the caller: a switch that follows it must never write it.
    void switchTo (bool slotB, ParameterState& state);
    // Copies one slot (the live state when it is the active one) into the other; the copy
    // is loaded at once when it lands in the active slot.
    void copy (int from, int to, ParameterState& state);
    // Slot switches made since construction.
    int getSwitchCount() const noexcept { return switchCount.load(); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void endReplacement();
    void handleAsyncUpdate() override;

    std::recursive_mutex& stateLock;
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
