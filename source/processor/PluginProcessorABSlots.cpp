#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace korvid
{

namespace
{
// How long a host thread's save waits for the message thread to run a pending slot switch.
constexpr double kSlotSwitchWaitMs = 250.0;
} // namespace

// The editor's switch tells the host first and then follows the parameter, like a host's
// write: a host write that lands meanwhile came later and is the one that stands.
void ThalrenEQProcessor::switchPreset (bool toB)
{
    announceActiveSlot (toB);
    presets.switchTo (rawOn (Param::presetAB), *this);
}

juce::ValueTree ThalrenEQProcessor::captureSlotState()
{
    return apvts.copyState();
}

void ThalrenEQProcessor::loadSlotState (const juce::ValueTree& slot)
{
    // Host writes that the load went over are restored once the restore scope has ended, so
    // they set going what a host's write does.
    hostWritesDuringLoad.around ([&] {
        const StateRestoreScope restoring (*this);
        replaceStatePreservingSession (apvts, slot, stepFreqSnap, stepGainSnap);
    });
    refreshAllEQ();
    chain.switchRequested = true;
}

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
// The switch never writes the parameter: it acts on the value the parameter holds when it
// runs, and a host that writes it again meanwhile asks for another switch after this one.
// Telling the host what it has written would also come back to the plug-in later (hosts pass
// a plug-in's own edits on asynchronously), over a newer write or a state restore.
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
    presets.switchTo (rawOn (Param::presetAB), *this);
}

// A save or a preset load that comes after a slot write holds that slot. The switch the write
// asked for runs first: here on the message thread; from a host's thread it is left to the
// message thread and waited for a bounded time, so the host has heard the slot's values
// (through the message thread) before it reads the save. The slot is compared under the state
// lock, since a load that runs meanwhile may hold the parameter at a value it is about to give
// back. The audio thread never waits, and a message thread that does not get to the switch in
// time leaves the save with the slot that is active.
void ThalrenEQProcessor::settlePendingSlotSwitch()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool switchHere = mm == nullptr || mm->isThisTheMessageThread()
        || preparingThread.load() == std::this_thread::get_id();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kSlotSwitchWaitMs;
    for (;;)
    {
        {
            // Declared before the lock, so the editor hears of a switch once the lock is free.
            PresetSlots::Replacement replacement (presets);
            const std::lock_guard<std::recursive_mutex> lock (stateLock);
            if (rawOn (Param::presetAB) == presets.activeABSlot.load())
                return;
            if (switchHere)
            {
                presets.switchTo (rawOn (Param::presetAB), *this);
                return;
            }
        }
        if (onAudioThread() || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return;
        handOverWork (kWorkPresetAB);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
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
