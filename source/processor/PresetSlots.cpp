#include "processor/PresetSlots.h"

#include "processor/StateTree.h"

namespace korvid
{

namespace
{
constexpr int kSlotIndex = (int) Param::presetAB;
} // namespace

PresetSlots::PresetSlots (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                          const std::atomic<std::thread::id>& audioThread,
                          const std::atomic<std::uint32_t>& timerRounds)
    : order (parameters, activeABSlot, audioThread, timerRounds)
{}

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

//==============================================================================
namespace
{
// A slot's settings as they stand once a load brought `target` into the parameters: what
// every load keeps, and what the host wrote since `epoch`, come from `current`.
// The slot choice itself is kept too: the value the host wrote.
SlotValues overlay (const SlotValues& target, const SlotValues& current, const SlotWriteOrder& order,
                    std::uint32_t epoch, std::uint32_t until = SlotWriteOrder::kNoEpoch)
{
    SlotValues v = target;
    for (int i = 0; i < kNumParameters; ++i)
        if (isPresetPreserved (i) || order.writtenSince (i, epoch, until))
            v[(size_t) i] = current[(size_t) i];
    return v;
}
} // namespace

SlotValues PresetSlots::settingsBeingLeft (bool leftOnB, std::uint32_t epoch, std::uint32_t until) const
{
    SlotValues left {};
    order.settingsAsOf (epoch, left, until);
    left[(size_t) kSlotIndex] = leftOnB ? 1.0f : 0.0f;
    return left;
}

std::optional<PresetSlots::Switch> PresetSlots::beginSwitch (bool tryOnly)
{
    std::unique_lock<std::mutex> lock (dataLock, std::defer_lock);
    if (tryOnly ? ! lock.try_lock() : (lock.lock(), false))
        return std::nullopt;

    // A switch taken back by a slot write that met it while it was being taken did run: there
    // is no way there to make up for.
    if (const auto trip = order.pendingRoundTrip(); trip != 0 && trip == lastTakenEpoch)
        order.takeRoundTrip();

    const bool live = activeABSlot.load();
    bool toB = order.wantedOnB();
    std::uint32_t epoch = order.currentEpoch(), until = SlotWriteOrder::kNoEpoch;
    if (toB == live)
    {
        // The way there of a switch the host took back: the writes made for the other slot
        // before it did go there, and the way back follows as a switch of its own.
        epoch = order.takeRoundTrip();
        if (epoch == 0)
            return std::nullopt;
        until = order.currentEpoch();
        toB = ! live;
    }
    else if (epoch == lastTakenEpoch)
    {
        // No slot write started this switch: the one that took the last switch back met it
        // while it was being taken. What was written since belongs to the slot being left.
        epoch = SlotWriteOrder::kNoEpoch;
    }
    lastTakenEpoch = order.currentEpoch();

    const int from = activeSlot(), to = toB ? 1 : 0;
    slots.values[from] = settingsBeingLeft (from == 1, epoch, until);
    slots.stored[from] = true;
    abSlotPresetId[from] = currentPresetId.load();
    currentPresetId = abSlotPresetId[to].load();
    activeABSlot = toB;
    applying = slots.stored[to];
    applyingEpoch = epoch;
    ++switchCount;
    return Switch { toB, slots.values[to], slots.stored[to], epoch, until };
}

bool PresetSlots::switchWaiting() const noexcept
{
    return order.wantedOnB() != activeABSlot.load() || order.pendingRoundTrip() != 0;
}

bool PresetSlots::switchSettled() const noexcept
{
    return ! switchWaiting() && ! applying.load() && order.untoldParameters() == 0;
}

std::optional<SlotValues> PresetSlots::copy (int from, int to, const SlotValues& live)
{
    std::optional<SlotValues> load;
    {
        const std::lock_guard<std::mutex> lock (dataLock);
        const int active = activeSlot();
        if (active == from)
        {
            slots.values[from] = live;
            slots.stored[from] = true;
        }
        if (slots.stored[from])
        {
            slots.values[to] = slots.values[from];
            slots.values[to][(size_t) kSlotIndex] = to == 1 ? 1.0f : 0.0f;
            slots.stored[to] = true;
        }
        abSlotPresetId[to] = abSlotPresetId[from].load();
        if (active == to)
        {
            currentPresetId = abSlotPresetId[to].load();
            if (slots.stored[to])
                load = slots.values[to];
        }
    }
    setSlotPresetName (to, getSlotPresetName (from));
    return load;
}

void PresetSlots::restore (const std::optional<SlotValues> (&slotsInState)[2], bool activeOnB)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    for (int s = 0; s < 2; ++s)
        if (slotsInState[s].has_value())
        {
            slots.values[s] = *slotsInState[s];
            slots.stored[s] = true;
        }
    activeABSlot = activeOnB;
    applying = false;
    order.restartFrom (activeOnB);
}

void PresetSlots::storeLive (const SlotValues& live)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    slots.values[activeSlot()] = live;
    slots.stored[activeSlot()] = true;
}

PresetSlots::Saved PresetSlots::forSave (const std::function<SlotValues()>& readParameters) const
{
    const std::lock_guard<std::mutex> lock (dataLock);
    auto current = readParameters();
    // A slot write this order has not seen yet (its reaction is still on the way) is after the
    // save: the save holds the slot of the settings it holds.
    const bool wantedOnB = order.wantedOnB();
    if ((current[(size_t) kSlotIndex] > 0.5f) != wantedOnB)
        current[(size_t) kSlotIndex] = wantedOnB ? 1.0f : 0.0f;
    Saved saved;
    saved.slots = slots;
    const bool liveOnB = activeABSlot.load();
    const int live = liveOnB ? 1 : 0;

    // The settings the live slot holds: still being brought in by a running switch, or in place.
    const bool switching = applying.load();
    saved.live = switching ? overlay (slots.values[live], current, order, applyingEpoch) : current;

    if (wantedOnB != liveOnB)
    {
        // A switch the host asked for that has not run: saved as if it had.
        const int wanted = wantedOnB ? 1 : 0;
        saved.slots.values[live] = switching ? saved.live : settingsBeingLeft (liveOnB, order.currentEpoch());
        saved.slots.stored[live] = true;
        if (slots.stored[wanted])
            saved.live = overlay (slots.values[wanted], current, order, order.currentEpoch());
        else
            saved.live = current;
        saved.slots.values[wanted] = saved.live;
        saved.slots.stored[wanted] = true;
        return saved;
    }

    if (const auto trip = order.pendingRoundTrip(); trip != 0 && ! switching)
    {
        // A switch taken back before it ran: the writes made meanwhile are the other slot's.
        const int other = 1 - live;
        const auto back = order.currentEpoch();
        saved.slots.values[other] = slots.stored[other] ? overlay (slots.values[other], current, order, trip, back)
                                                        : current;
        saved.slots.values[other][(size_t) kSlotIndex] = other == 1 ? 1.0f : 0.0f;
        saved.slots.stored[other] = true;
        saved.live = settingsBeingLeft (liveOnB, trip, back);
        saved.live[(size_t) kSlotIndex] = current[(size_t) kSlotIndex];
    }
    saved.slots.values[live] = saved.live;
    saved.slots.stored[live] = true;
    return saved;
}

AbSlots PresetSlots::storedSlots() const
{
    const std::lock_guard<std::mutex> lock (dataLock);
    return slots;
}

//==============================================================================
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
