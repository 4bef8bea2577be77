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
// How long a save waits for a switch the host asked for to run and to tell the host its values.
constexpr double kSaveWaitMs = 100.0;
} // namespace

ParameterValues ThalrenEQProcessor::currentParameterValues() const noexcept
{
    ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rawValues[i]->load();
    return values;
}

// The editor's switch tells the host first and then follows the parameter, like a host's
// write: a host write that lands meanwhile came later and is the one that stands.
void ThalrenEQProcessor::switchPreset (bool toB)
{
    announceActiveSlot (toB);
    followSlotParameter (false);
}

void ThalrenEQProcessor::announceActiveSlot (bool slotB)
{
    if (auto* slotParam = parameterObjects[(size_t) Param::presetAB];
        slotParam != nullptr && rawOn (Param::presetAB) != slotB)
        setAsHostGesture (*slotParam, slotB ? 1.0f : 0.0f);
}

// Runs the switch the slot parameter asks for: on the audio thread inside the host's call that
// brought the slot write with its block (the audio thread only tries, and never tells the host),
// or on the message thread. The switch never writes the slot parameter: it follows the value
// the host chose, so a host that writes it again asks for another switch.
bool ThalrenEQProcessor::followSlotParameter (bool onAudio)
{
    std::unique_lock<WriterTurn> turn (parameterWriterTurn, std::defer_lock);
    if (onAudio ? ! turn.try_lock() : ! turn.try_lock_for (WriterTurn::patience))
    {
        if (onAudio)
            audioRetriesSlotSwitch = true;
        else
            handOverWork (kWorkPresetAB); // once the writer before it is done
        return false;
    }

    bool switched = false;
    // A host that keeps writing the slot while switches run cannot hold the writer for ever.
    for (int round = 0; round < 4; ++round)
    {
        const auto next = presets.beginSwitch (onAudio);
        if (! next.has_value())
            break;
        switched = true;
        if (next->targetStored)
        {
            {
                const StateRestoreScope restoring (*this);
                applySlotValues (next->target, next->epoch, next->until, onAudio);
            }
            chain.switchRequested = true;
            if (onAudio)
                handOverWork (kWorkAllBandsAndEqIn);
            else
                refreshAllEQ();
        }
        presets.endSwitch();
    }
    turn.unlock();
    if (onAudio)
        audioRetriesSlotSwitch = presets.switchWaiting();

    if (! switched)
        return false;
    if (onAudio)
    {
        // The host hears of the values, and the editor of the switch, from the message thread.
        handOverWork (kWorkTellHostSlotValues);
        return true;
    }
    forgetUndoHistoryOfLoad();
    PresetSlots::Replacement replacement (presets);
    replacement.markReplaced();
    return true;
}

// A load's write of one parameter: one gesture, on the message thread, and only the write
// itself is the load's. The host may answer the gesture's start with a write of its own on
// this thread; a switch then keeps the host's (it came after the slot write), a preset
// replaces it as it would one made a moment earlier.
void ThalrenEQProcessor::writeLoadedValue (int index, float normalised, std::uint32_t keepHostWritesSince,
                                           std::uint32_t until)
{
    auto& param = *parameterObjects[(size_t) index];
    param.beginChangeGesture();
    if (! presets.order.writtenSince (index, keepHostWritesSince, until))
    {
        const SlotWriteOrder::OwnWrites own (presets.order, index);
        param.setValueNotifyingHost (normalised);
    }
    param.endChangeGesture();
}

void ThalrenEQProcessor::applySlotValues (const ParameterValues& target, std::uint32_t epoch, std::uint32_t until,
                                          bool onAudio)
{
    const int restores = restoresStarted.load();
    // The snap flags first, so the ranges convert the slot's frequencies and gains as it asks.
    alignStepSnapToValues (target, stepFreqSnap, stepGainSnap);
    for (int i = 0; i < kNumParameters && restoresStarted.load() == restores; ++i)
    {
        auto* param = parameterObjects[(size_t) i];
        if (param == nullptr || isPresetPreserved (i) || presets.order.writtenSince (i, epoch, until))
            continue;
        const float normalised = param->convertTo0to1 (target[(size_t) i]);
        if (param->getValue() == normalised)
            continue;
        if (onAudio)
        {
            // Inside the host's own call: the host is told from the message thread.
            const SlotWriteOrder::OwnWrites own (presets.order, i);
            param->setValueNotifyingHost (normalised);
            presets.order.markUntold (i);
        }
        else
            writeLoadedValue (i, normalised, epoch, until);
    }
}

void ThalrenEQProcessor::tellHostSwitchedValues()
{
    std::unique_lock<WriterTurn> turn (parameterWriterTurn, std::defer_lock);
    if (! turn.try_lock_for (WriterTurn::patience))
    {
        handOverWork (kWorkTellHostSlotValues);
        return;
    }
    std::uint64_t told = 0;
    const auto untold = presets.order.untoldParameters();
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (((untold >> i) & 1u) == 0)
            continue;
        // The audio thread has a switch to take with its block: it goes first, the rest after.
        if (audioRetriesSlotSwitch.load() && presets.switchWaiting())
        {
            handOverWork (kWorkTellHostSlotValues);
            break;
        }
        if (auto* param = parameterObjects[(size_t) i])
        {
            // The value the parameter holds now, which a host write may have changed since.
            param->beginChangeGesture();
            {
                const SlotWriteOrder::OwnWrites own (presets.order, i);
                param->sendValueChangedMessageToListeners (param->getValue());
            }
            param->endChangeGesture();
        }
        told |= std::uint64_t { 1 } << i;
    }
    presets.order.markTold (told);
    turn.unlock();

    forgetUndoHistoryOfLoad();
    PresetSlots::Replacement replacement (presets);
    replacement.markReplaced();
}

void ThalrenEQProcessor::awaitSettledSlotSwitch()
{
    if (presets.switchSettled())
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread() || insideHostBlock())
        return;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kSaveWaitMs;
    while (! presets.switchSettled() && workPoll.messageThreadAnswers()
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void ThalrenEQProcessor::applyLoadedValues (const ParameterValues& values, const juce::StringArray& kept)
{
    alignStepSnapToValues (values, stepFreqSnap, stepGainSnap);
    for (int i = 0; i < kNumParameters; ++i)
    {
        auto* param = parameterObjects[(size_t) i];
        if (param == nullptr || kept.contains (param->paramID))
            continue;
        const float normalised = param->convertTo0to1 (values[(size_t) i]);
        if (param->getValue() != normalised)
            writeLoadedValue (i, normalised);
    }
}

void ThalrenEQProcessor::forgetUndoHistoryOfLoad()
{
    // The parameter tree takes the new values now rather than on its timer, where they would
    // become steps to undo.
    (void) apvts.copyState();
    undoManager.clearUndoHistory();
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
    // A switch the host asked for comes first: the copy is of the slot it chose.
    followSlotParameter (false);
    PresetSlots::Replacement replacement (presets);
    const auto load = presets.copy (from, to, currentParameterValues());
    replacement.markReplaced();
    if (! load.has_value())
        return;

    std::unique_lock<WriterTurn> turn (parameterWriterTurn, std::defer_lock);
    (void) turn.try_lock_for (WriterTurn::patience);
    {
        const StateRestoreScope restoring (*this);
        applySlotValues (*load, SlotWriteOrder::kNoEpoch, SlotWriteOrder::kNoEpoch, false);
    }
    refreshAllEQ();
    chain.switchRequested = true;
    turn.unlock();
    forgetUndoHistoryOfLoad();
}

void ThalrenEQProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    // It lands in the slot the host chose, after a switch the host asked for.
    followSlotParameter (false);
    PresetSlots::Replacement replacement (presets);
    std::unique_lock<WriterTurn> turn (parameterWriterTurn, std::defer_lock);
    (void) turn.try_lock_for (WriterTurn::patience);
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

    for (int i = 0; i < kNumParameters; ++i)
        if (auto* param = parameterObjects[(size_t) i]; param != nullptr && ! preserved.contains (param->paramID))
            writeLoadedValue (i, param->getDefaultValue());

    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id); param != nullptr && std::isfinite (value))
            writeLoadedValue (param->getParameterIndex(), param->convertTo0to1 (value));

    refreshAllEQ();
    chain.switchRequested = true;
    replacement.markReplaced();
}

} // namespace korvid
