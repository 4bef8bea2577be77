#include "processor/slots/HostWrites.h"

#include <utility>

namespace korvid
{

namespace
{
constexpr int kSlotIndex = (int) Param::presetAB;

// The write being made by the plug-in on this thread, if any. It lives only as long as the
// call that makes the write (an instance's Own), so nothing of an instance stays behind here.
thread_local HostWrites::Own::Mark ownMark;

bool onMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

HostWrites::Own::Own (HostWrites& writes, int index, Heard heard) noexcept
    : previous (std::exchange (ownMark, Mark { &writes, index, heard, false }))
{}

HostWrites::Own::~Own()
{
    ownMark = previous;
}

HostWrites::HostWrites (const std::array<juce::RangedAudioParameter*, kNumParameters>& parameters,
                        PresetSlots& presetSlots)
    : params (parameters),
      slots (presetSlots)
{
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i] != nullptr)
        {
            held[i] = params[i]->getValue();
            params[i]->addListener (this);
        }
}

HostWrites::~HostWrites()
{
    for (auto* p : params)
        if (p != nullptr)
            p->removeListener (this);
}

//==============================================================================
void HostWrites::parameterValueChanged (int index, float normalised)
{
    if (! juce::isPositiveAndBelow (index, kNumParameters) || params[(size_t) index] == nullptr)
        return;

    if (ownMark.owner == this && ownMark.index == index && ! ownMark.seen)
    {
        ownMark.seen = true;
        switch (ownMark.heard)
        {
            case Heard::asAWrite:
                hostWrote (index, normalised, Arrival::controller);
                return;
            case Heard::byEdit:
                // The host holds this value now: nothing older of it is due on the controller.
                repeats.supersedeOnController (index);
                repeats.expect (index, normalised, Road::block);
                break;
            case Heard::withBlock:
                if (stopped.load())
                    repeats.expect (index, normalised, Road::controller);
                break;
            case Heard::notHere:
                break;
        }
        held[(size_t) index] = normalised;
        return;
    }

    const auto road = arrivalOnThisThread();
    if (road != Arrival::direct
        && (repeats.take (index, normalised, road == Arrival::block ? Road::block : Road::controller)
            || resendsWhatTheHostHeld (index, normalised, road)))
    {
        putBack (index);
        return;
    }
    hostWrote (index, normalised, road);
}

// JUCE's host hands its next block whatever it wrote on its controller since the last one, also
// a write the plug-in never saw (JUCE drops a write of the value a parameter holds already, yet
// the host sends it with the block all the same). After a slot write on the controller, until
// the host has been told what the switch changed, a switched parameter that comes with a block
// holding the value it had before the switch is such a write, made before the slot write.
bool HostWrites::resendsWhatTheHostHeld (int index, float normalised, Arrival road) const noexcept
{
    return road == Arrival::block && inParameterSet (untoldAfterController.load(), index)
        && beforeSwitch[(size_t) index].load() == normalised;
}

// The same write again: it counted when it first came, and what was chosen or written since
// stands. The host is inside its own call here, so it hears nothing of this.
void HostWrites::putBack (int index)
{
    const float before = held[(size_t) index].load();
    const Own own (*this, index, Heard::notHere);
    params[(size_t) index]->setValueNotifyingHost (before);
}

void HostWrites::hostWrote (int index, float normalised, Arrival road)
{
    const auto bit = parameterBit (index);
    held[(size_t) index] = normalised;
    untoldAfterController.fetch_and (~bit);
    lastWrite[(size_t) index] = ++tickets;
    unheard.fetch_and (~bit);
    untoldWithBlock.fetch_and (~bit);
    untoldByEdit.fetch_and (~bit);

    // A newer write: the host no longer holds anything older of it to hand back.
    repeats.supersedeOnController (index);
    if (road == Arrival::controller)
        repeats.expect (index, normalised, Road::block);
    else if (road == Arrival::block && stopped.load())
        repeats.expect (index, normalised, Road::controller);
    const bool withBlock = road == Arrival::block;

    if (index == kSlotIndex)
    {
        const int from = slots.choose (normalised > 0.5f ? 1 : 0);
        // What came with this block before the slot write (the host orders a block's changes by
        // parameter) is the new slot's, and the slot left keeps what it had.
        if (withBlock)
            forEachParameter (blockWrites.exchange (0), [this, from] (int i) {
                if (blockWriteSlot[(size_t) i].load() == from)
                    slots.move (i, from, blockWriteBefore[(size_t) i].load());
            });
        if (onSlotWritten)
            onSlotWritten (road == Arrival::controller);
        return;
    }

    if (withBlock && (blockWrites.load() & bit) == 0)
    {
        const int slot = slots.chosenSlot();
        blockWriteSlot[(size_t) index] = slot;
        blockWriteBefore[(size_t) index] = slots.value (slot, index);
        blockWrites.fetch_or (bit);
    }
    slots.record (index, params[(size_t) index]->convertFrom0to1 (normalised));
}

//==============================================================================
// VST3 calls the controller on the host's UI thread alone, so off it a host writes only with a
// block: a thread that has processed this instance's blocks brings the next block's writes. Any
// other thread has no road a write could come again on.
HostWrites::Arrival HostWrites::arrivalOnThisThread() const noexcept
{
    if (onMessageThread())
        return Arrival::controller;
    const auto me = std::this_thread::get_id();
    for (const auto& t : uiThreads)
        if (t.load() == me)
            return Arrival::controller;
    return processedBlocks() ? Arrival::block : Arrival::direct;
}

void HostWrites::noteHostUiThread() noexcept
{
    const auto me = std::this_thread::get_id();
    for (const auto& t : uiThreads)
        if (t.load() == me)
            return;
    uiThreads[nextUiThread.fetch_add (1) % uiThreads.size()] = me;
}

bool HostWrites::processedBlocks() const noexcept
{
    const auto me = std::this_thread::get_id();
    for (const auto& t : blockThreads)
        if (t.load() == me)
            return true;
    return false;
}

void HostWrites::blockStarting (bool playing) noexcept
{
    stopped = ! playing;
    repeats.blockStarting (playing);
    blockWrites.store (0);
    blocksStarted.fetch_add (1);
    ticksWithoutBlocks.store (0);
    if (! processedBlocks())
        blockThreads[nextBlockThread.fetch_add (1) % blockThreads.size()] = std::this_thread::get_id();
}

void HostWrites::markUntold (ParameterSet set, SwitchedIn where) noexcept
{
    if (set == 0)
        return;
    if (where == SwitchedIn::controllerWrite)
        untoldAfterController.fetch_or (set);
    else
        untoldAfterController.fetch_and (~set);
    // The host's next block after the one it may be preparing now (or, for a write that came with
    // a block, the one after that block, which starts only after the write).
    blocksAtMark = blocksStarted.load() + (where == SwitchedIn::blockStart ? 0u : 1u);
    untoldByEdit.fetch_or (set);
    if (where == SwitchedIn::blockWrite)
        untoldWithBlock.fetch_or (set);
}

bool HostWrites::editsDue() noexcept
{
    const bool blockSince = (std::int32_t) (blocksStarted.load() - blocksAtMark.load()) > 0;
    const bool noBlocks = ticksWithoutBlocks.fetch_add (1) + 1 > kTicksWithoutBlocks;
    return untoldByEdit.load() != 0 && (blockSince || noBlocks);
}

ParameterSet HostWrites::takeUntoldForEdits() noexcept
{
    // Told by edits, they need not go out with a block any more (JUCE's host would hand that
    // back from its dispatcher after a write of its own).
    const auto taken = untoldByEdit.exchange (0);
    untoldWithBlock.fetch_and (~taken);
    untoldAfterController.fetch_and (~taken);
    return taken;
}

void HostWrites::forgetSwitched() noexcept
{
    repeats.restored();
    untoldAfterController = 0;
    unheard = 0;
    untoldWithBlock = 0;
    untoldByEdit = 0;
    blockWrites = 0;
}

} // namespace korvid
