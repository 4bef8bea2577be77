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
// How long a save waits for the host to hear the values of a switch made just before it.
constexpr double kSaveWaitMs = 100.0;
// What switches made on this thread inside a host's write changed: it goes out with the block
// this thread processes next (the one the write came with, when it came with one).
struct SwitchedHere
{
    ParameterSet values = 0;
    SlotJournal::Ticket since = 0;  // host writes after this stand
    SlotJournal::Ticket marked = 0; // the journal's last mark of a value to tell, after the switch
};
thread_local SwitchedHere switchedHere;
// The mark up to which every value still to tell had gone out with a block of this thread's.
thread_local SlotJournal::Ticket toldWithThisThreadsBlock = 0;
} // namespace

ParameterValues ThalrenEQProcessor::currentParameterValues() const noexcept
{
    ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rawValues[i]->load();
    return values;
}

// The editor's switch is a slot write like the host's; the editor runs its switch right after
// it, on the message thread, so the host hears of the slot before the values it brings.
void ThalrenEQProcessor::switchPreset (bool toB)
{
    {
        const SlotJournal::SwitchRunByCaller editorSwitches;
        announceActiveSlot (toB);
    }
    followChosenSlot (WriteRoad::messageThread);
}

void ThalrenEQProcessor::runPendingSlotSwitch()
{
    followChosenSlot (WriteRoad::messageThread);
}

void ThalrenEQProcessor::announceActiveSlot (bool slotB)
{
    if (auto* slotParam = parameterObjects[(size_t) Param::presetAB];
        slotParam != nullptr && rawOn (Param::presetAB) != slotB)
        setAsHostGesture (*slotParam, slotB ? 1.0f : 0.0f);
}

// Runs the switch the host's slot writes ask for, once, wherever it gets to first: inside the
// slot write (so what the host writes after it is compared with the chosen slot's values), at
// the start of the next block, or on the message thread. Off the message thread it only tries,
// and leaves it to the next of them when another writer has the turn.
bool ThalrenEQProcessor::followChosenSlot (WriteRoad road)
{
    if (road != WriteRoad::messageThread)
    {
        auto turn = parameterWriterTurn.tryTake();
        const auto plan = turn ? presets.takeSwitch (true, currentParameterValues()) : std::nullopt;
        if (! plan.has_value())
        {
            if (presets.switchWanted())
                handOverWork (kWorkPresetAB);
            return false;
        }
        const bool wrote = writePlan (*plan, road);
        turn.release();
        if (wrote)
        {
            switchedHere.since = plan->since;
            switchedHere.marked = presets.journal.lastMarkedUntold();
        }
        afterPlanWritten (*plan, wrote, road);
        return true;
    }

    bool switched = false;
    const bool ran = writeStoredState ([this, &switched] {
        auto plan = presets.takeSwitch (false, currentParameterValues());
        switched = plan.has_value();
        return plan;
    });
    if (! ran && presets.switchWanted())
        handOverWork (kWorkPresetAB);
    return switched;
}

bool ThalrenEQProcessor::writeStoredState (const std::function<std::optional<SlotPlan>()>& takePlan)
{
    auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
    if (! turn)
        return false;
    PresetSlots::Replacement replacement (presets);
    const auto plan = takePlan();
    if (! plan.has_value())
        return true;
    const bool wrote = writePlan (*plan, WriteRoad::messageThread);
    turn.release();
    tellValuesARestoreReplaced();
    afterPlanWritten (*plan, wrote, WriteRoad::messageThread);
    replacement.markReplaced();
    return true;
}

// The one way a stored state reaches the parameters. Each parameter the host has written
// since the plan was made keeps the host's value: that write came after. A restore is the
// host's own call and writes every parameter as it reaches it: a host write that comes while
// it runs is the older one (a host hands writes it made before restoring to the plug-in with
// its blocks, and a block can come while it restores), unless it lands after the restore wrote
// that parameter. Returns whether it changed any.
bool ThalrenEQProcessor::writePlan (const SlotPlan& plan, WriteRoad road)
{
    bool wrote = false;
    const int restores = restoresStarted.load();
    const bool restoring = road == WriteRoad::restore;
    // The snap flags first, so the ranges convert the state's frequencies and gains as it asks.
    alignStepSnapToValues (plan.target, stepFreqSnap, stepGainSnap);
    const StateRestoreScope replacing (*this);
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (((plan.keep >> i) & 1u) != 0 || (! restoring && presets.journal.writtenAfter (i, plan.since)))
            continue;
        // A restore that began meanwhile has the last word.
        if (road != WriteRoad::restore && restoresStarted.load() != restores)
            return wrote;
        auto& param = *parameterObjects[(size_t) i];
        if (const float normalised = param.convertTo0to1 (plan.target[(size_t) i]); param.getValue() != normalised)
        {
            wrote = true;
            if (! writeParameter (i, normalised, road, restores))
                return wrote;
        }
        // The restore's value is the newest of this parameter now, for the slots too.
        if (restoring)
        {
            if (presets.journal.writtenAfter (i, plan.since))
                presets.journal.recordOwnValue (i, param.convertFrom0to1 (param.getValue()));
            continue;
        }
        // A host write that landed while this one did came after the plan too.
        if (float newest = 0.0f; presets.journal.writtenAfter (i, plan.since, &newest))
            if (const float normalised = param.convertTo0to1 (newest); param.getValue() != normalised)
                writeParameter (i, normalised, road, restores);
    }
    return wrote;
}

bool ThalrenEQProcessor::writeParameter (int index, float normalised, WriteRoad road, int restores)
{
    auto& param = *parameterObjects[(size_t) index];
    switch (road)
    {
        case WriteRoad::insideHostWrite:
        {
            // Inside the host's own call the host is not told; it hears with the next block and
            // by edits from the message thread.
            const SlotJournal::OwnWrites own (index);
            param.setValueNotifyingHost (normalised);
            switchedHere.values |= ParameterSet { 1 } << index;
            presets.journal.markSwitchedInsideWrite (index);
            return true;
        }
        case WriteRoad::blockStart:
        {
            // Goes out with this block's output, and by an edit after the host's next block.
            const SlotJournal::OwnWrites own (index);
            param.setValueNotifyingHost (normalised);
            presets.journal.carriedByBlock (ParameterSet { 1 } << index);
            return true;
        }
        case WriteRoad::restore:
        {
            const SlotJournal::OwnWrites own (index);
            // Our message-thread writer is telling the host of this one and holds its
            // listeners' lock meanwhile: the value is set now, its listeners hear of it when
            // that host call is over.
            if (messageWriteInFlight.load() == index)
            {
                param.setValue (normalised);
                notifyAfterHostCall.fetch_or (ParameterSet { 1 } << index);
                if (messageWriteInFlight.load() != index)
                    notifyOverwrittenValues();
            }
            else
                param.setValueNotifyingHost (normalised);
            return true;
        }
        case WriteRoad::messageThread:
            return callHostFor (index, restores, [&param, index, normalised] {
                param.beginChangeGesture();
                {
                    const SlotJournal::OwnWrites own (index);
                    param.setValueNotifyingHost (normalised);
                }
                param.endChangeGesture();
            });
    }
    return true;
}

bool ThalrenEQProcessor::callHostFor (int index, int restores, const std::function<void()>& call)
{
    // Paired with the restore: it counts itself in before it looks which parameter is in flight,
    // so either this sees it and stops, or it sees this one in flight and leaves its lock alone.
    messageWriteInFlight = index;
    const bool overtaken = restoresStarted.load() != restores;
    if (! overtaken)
        call();
    messageWriteInFlight = -1;
    if (! overtaken && restoresStarted.load() == restores)
        return true;
    notifyOverwrittenValues();
    // A host may have taken the edit after it took what it holds for the restore (JUCE's host
    // flushes its parameter dispatcher first), and hand it back after it: the host hears the
    // value the restore left, once the writer's turn is given up.
    if (! overtaken)
        toTellAfterRestore.fetch_or (ParameterSet { 1 } << index);
    return false;
}

void ThalrenEQProcessor::tellValuesARestoreReplaced()
{
    const auto replaced = toTellAfterRestore.exchange (0);
    if (replaced == 0)
        return;
    // Told when the restore is over: during it, a VST3 client sends the host nothing.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kSaveWaitMs;
    while (restoresFinished.load() != restoresStarted.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
    for (int i = 0; i < kNumParameters; ++i)
        if (((replaced >> i) & 1u) != 0)
        {
            auto& param = *parameterObjects[(size_t) i];
            param.beginChangeGesture();
            {
                const SlotJournal::OwnWrites own (i);
                param.sendValueChangedMessageToListeners (param.getValue());
            }
            param.endChangeGesture();
            // Again from the message loop, should the client still have been inside the restore.
            presets.journal.markUntold (i);
        }
    handOverWork (kWorkSlotsWritten);
}

void ThalrenEQProcessor::notifyOverwrittenValues()
{
    const auto pending = notifyAfterHostCall.exchange (0);
    for (int i = 0; i < kNumParameters; ++i)
        if (((pending >> i) & 1u) != 0)
        {
            auto& param = *parameterObjects[(size_t) i];
            const SlotJournal::OwnWrites own (i);
            param.sendValueChangedMessageToListeners (param.getValue());
        }
}

void ThalrenEQProcessor::afterPlanWritten (const SlotPlan& plan, bool wrote, WriteRoad road)
{
    if (wrote || plan.alwaysCrossfade)
        chain.switchRequested = true;
    if (road == WriteRoad::messageThread)
    {
        refreshAllEQ();
        forgetUndoHistoryOfLoad();
        return;
    }
    // The equaliser, the host's edits, the undo history and the editor: on the message thread.
    handOverWork (kWorkAllBandsAndEqIn | kWorkSlotsWritten);
}

// At the start of a block: what a switch inside a host's write on this thread changed goes out
// with this block, but for what the host has written since. With the writer's turn: our message
// thread may be telling the host of one of these, holding its listeners' lock.
void ThalrenEQProcessor::tellHostWithBlock()
{
    const auto markedBefore = presets.journal.lastMarkedUntold();
    if (switchedHere.values != 0)
    {
        const auto turn = parameterWriterTurn.tryTake();
        if (! turn)
            return;
        // What the host wrote since is not told (it is in the journal's hands already).
        ParameterSet carried = 0;
        for (int i = 0; i < kNumParameters; ++i)
            if (((switchedHere.values >> i) & 1u) != 0 && ! presets.journal.writtenAfter (i, switchedHere.since))
            {
                auto& param = *parameterObjects[(size_t) i];
                const SlotJournal::OwnWrites own (i);
                param.sendValueChangedMessageToListeners (param.getValue());
                carried |= ParameterSet { 1 } << i;
            }
        presets.journal.carriedByBlock (carried);
        switchedHere.values = 0;
    }
    // Nothing is left to tell that this thread's block did not carry.
    if (switchedHere.marked != 0 && switchedHere.marked == markedBefore)
        toldWithThisThreadsBlock = switchedHere.marked = presets.journal.lastMarkedUntold();
}

// On the message thread, after a switch made elsewhere: hosts that learn of the plug-in's
// values only from edits hear the values that play. Each edit takes the writer's turn for
// itself, so a switch that comes with a block meanwhile finds the listeners' lock of the value
// being told free, and plays from its block unless an edit is under way right then.
void ThalrenEQProcessor::tellHostSwitchedValues()
{
    const int restores = restoresStarted.load();
    auto untold = presets.journal.takeUntold();
    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto bit = ParameterSet { 1 } << i;
        if ((untold & bit) == 0)
            continue;
        auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
        if (! turn)
        {
            // Told later, unless the host writes them first.
            for (int rest = i; rest < kNumParameters; ++rest)
                if ((untold & (ParameterSet { 1 } << rest)) != 0)
                {
                    presets.journal.markUntold (rest);
                    presets.journal.toldByEdit (rest);
                }
            handOverWork (kWorkSlotsWritten);
            return;
        }
        auto& param = *parameterObjects[(size_t) i];
        const bool told = callHostFor (i, restores, [&param, i] {
            param.beginChangeGesture();
            {
                const SlotJournal::OwnWrites own (i);
                param.sendValueChangedMessageToListeners (param.getValue());
            }
            param.endChangeGesture();
        });
        untold &= ~bit;
        presets.journal.toldByEdit (i);
        if (! told)
        {
            turn.release();
            tellValuesARestoreReplaced();
            break;
        }
    }
    for (int i = 0; i < kNumParameters; ++i)
        if ((untold & (ParameterSet { 1 } << i)) != 0)
            presets.journal.toldByEdit (i);
    forgetUndoHistoryOfLoad();
    PresetSlots::Replacement replacement (presets);
    replacement.markReplaced();
}

// A host that reads its parameters right after a save (a validator does) finds the values the
// save holds. Bounded, and only while the message thread answers; never on the message thread
// or inside a block, nor on a thread whose own block has carried every value still to tell (a
// host's audio thread between blocks).
void ThalrenEQProcessor::awaitHostHeardSwitch()
{
    const auto untold = [this] { return presets.journal.anythingUntold(); };
    if (! untold() || onMessageThread() || insideHostBlock()
        || (toldWithThisThreadsBlock != 0 && toldWithThisThreadsBlock == presets.journal.lastMarkedUntold()))
        return;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + kSaveWaitMs;
    while (untold() && workPoll.messageThreadAnswers() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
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
    writeStoredStateSoon ([this, from, to] { return presets.takeCopy (from, to, currentParameterValues()); });
}

void ThalrenEQProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    // The defaults but for what the factory default keeps; the pairs set any parameter. The
    // snap flags first, so the ranges already convert the new values as they ask.
    auto target = currentParameterValues();
    auto keep = parameterSetOf (factoryPreservedIds());
    for (int i = 0; i < kNumParameters; ++i)
        if (((keep >> i) & 1u) == 0)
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
        keep &= ~(ParameterSet { 1 } << index);
    }

    writeStoredStateSoon ([this, target, keep] { return presets.takeLoad (target, keep, currentParameterValues()); });
}

void ThalrenEQProcessor::writeStoredStateSoon (std::function<std::optional<SlotPlan>()> takePlan)
{
    if (writeStoredState (takePlan))
        return;
    juce::MessageManager::callAsync ([this, alive = aliveToken, takePlan = std::move (takePlan)] {
        if (alive->load())
            writeStoredStateSoon (takePlan);
    });
}

} // namespace korvid
