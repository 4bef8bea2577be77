/*
 * Turns the journal's record of host writes into slot contents and into plans for writing the
 * parameters. takeSwitch, takeLoad and takeCopy go through takeChoice, which reads the journal,
 * lets workOut compute both slots, stores the slot being left and starts a new stretch; planFor
 * then packs the result. forSave uses the same workOut but stores nothing. The live slot's
 * settings are base plus the writes since the stretch began, so its entry in slots may be out of
 * date. base, slots and names are used under dataLock.
 */
#include "processor/PresetSlots.h"

#include "processor/StateTree.h"

namespace korvid
{

namespace
{
constexpr int kSlotIndex = (int) Param::presetAB;
// How often a reader off the audio thread reads the journal again while writers are busy.
constexpr int kReadTries = 64;

// Bit number and parameter index are the same, so the index must be below the width of the set.
bool inSet (ParameterSet set, int index) noexcept
{
    return ((set >> index) & 1u) != 0;
}
} // namespace

// base holds real values, not normalised ones, because the journal records real values and workOut
// lays them over base. The active slot comes from the journal, which has already read the slot
// parameter.
PresetSlots::PresetSlots (const juce::Array<juce::AudioProcessorParameter*>& parameters)
    : journal (parameters)
{
    for (auto* p : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && juce::isPositiveAndBelow (p->getParameterIndex(), kNumParameters))
            base[(size_t) p->getParameterIndex()] = ranged->convertFrom0to1 (ranged->getValue());
    activeABSlot = journal.chosenOnB();
}

//==============================================================================
PresetSlots::LivePreset PresetSlots::livePreset() const
{
    // The ids are atomic one by one; the lock makes both ids and the name belong to the same
    // moment.
    const std::lock_guard<std::mutex> lock (dataLock);
    const int live = activeSlot();
    return { currentPresetId.load(), abSlotPresetId[live].load(), names[live] };
}

void PresetSlots::setLivePreset (int id, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    const int live = activeSlot();
    currentPresetId = id;
    abSlotPresetId[live] = id;
    if (name.isNotEmpty())
        names[live] = name;
}

// Unlike setLivePreset, this also puts back an empty name. The record has no slot number, so it
// goes to the slot that is live when this runs.
void PresetSlots::restoreLivePreset (const LivePreset& preset)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    const int live = activeSlot();
    currentPresetId = preset.currentId;
    abSlotPresetId[live] = preset.slotId;
    names[live] = preset.slotName;
}

// Test and clear happen under one lock, so a preset set meanwhile through setLivePreset is not
// wiped. The slot's name stays.
void PresetSlots::forgetLivePreset (int goneId)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    if (currentPresetId.load() != goneId)
        return;
    currentPresetId = 0;
    abSlotPresetId[activeSlot()] = 0;
}

juce::String PresetSlots::getSlotPresetName (int slot) const
{
    const std::lock_guard<std::mutex> lock (dataLock);
    return names[slot != 0 ? 1 : 0];
}

void PresetSlots::setSlotPresetName (int slot, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    names[slot != 0 ? 1 : 0] = name;
}

//==============================================================================
PresetSlots::Worked PresetSlots::workOut (const SlotJournal::View& view, const ParameterValues& current) const
{
    // Each slot is built in layers: its starting values, the host's writes to it since the stretch
    // began, what slot loads keep, and last its own slot number. A later layer wins.
    Worked w;
    w.chosen = view.chosenOnB ? 1 : 0;
    const int live = activeSlot();
    for (int s = 0; s < 2; ++s)
    {
        auto& values = w.values[s];
        const auto& writes = view.writes[s];
        if (s == live)
            values = base;
        else if (slots.stored[s])
            values = slots.values[s];
        else
        {
            // Never stored: the live settings as they were when the host first chose it.
            values = base;
            // Say A is live with a base gain of 3; the host writes 5 (ticket 1), chooses B (ticket
            // 2) and writes 7 (ticket 3). B starts from 3, takes the 5 since 1 < 2, and then its
            // own 7 below; A ends at 5.
            for (size_t i = 0; i < values.size(); ++i)
                if (const auto& own = view.writes[live][i];
                    own.ticket != 0 && (view.firstChosen[s] == 0 || own.ticket < view.firstChosen[s]))
                    values[i] = own.value;
        }
        // Being chosen is enough to count as written, so a slot the host merely passed through is
        // stored as well.
        w.written[s] = view.firstChosen[s] != 0;
        for (size_t i = 0; i < values.size(); ++i)
            if (writes[i].ticket != 0)
            {
                values[i] = writes[i].value;
                w.written[s] = true;
            }
        // A slot that is not live, stored, chosen or written has no settings of its own; the
        // values computed for it must not be stored or saved as if it had.
        w.valid[s] = s == live || slots.stored[s] || w.written[s];

        // What every slot load keeps plays whatever the slot: it is what the parameters hold.
        for (int i = 0; i < kNumParameters; ++i)
            if (inSet (keptBySlotLoads(), i))
                values[(size_t) i] = current[(size_t) i];
        values[(size_t) kSlotIndex] = (float) s;
    }
    return w;
}

// The caller holds dataLock. On nullopt nothing has been stored and the journal's stretch goes on,
// so a later call finds the same writes.
std::optional<PresetSlots::Taken> PresetSlots::takeChoice (bool tryOnly, const ParameterValues& current,
                                                           bool evenWithoutSwitch, SlotJournal::Ticket& upTo)
{
    SlotJournal::View view;
    // A trying caller gives up after one unsettled read. Others continue with the view from the
    // last pass.
    if (! journal.read (view, tryOnly ? 1 : kReadTries) && tryOnly)
        return std::nullopt;
    upTo = view.upTo;
    // Any slot write since the stretch began counts, even one that ends on the live slot. If A is
    // live and the host writes B, then A, switched is true but slotChanged is false.
    const bool switchAsked = view.lastSlotWrite > journal.since();
    if (! switchAsked && ! evenWithoutSwitch)
        return std::nullopt;

    const auto worked = workOut (view, current);
    const int live = activeSlot(), chosen = worked.chosen;
    Taken taken;
    taken.live = worked.values[chosen];
    taken.switched = switchAsked;
    taken.slotChanged = chosen != live;
    // The chosen slot is skipped because its settings become live and go into base. What gets
    // stored is the slot being left, or one the host chose and left again before this ran.
    for (int s = 0; s < 2; ++s)
        if (s != chosen && worked.valid[s] && (s == live || worked.written[s]))
        {
            slots.values[s] = worked.values[s];
            slots.stored[s] = true;
        }
    if (taken.slotChanged)
    {
        // The outgoing slot must take the current id before the next line replaces it, or both
        // slots would end up with the incoming preset's id.
        abSlotPresetId[live] = currentPresetId.load();
        currentPresetId = abSlotPresetId[chosen].load();
        activeABSlot = chosen == 1;
        ++switchCount;
    }
    // The new stretch and base must belong to the same ticket: workOut lays the writes after upTo
    // over base. Host writes that came after the read stay in the journal for the next call.
    journal.startFrom (view.upTo);
    base = taken.live;
    return taken;
}

// Sets base again, since a load or copy changes the live settings after takeChoice. The journal
// skips writes marked as the plug-in's own, so the next workOut would otherwise start from the
// values before the load.
SlotPlan PresetSlots::planFor (const SlotValues& live, ParameterSet keep, SlotJournal::Ticket upTo, bool slotChanged,
                               bool alwaysCrossfade)
{
    base = live;
    return { live, keep, upTo, slotChanged, alwaysCrossfade };
}

std::optional<SlotPlan> PresetSlots::takeSwitch (bool tryOnly, const ParameterValues& current)
{
    std::unique_lock<std::mutex> lock (dataLock, std::defer_lock);
    // The comma expression waits for the lock and then yields false, so just the trying path can
    // leave here.
    if (tryOnly ? ! lock.try_lock() : (lock.lock(), false))
        return std::nullopt;
    SlotJournal::Ticket upTo = 0;
    const auto taken = takeChoice (tryOnly, current, false, upTo);
    if (! taken.has_value())
        return std::nullopt;
    return planFor (taken->live, keptBySlotLoads(), upTo, taken->slotChanged, false);
}

std::optional<SlotPlan> PresetSlots::takeLoad (const ParameterValues& values, ParameterSet keep,
                                               const ParameterValues& current)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    SlotJournal::Ticket upTo = 0;
    // With tryOnly false and evenWithoutSwitch true, takeChoice has no path that returns nullopt,
    // so the result is used unchecked.
    const auto taken = takeChoice (false, current, true, upTo);
    auto live = taken->live;
    // Kept parameters hold the value worked out for the chosen slot, not the one from the preset.
    for (int i = 0; i < kNumParameters; ++i)
        if (! inSet (keep, i))
            live[(size_t) i] = values[(size_t) i];
    // A switch taken along writes its slot but for what every slot load keeps.
    const auto kept = taken->switched ? keep & keptBySlotLoads() : keep;
    return planFor (live, kept, upTo, taken->slotChanged, true);
}

std::optional<SlotPlan> PresetSlots::takeCopy (int from, int to, const ParameterValues& current)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    SlotJournal::Ticket upTo = 0;
    const auto taken = takeChoice (false, current, true, upTo);
    // Read after takeChoice, which may just have made the other slot live.
    const int live = activeSlot();
    // The live slot's stored entry may be old, so it is brought up to date before it serves as the
    // source.
    if (from == live)
    {
        slots.values[from] = taken->live;
        slots.stored[from] = true;
    }
    abSlotPresetId[to] = abSlotPresetId[from].load();
    names[to] = names[from];
    // A source that was never stored passes on its preset id and name but no settings.
    if (slots.stored[from])
    {
        slots.values[to] = slots.values[from];
        // The copied values still carry the source's slot number, which has to name the target
        // instead.
        slots.values[to][(size_t) kSlotIndex] = (float) to;
        slots.stored[to] = true;
    }

    // Copying into the slot that is not live leaves the parameters alone, so a plan is needed only
    // when a switch was taken along.
    if (to != live)
    {
        if (! taken->switched)
            return std::nullopt;
        return planFor (taken->live, keptBySlotLoads(), upTo, taken->slotChanged, false);
    }
    // Here the target is live, so the current id follows the one just copied.
    currentPresetId = abSlotPresetId[to].load();
    auto loaded = slots.values[to];
    for (int i = 0; i < kNumParameters; ++i)
        if (inSet (keptBySlotLoads(), i))
            loaded[(size_t) i] = current[(size_t) i];
    return planFor (loaded, keptBySlotLoads(), upTo, taken->slotChanged, slots.stored[to]);
}

SlotPlan PresetSlots::takeRestore (const std::optional<SlotValues> (&slotsInState)[2], bool liveOnB,
                                   const ParameterValues& restored)
{
    const std::lock_guard<std::mutex> lock (dataLock);
    // A slot missing from the state keeps its settings and its stored mark.
    for (int s = 0; s < 2; ++s)
        if (slotsInState[s].has_value())
        {
            slots.values[s] = *slotsInState[s];
            slots.stored[s] = true;
        }
    activeABSlot = liveOnB;
    // No preset id is passed in, so the current id is whatever the live slot holds at this point.
    currentPresetId = abSlotPresetId[liveOnB ? 1 : 0].load();
    // A switch the host asked for before the restore is superseded by it.
    const auto since = journal.restart (liveOnB);
    return planFor (restored, 0, since, false, true);
}

PresetSlots::Saved PresetSlots::forSave (const ParameterValues& current) const
{
    const std::lock_guard<std::mutex> lock (dataLock);
    SlotJournal::View view;
    (void) journal.read (view, kReadTries);
    const auto worked = workOut (view, current);
    Saved saved;
    // workOut has set the slot parameter to exactly 0 or 1. With B chosen, a current value of 0.8
    // replaces the 1 below; with A chosen it contradicts the choice, and the 0 stays.
    saved.live = worked.values[worked.chosen];
    // The slot parameter as the host wrote it, where it already says which slot is chosen.
    if ((current[(size_t) kSlotIndex] > 0.5f) == (worked.chosen == 1))
        saved.live[(size_t) kSlotIndex] = current[(size_t) kSlotIndex];
    // The live slot is always valid, so a save marks it as stored even if no switch has stored it
    // yet.
    for (int s = 0; s < 2; ++s)
    {
        saved.slots.stored[s] = worked.valid[s];
        saved.slots.values[s] = worked.values[s];
    }
    return saved;
}

// The live slot's entry can lag behind the live settings, which are kept in base.
AbSlots PresetSlots::storedSlots() const
{
    const std::lock_guard<std::mutex> lock (dataLock);
    return slots;
}

//==============================================================================
void PresetSlots::endReplacement()
{
    // The depth is tested first, so an inner end leaves the flag for the outermost one. With two
    // nested, 2 to 1 returns here and 1 to 0 sends; the exchange clears the flag so that it sends
    // once.
    if (--replacementDepth > 0 || ! replacedMeanwhile.exchange (false))
        return;

    // A host may restore on its own thread; the editor hears of it on the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        // An update triggered earlier from another thread may still be waiting; the direct call
        // covers it, so listeners are not told twice.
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
