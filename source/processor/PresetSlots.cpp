#include "processor/PresetSlots.h"

namespace korvid
{

juce::String PresetSlots::getSlotPresetName (int slot) const
{
    const std::lock_guard<std::mutex> lock (nameLock);
    return abSlotPresetName[slot != 0 ? 1 : 0];
}

void PresetSlots::setSlotPresetName (int slot, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (nameLock);
    abSlotPresetName[slot != 0 ? 1 : 0] = name;
}

void PresetSlots::switchTo (bool slotB, ParameterState& state)
{
    Replacement replacement (*this);
    const std::lock_guard<std::recursive_mutex> lock (stateLock);

    // A switch that a slot parameter write asks for while this one runs ends at this check
    // or follows it afterwards: no guard flag is needed.
    if (slotB == activeABSlot.load())
        return;

    const int from = activeSlot();
    const int to = slotB ? 1 : 0;
    slots.abSlotState[from] = state.captureSlotState();
    abSlotPresetId[from] = currentPresetId.load();
    activeABSlot = slotB;
    currentPresetId = abSlotPresetId[to].load();
    ++switchCount;

    if (slots.abSlotState[to].isValid())
        state.loadSlotState (slots.abSlotState[to]);
    replacement.markReplaced();
}

void PresetSlots::copy (int from, int to, ParameterState& state)
{
    Replacement replacement (*this);
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    const int active = activeSlot();

    if (active == from)
        slots.abSlotState[from] = state.captureSlotState();
    if (slots.abSlotState[from].isValid())
        slots.abSlotState[to] = slots.abSlotState[from].createCopy();
    abSlotPresetId[to] = abSlotPresetId[from].load();
    setSlotPresetName (to, getSlotPresetName (from));
    replacement.markReplaced();

    if (active != to)
        return;

    currentPresetId = abSlotPresetId[to].load();
    if (slots.abSlotState[to].isValid())
        state.loadSlotState (slots.abSlotState[to]);
}

void PresetSlots::endReplacement()
{
    if (--replacementDepth > 0 || ! replacedMeanwhile.exchange (false))
        return;

    // A host may restore on its own thread; the editor hears of it on the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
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
