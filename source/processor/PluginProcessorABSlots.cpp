#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"

#include <cmath>

namespace korvid
{

namespace
{
void setThroughHost (juce::RangedAudioParameter& param, float normalised)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost (normalised);
    param.endChangeGesture();
}
} // namespace

juce::String ThalrenEQProcessor::getSlotPresetName (int slot) const
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    return slots.abSlotPresetName[slot != 0 ? 1 : 0];
}

void ThalrenEQProcessor::setSlotPresetName (int slot, const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    slots.abSlotPresetName[slot != 0 ? 1 : 0] = name;
}

void ThalrenEQProcessor::switchPreset (bool toB)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);

    if (toB == activeABSlot.load() || slots.switchingSlot)
        return;

    const juce::ScopedValueSetter<bool> guard (slots.switchingSlot, true);
    const int from = activeABSlot.load() ? 1 : 0;
    const int to = toB ? 1 : 0;

    slots.abSlotState[from] = apvts.copyState();
    abSlotPresetId[from] = currentPresetId.load();
    activeABSlot = toB;

    const bool stored = slots.abSlotState[to].isValid();
    if (stored)
    {
        {
            const StateRestoreScope restoring (*this);
            replaceStatePreservingSession (apvts, slots.abSlotState[to], stepFreqSnap, stepGainSnap);
        }
        refreshAllEQ();
    }

    // A switch that the parameter asked for leaves it alone: telling the host again what it
    // has just written comes back to the plug-in later (hosts pass a plug-in's own edits
    // on asynchronously), possibly after a state restore, as a write of the old slot.
    if (auto* slotParam = apvts.getParameter ("presetAB"); slotParam != nullptr && rawOn (Param::presetAB) != toB)
        setThroughHost (*slotParam, toB ? 1.0f : 0.0f);

    currentPresetId = abSlotPresetId[to].load();

    if (stored)
        chain.switchRequested = true;
}

// The slot parameter and the active slot are compared under the state lock: a host may
// restore a state on its own thread meanwhile, and a decision taken on the values from
// before that restore would switch the restored state to the other slot.
// Called from the parameter's own listener, this thread holds the parameter's listener locks,
// which a restore on another thread takes while it holds the state lock: waiting here could
// deadlock, so while the state lock is busy the switch is handed to the message loop again.
void ThalrenEQProcessor::followSlotParameter()
{
    const std::unique_lock<std::recursive_mutex> lock (stateLock, std::try_to_lock);
    if (! lock.owns_lock())
    {
        handOverWork (kWorkPresetAB);
        return;
    }
    const bool toB = rawOn (Param::presetAB);
    if (toB != activeABSlot.load())
        switchPreset (toB);
}

void ThalrenEQProcessor::copySlot (int from, int to)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    const int active = activeABSlot.load() ? 1 : 0;

    if (active == from)
        slots.abSlotState[from] = apvts.copyState();
    if (slots.abSlotState[from].isValid())
        slots.abSlotState[to] = slots.abSlotState[from].createCopy();
    abSlotPresetId[to] = abSlotPresetId[from].load();
    slots.abSlotPresetName[to] = slots.abSlotPresetName[from];

    if (active != to)
        return;

    currentPresetId = abSlotPresetId[to].load();
    if (slots.abSlotState[to].isValid())
    {
        {
            const StateRestoreScope restoring (*this);
            replaceStatePreservingSession (apvts, slots.abSlotState[to], stepFreqSnap, stepGainSnap);
        }
        refreshAllEQ();
        chain.switchRequested = true;
    }
}

void ThalrenEQProcessor::copyPresetAToB()
{
    copySlot (0, 1);
}

void ThalrenEQProcessor::copyPresetBToA()
{
    copySlot (1, 0);
}

void ThalrenEQProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    const auto& preserved = factoryPreservedIds();

    ++stateGeneration;

    // The snap flags first, so the ranges already convert the new values as they ask.
    const auto alignSnap = [&] (const char* id, std::atomic<bool>& flag) {
        auto* param = apvts.getParameter (id);
        if (param == nullptr)
            return;
        float v = preserved.contains (id) ? param->getValue() : param->getDefaultValue();
        for (const auto& [pairId, value] : values)
            if (pairId == id && std::isfinite (value))
                v = param->convertTo0to1 (value);
        flag = v > 0.5f;
    };
    alignSnap ("stepFreq", stepFreqSnap);
    alignSnap ("stepGain", stepGainSnap);

    for (auto* p : getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! preserved.contains (param->paramID))
                setThroughHost (*param, param->getDefaultValue());

    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id); param != nullptr && std::isfinite (value))
            setThroughHost (*param, param->convertTo0to1 (value));

    refreshAllEQ();
    chain.switchRequested = true;
}

} // namespace korvid
