/*
 * Keeps two complete sets of parameter values and moves control between them as the slot parameter
 * changes. Writes go to whichever slot that parameter names at that moment, while a separate flag
 * tracks the slot whose settings the parameters hold. A switch therefore takes two steps: choose
 * fills and marks the slots, then makeChosenLive swaps the preset ids once the parameters have
 * followed. Values, flags and ids are atomics; only the names need the mutex. Replacement scopes
 * count their nesting here, and the last to end notifies the listeners.
 */
#include "processor/slots/PresetSlots.h"

#include "processor/StateTree.h"

namespace korvid
{

namespace
{
// This entry must differ between the slots, so whole-slot copies and saves set it to the slot's
// own number.
constexpr int kSlotIndex = (int) Param::presetAB;
} // namespace

// Both slots begin equal but not stored, so the first choose still refills the other slot with
// whatever is live by then.
PresetSlots::PresetSlots (const juce::AudioProcessorParameter& slotParam, const SlotValues& live)
    : slotParameter (slotParam),
      lastChosen (slotParam.getValue() > 0.5f ? 1 : 0)
{
    for (size_t i = 0; i < live.size(); ++i)
    {
        values[0][i] = live[i];
        values[1][i] = live[i];
    }
}

//==============================================================================
void PresetSlots::record (int index, float value) noexcept
{
    values[chosenSlot()][(size_t) index] = value;
}

int PresetSlots::choose (int slot) noexcept
{
    // The exchange makes a repeated write of the same slot harmless: the second one finds its own
    // number and changes nothing.
    const int before = lastChosen.exchange (slot);
    if (before == slot)
        return before;
    stored[before] = true;
    if (! stored[slot].load())
        for (size_t i = 0; i < values[slot].size(); ++i)
            values[slot][i] = values[before][i].load();
    return before;
}

// Example: 0.7 landed in slot 0 over 0.2, and slot 1 is now chosen. Slot 1 gets 0.7, then slot 0
// goes back to 0.2; the other order would lose the 0.7.
void PresetSlots::move (int index, int from, float before) noexcept
{
    const int to = chosenSlot();
    if (to == from)
        return;
    values[to][(size_t) index] = values[from][(size_t) index].load();
    values[from][(size_t) index] = before;
}

// Each value is loaded atomically, but the set is not one snapshot: a write arriving during the
// loop may or may not be included.
SlotValues PresetSlots::settingsOf (int slot) const noexcept
{
    SlotValues settings {};
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = values[slot][i].load();
    return settings;
}

bool PresetSlots::makeChosenLive() noexcept
{
    const bool onB = chosenSlot() == 1;
    if (activeABSlot.exchange (onB) == onB)
        return false;
    // The slot being left must save the live id before the next line overwrites it. Switching to B
    // writes entry 0, then reads entry 1.
    abSlotPresetId[onB ? 0 : 1] = currentPresetId.load();
    currentPresetId = abSlotPresetId[onB ? 1 : 0].load();
    ++switchCount;
    return true;
}

//==============================================================================
void PresetSlots::store (int slot, const SlotValues& settings) noexcept
{
    for (size_t i = 0; i < settings.size(); ++i)
        values[slot][i] = settings[i];
}

void PresetSlots::copy (int from, int to)
{
    // The chosen slot counts as a source even when never stored, since it holds the live settings.
    if (stored[from].load() || from == chosenSlot())
    {
        store (to, settingsOf (from));
        values[to][(size_t) kSlotIndex] = (float) to;
        stored[to] = true;
    }
    const int live = activeSlot();
    abSlotPresetId[to] = from == live ? currentPresetId.load() : abSlotPresetId[from].load();
    // Without this, the next switch away would write the old live id over the copied one.
    if (to == live)
        currentPresetId = abSlotPresetId[to].load();
    const std::lock_guard<std::mutex> lock (nameLock);
    names[to] = names[from];
}

void PresetSlots::restore (const std::optional<SlotValues> (&slotsInState)[2], int live,
                           const SlotValues& restored) noexcept
{
    for (int s = 0; s < 2; ++s)
        if (slotsInState[s].has_value())
        {
            store (s, *slotsInState[s]);
            stored[s] = true;
        }
    // Comes after the loop so that the live settings win over the state's own copy of that slot.
    store (live, restored);
    // The restored slot is live without a switch (the restore sets the slot parameter): the
    // preset ids stay each slot's.
    lastChosen = live;
    activeABSlot = live == 1;
    currentPresetId = abSlotPresetId[live].load();
}

PresetSlots::Saved PresetSlots::forSave (const ParameterValues& current) const noexcept
{
    const int c = chosenSlot();
    const auto kept = keptBySlotLoads();
    Saved saved;
    for (int s = 0; s < 2; ++s)
    {
        auto& settings = saved.slots.values[s];
        settings = settingsOf (s);
        for (int i = 0; i < kNumParameters; ++i)
            if (inParameterSet (kept, i))
                settings[(size_t) i] = current[(size_t) i];
        settings[(size_t) kSlotIndex] = (float) s;
        // The chosen slot is written as the live settings even when it was never stored.
        saved.slots.stored[s] = stored[s].load() || s == c;
    }
    // Taken after the loop, so it includes the kept values. With slot 1 chosen, a raw 0.8 then
    // replaces the 1 here, while 0.2 would leave it.
    saved.live = saved.slots.values[c];
    // The slot parameter as the host wrote it, where it says which slot is chosen.
    if ((current[(size_t) kSlotIndex] > 0.5f) == (c == 1))
        saved.live[(size_t) kSlotIndex] = current[(size_t) kSlotIndex];
    return saved;
}

// Unlike forSave, this returns the raw record: kept parameters are not filled in, and the chosen
// slot is not counted as stored by itself.
AbSlots PresetSlots::storedSlots() const noexcept
{
    AbSlots slots;
    for (int s = 0; s < 2; ++s)
    {
        slots.values[s] = settingsOf (s);
        slots.stored[s] = stored[s].load();
    }
    return slots;
}

//==============================================================================
void PresetSlots::setLivePreset (int id, const juce::String& name)
{
    setSlotPreset (activeSlot(), id, name);
}

void PresetSlots::setSlotPreset (int slot, int id, const juce::String& name)
{
    abSlotPresetId[slot] = id;
    if (slot == activeSlot())
        currentPresetId = id;
    if (name.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock (nameLock);
    names[slot] = name;
}

// Only the live slot is cleared; the other slot's entry stays even if it holds the same id.
void PresetSlots::forgetLivePreset (int goneId)
{
    if (currentPresetId.load() != goneId)
        return;
    currentPresetId = 0;
    abSlotPresetId[activeSlot()] = 0;
}

juce::String PresetSlots::getSlotPresetName (int slot) const
{
    const std::lock_guard<std::mutex> lock (nameLock);
    return names[slot != 0 ? 1 : 0];
}

void PresetSlots::setSlotPresetName (int slot, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (nameLock);
    names[slot != 0 ? 1 : 0] = name;
}

//==============================================================================
void PresetSlots::endReplacement()
{
    // An inner scope going from 2 to 1 returns before the exchange, so the flag survives for the
    // outermost one to consume.
    if (--replacementDepth > 0 || ! replacedMeanwhile.exchange (false))
        return;

    // A host may restore on its own thread; the editor hears of it on the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        // Drops a message another thread may have queued, since the direct call below already
        // covers it.
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
        triggerAsyncUpdate();
}

void PresetSlots::handleAsyncUpdate()
{
    listeners.call ([] (Listener& l) { l.presetStateReplaced(); });
}

} // namespace korvid
