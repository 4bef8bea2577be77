#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"

#include <cmath>

namespace korvid
{

void ThalrenEQProcessor::switchPreset (bool toB)
{
    presets.switchTo (toB, *this);
}

juce::ValueTree ThalrenEQProcessor::captureSlotState()
{
    return apvts.copyState();
}

void ThalrenEQProcessor::loadSlotState (const juce::ValueTree& slot)
{
    {
        const StateRestoreScope restoring (*this);
        replaceStatePreservingSession (apvts, slot, stepFreqSnap, stepGainSnap);
    }
    refreshAllEQ();
    chain.switchRequested = true;
}

// A switch that the parameter asked for leaves it alone: telling the host again what it
// has just written comes back to the plug-in later (hosts pass a plug-in's own edits
// on asynchronously), possibly after a state restore, as a write of the old slot.
void ThalrenEQProcessor::announceActiveSlot (bool slotB)
{
    if (auto* slotParam = apvts.getParameter ("presetAB"); slotParam != nullptr && rawOn (Param::presetAB) != slotB)
        setAsHostGesture (*slotParam, slotB ? 1.0f : 0.0f);
}

// The slot parameter and the active slot are compared under the state lock: a host may
// restore a state on its own thread meanwhile, and a decision taken on the values from
// before that restore would switch the restored state to the other slot.
// While the state lock is busy the switch is handed to the message loop again rather than
// waited for, so the message thread never stalls behind a host's save or restore.
void ThalrenEQProcessor::followSlotParameter()
{
    // Declared before the lock, so the editor hears of the switch once the lock is free.
    PresetSlots::Replacement replacement (presets);
    const std::unique_lock<std::recursive_mutex> lock (stateLock, std::try_to_lock);
    if (! lock.owns_lock())
    {
        handOverWork (kWorkPresetAB);
        return;
    }
    switchPreset (rawOn (Param::presetAB));
}

void ThalrenEQProcessor::copyPresetAToB()
{
    presets.copy (0, 1, *this);
}

void ThalrenEQProcessor::copyPresetBToA()
{
    presets.copy (1, 0, *this);
}

void ThalrenEQProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    PresetSlots::Replacement replacement (presets);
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
                setAsHostGesture (*param, param->getDefaultValue());

    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id); param != nullptr && std::isfinite (value))
            setAsHostGesture (*param, param->convertTo0to1 (value));

    refreshAllEQ();
    chain.switchRequested = true;
    replacement.markReplaced();
}

} // namespace korvid
