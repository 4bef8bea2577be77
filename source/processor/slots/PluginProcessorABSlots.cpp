#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"

#include <cmath>

namespace korvid
{

namespace
{
constexpr int kSlotIndex = (int) Param::presetAB;
} // namespace

ParameterValues ThalrenEQProcessor::currentParameterValues() const noexcept
{
    ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rawValues[i]->load();
    return values;
}

// The editor's A/B button is a slot write like the host's, told to the host first, so the host
// hears of the slot before the values it brings.
void ThalrenEQProcessor::switchPreset (bool toB)
{
    if (presets.chosenSlot() == (toB ? 1 : 0))
        return;
    chooseSlot (toB ? 1 : 0);
    followChosenSlot (WriteRoad::messageThread);
}

void ThalrenEQProcessor::chooseSlot (int slot)
{
    auto& param = *parameterObjects[(size_t) kSlotIndex];
    hostWrites.noteSwitched (kSlotIndex, param.getValue(), (float) slot, false);
    param.setValue ((float) slot);
    presets.choose (slot);
    hostWrites.markUnheard (parameterBit (kSlotIndex));
}

void ThalrenEQProcessor::runPendingSlotSwitch()
{
    if (hostWrites.anyUnheard())
        followChosenSlot (WriteRoad::messageThread);
}

// A slot write puts the chosen slot's settings in place at once, on whatever thread it came:
// the values first, lock-free, so a host write that comes after it with the same block meets
// the new slot's values (JUCE drops a write equal to the value a parameter holds); then, with
// the writer's turn, their listeners and the host. Off the message thread the turn is only
// tried; whoever gets it next (the next block, or the message thread) finishes the switch.
void ThalrenEQProcessor::followChosenSlot (WriteRoad road)
{
    putChosenSlotInPlace (road);
    auto turn = road == WriteRoad::messageThread ? parameterWriterTurn.takeWithin (WriterTurn::patience)
                                                 : parameterWriterTurn.tryTake();
    if (turn)
        announceSwitchedValues (road);
    else
        handOverWork (kWorkPresetAB);
}

// Any thread, lock- and allocation-free. Writers that hold the turn meanwhile look at the chosen
// slot before each parameter and stop when it changed, and the announcement puts right what
// they wrote over it.
void ThalrenEQProcessor::putChosenSlotInPlace (WriteRoad road) noexcept
{
    const int chosen = presets.chosenSlot();
    const auto settings = presets.settingsOf (chosen);
    // The snap flags first, so the ranges convert the slot's frequencies and gains as it asks.
    alignStepSnapToValues (settings, stepFreqSnap, stepGainSnap);
    const auto kept = keptBySlotLoads();
    ParameterSet changed = 0;
    for (int i = 0; i < kNumParameters; ++i)
    {
        auto& param = *parameterObjects[(size_t) i];
        // The slot parameter says which slot is chosen; what every slot load keeps stays.
        if (i == kSlotIndex || inParameterSet (kept, i))
            continue;
        const float normalised = param.convertTo0to1 (settings[(size_t) i]);
        if (param.getValue() == normalised)
            continue;
        hostWrites.noteSwitched (i, param.getValue(), normalised, road == WriteRoad::insideControllerWrite);
        param.setValue (normalised);
        changed |= parameterBit (i);
    }
    hostWrites.markUnheard (changed);
    // A switch crossfades only when the slot's settings differ.
    if (changed != 0)
        chain.switchRequested = true;
    presets.makeChosenLive();
}

// With the writer's turn: the listeners of the switched values hear of them, and the host as far
// as it can where this runs; the rest of telling the host follows (HostWrites::markUntold).
void ThalrenEQProcessor::announceSwitchedValues (WriteRoad road)
{
    putChosenSlotInPlace (road);
    const auto switched = hostWrites.takeUnheard();
    if (switched == 0)
        return;
    ParameterSet untold = 0;
    bool restored = false;
    // Couplings asked for meanwhile leave the slot's own values alone.
    const StateRestoreScope replacing (*this);
    forEachParameter (switched, [this, road, &untold, &restored] (int i) {
        if (restored)
            return;
        auto& param = *parameterObjects[(size_t) i];
        switch (road)
        {
            case WriteRoad::insideControllerWrite:
            case WriteRoad::insideBlockWrite:
            {
                // Inside the host's own call the host hears nothing.
                const HostWrites::Own own (hostWrites, i, HostWrites::Heard::notHere);
                param.sendValueChangedMessageToListeners (param.getValue());
                break;
            }
            case WriteRoad::blockStart:
            {
                const HostWrites::Own own (hostWrites, i, HostWrites::Heard::withBlock);
                param.sendValueChangedMessageToListeners (param.getValue());
                break;
            }
            case WriteRoad::messageThread:
                // A restore that began meanwhile replaced it all.
                restored = ! hostCalls.edit (i, std::nullopt, HostWrites::Heard::byEdit);
                break;
        }
        untold |= parameterBit (i);
    });
    if (road == WriteRoad::messageThread)
    {
        refreshAllEQ();
        forgetUndoHistoryOfLoad();
        PresetSlots::Replacement replacement (presets);
        replacement.markReplaced();
        return;
    }
    hostWrites.markUntold (untold,
                           road == WriteRoad::insideControllerWrite  ? HostWrites::SwitchedIn::controllerWrite
                               : road == WriteRoad::insideBlockWrite ? HostWrites::SwitchedIn::blockWrite
                                                                     : HostWrites::SwitchedIn::blockStart);
    // The editor, the undo history and the host's edits: on the message thread.
    handOverWork (kWorkSlotsWritten);
}

// At the start of each block, on the audio thread: a switch that could not finish where the slot
// was written plays from this block, and what the host was not told inside its own call goes out
// with it. Only with the writer's turn: our message thread may be telling the host of one of
// these, holding its listeners' lock.
void ThalrenEQProcessor::finishSwitchWithBlock()
{
    if (! hostWrites.anyUnheard() && ! hostWrites.anyUntoldForBlock())
        return;
    const auto turn = parameterWriterTurn.tryTake();
    if (! turn)
        return;
    if (hostWrites.anyUnheard())
        announceSwitchedValues (WriteRoad::blockStart);
    forEachParameter (hostWrites.takeUntoldForBlock(), [this] (int i) {
        auto& param = *parameterObjects[(size_t) i];
        const HostWrites::Own own (hostWrites, i, HostWrites::Heard::withBlock);
        param.sendValueChangedMessageToListeners (param.getValue());
    });
}

// On the message thread, once a block has brought whatever the host wrote since a switch made
// elsewhere (or the host sends no blocks): hosts that learn of the plug-in's values only from
// edits hear the values that play.
void ThalrenEQProcessor::tellHostSwitchedValues()
{
    PresetSlots::Replacement replacement (presets);
    replacement.markReplaced();
    forgetUndoHistoryOfLoad();
    if (! readyToTellHost)
        return;
    readyToTellHost = false;
    auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
    if (! turn)
    {
        readyToTellHost = true;
        handOverWork (kWorkSlotsWritten);
        return;
    }
    bool restored = false;
    forEachParameter (hostWrites.takeUntoldForEdits(), [this, &restored] (int i) {
        // A restore that began meanwhile replaced it all.
        restored = restored || ! hostCalls.edit (i, std::nullopt, HostWrites::Heard::byEdit);
    });
}

void ThalrenEQProcessor::forgetUndoHistoryOfLoad()
{
    // The parameter tree takes the new values now rather than on its timer, where they would
    // become steps to undo.
    (void) apvts.copyState();
    undoManager.clearUndoHistory();
}

//==============================================================================
// A load the user picks (a preset, a default, a copy) lands whole in the slot the host has
// chosen, after the switch it asked for, and is named there. A host write made after the load
// began stands; the load stops when the host chooses another slot meanwhile (that switch puts
// its slot in place) or a restore begins.
bool ThalrenEQProcessor::writeStoredState (const std::function<std::optional<SlotLoad> (int chosen)>& makeLoad)
{
    auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
    if (! turn)
        return false;
    PresetSlots::Replacement replacement (presets);
    if (hostWrites.anyUnheard())
        announceSwitchedValues (WriteRoad::messageThread);

    auto load = makeLoad (presets.chosenSlot());
    if (! load.has_value())
        return true;
    // A load that sets the slot parameter chooses that slot first, and lands there.
    if (! inParameterSet (load->keep, kSlotIndex))
        if (const int wanted = load->values[(size_t) kSlotIndex] > 0.5f ? 1 : 0; wanted != presets.chosenSlot())
        {
            chooseSlot (wanted);
            announceSwitchedValues (WriteRoad::messageThread);
        }
    const int chosen = presets.chosenSlot();
    const auto since = hostWrites.ticket();
    auto target = load->values;
    const auto current = currentParameterValues();
    forEachParameter (load->keep | parameterBit (kSlotIndex),
                      [&target, &current] (int i) { target[(size_t) i] = current[(size_t) i]; });
    target[(size_t) kSlotIndex] = (float) chosen;
    presets.store (chosen, target);
    if (load->label.has_value())
        presets.setSlotPreset (chosen, load->label->id, load->label->name);

    alignStepSnapToValues (target, stepFreqSnap, stepGainSnap);
    bool wrote = false;
    {
        const StateRestoreScope replacing (*this);
        for (int i = 0; i < kNumParameters; ++i)
        {
            if (presets.chosenSlot() != chosen)
                break;
            if (inParameterSet (load->keep, i) || i == kSlotIndex || hostWrites.writtenSince (i, since))
                continue;
            auto& param = *parameterObjects[(size_t) i];
            const float normalised = param.convertTo0to1 (target[(size_t) i]);
            if (param.getValue() == normalised)
                continue;
            wrote = true;
            if (! hostCalls.edit (i, normalised, HostWrites::Heard::byEdit))
                break;
        }
    }
    if (wrote || load->alwaysCrossfade)
        chain.switchRequested = true;
    refreshAllEQ();
    forgetUndoHistoryOfLoad();
    replacement.markReplaced();
    return true;
}

void ThalrenEQProcessor::writeStoredStateSoon (std::function<std::optional<SlotLoad> (int chosen)> makeLoad)
{
    if (writeStoredState (makeLoad))
        return;
    juce::MessageManager::callAsync ([this, alive = aliveToken, makeLoad = std::move (makeLoad)] {
        if (alive->load())
            writeStoredStateSoon (makeLoad);
    });
}

void ThalrenEQProcessor::copyPresetAToB()
{
    copySlot (0, 1);
}

void ThalrenEQProcessor::copyPresetBToA()
{
    copySlot (1, 0);
}

void ThalrenEQProcessor::copySlot (int from, int to)
{
    writeStoredStateSoon ([this, from, to] (int chosen) -> std::optional<SlotLoad> {
        presets.copy (from, to);
        if (to != chosen)
            return std::nullopt;
        return SlotLoad { presets.settingsOf (to), keptBySlotLoads(), true, std::nullopt };
    });
}

void ThalrenEQProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values,
                                             std::optional<PresetLabel> label)
{
    // The defaults but for what the factory default keeps; the pairs set any parameter. The
    // snap flags follow the values, so the ranges convert the new values as they ask.
    ParameterValues target {};
    auto keep = parameterSetOf (factoryPreservedIds());
    for (int i = 0; i < kNumParameters; ++i)
        target[(size_t) i] = parameterObjects[(size_t) i]->convertFrom0to1 (
            parameterObjects[(size_t) i]->getDefaultValue());
    std::vector<std::pair<juce::RangedAudioParameter*, float>> given;
    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id); param != nullptr && std::isfinite (value))
        {
            given.emplace_back (param, value);
            target[(size_t) param->getParameterIndex()] = value;
        }
    alignStepSnapToValues (target, stepFreqSnap, stepGainSnap);
    for (const auto& [param, value] : given)
    {
        const int index = param->getParameterIndex();
        target[(size_t) index] = param->convertFrom0to1 (param->convertTo0to1 (value));
        keep &= ~parameterBit (index);
    }

    writeStoredStateSoon ([target, keep, label] (int) -> std::optional<SlotLoad> {
        return SlotLoad { target, keep, true, label };
    });
}

//==============================================================================
// A restored state replaces the slots it holds and the live settings. It is the host's own call
// and writes every parameter as it reaches it: a host write that comes while it runs is the
// older one, unless it lands after the restore wrote that parameter. A slot the host chooses
// after the restore began is newer: its switch puts that slot in place.
void ThalrenEQProcessor::writeRestoredState (const std::optional<SlotValues> (&slotsInState)[2], bool liveOnB,
                                             const ParameterValues& restored)
{
    const int live = liveOnB ? 1 : 0;
    hostWrites.forgetSwitched();
    presets.restore (slotsInState, live, restored);
    alignStepSnapToValues (restored, stepFreqSnap, stepGainSnap);
    const StateRestoreScope replacing (*this);
    // The slot parameter first: from then on, every write lands in the restored slot.
    const auto write = [this, &restored] (int i) {
        auto& param = *parameterObjects[(size_t) i];
        const float normalised = param.convertTo0to1 (restored[(size_t) i]);
        if (param.getValue() != normalised)
            hostCalls.restoreWrite (i, normalised);
    };
    write (kSlotIndex);
    for (int i = 0; i < kNumParameters; ++i)
        if (i != kSlotIndex)
        {
            if (presets.chosenSlot() != live)
                break;
            write (i);
        }
}

} // namespace korvid
