#include "processor/SlotWriteOrder.h"

namespace korvid
{

namespace
{
// What the calling thread is writing into the parameters from a stored state, if anything.
thread_local SlotWriteOrder::OwnWrites::Mark ownWrite;

constexpr int kSlotIndex = (int) Param::presetAB;
} // namespace

SlotWriteOrder::SlotWriteOrder (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                const std::atomic<bool>& liveSlotOnB, const std::atomic<std::thread::id>& audioThread)
    : liveOnB (liveSlotOnB),
      audioThreadId (audioThread)
{
    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const int index = p != nullptr ? p->getParameterIndex() : -1;
        if (ranged == nullptr || ! juce::isPositiveAndBelow (index, kNumParameters))
            continue;
        jassert (ranged->paramID == kParameterIds[(size_t) index]);
        auto& t = tracks[(size_t) index];
        t.parameter = ranged;
        t.lastSeen = ranged->getValue();
        t.lastTold = ranged->getValue();
        ranged->addListener (this);
    }
    wanted = liveOnB.load();
}

SlotWriteOrder::~SlotWriteOrder()
{
    for (auto& t : tracks)
        if (t.parameter != nullptr)
            t.parameter->removeListener (this);
}

SlotWriteOrder::OwnWrites::OwnWrites (const SlotWriteOrder& o) noexcept
    : previous (std::exchange (ownWrite, Mark { &o, -1, false }))
{}

SlotWriteOrder::OwnWrites::OwnWrites (const SlotWriteOrder& o, int index) noexcept
    : previous (std::exchange (ownWrite, Mark { &o, index, false }))
{}

SlotWriteOrder::OwnWrites::~OwnWrites()
{
    ownWrite = previous;
}

bool SlotWriteOrder::writingWholeState() const noexcept
{
    return ownWrite.order == this && ownWrite.index < 0;
}

bool SlotWriteOrder::takeOwnWrite (int index) const noexcept
{
    if (ownWrite.order != this)
        return false;
    if (ownWrite.index < 0)
        return true;
    // The first notification of the parameter written is the load's; the host hears of it only
    // after this listener, so what it writes in answer comes later.
    if (ownWrite.index != index || ownWrite.seen)
        return false;
    ownWrite.seen = true;
    return true;
}

bool SlotWriteOrder::writtenSince (int index, std::uint32_t switchEpoch) const noexcept
{
    return juce::isPositiveAndBelow (index, kNumParameters) && tracks[(size_t) index].writtenAt.load() >= switchEpoch;
}

void SlotWriteOrder::settingsAsOf (std::uint32_t switchEpoch, std::array<float, kNumParameters>& out) const noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        if (t.parameter == nullptr)
            continue;
        const float normalised = t.writtenAt.load() >= switchEpoch ? t.beforeEpochWrite.load()
                                                                   : t.parameter->getValue();
        out[i] = t.parameter->convertFrom0to1 (normalised);
    }
}

void SlotWriteOrder::restartFrom (bool slotOnB) noexcept
{
    wanted = slotOnB;
    ++epoch;
    untold = 0;
    for (auto& t : tracks)
        t.writtenInPass = false;
}

void SlotWriteOrder::audioBlockStarted() noexcept
{
    for (auto& t : tracks)
        if (t.writtenInPass.load (std::memory_order_relaxed))
            t.writtenInPass.store (false, std::memory_order_relaxed);
}

void SlotWriteOrder::parameterValueChanged (int index, float)
{
    if (! juce::isPositiveAndBelow (index, kNumParameters) || tracks[(size_t) index].parameter == nullptr)
        return;
    auto& t = tracks[(size_t) index];
    // The value the parameter took (it may limit what it was given).
    const float now = t.parameter->getValue();
    const float before = t.lastSeen.exchange (now);
    // What changes on the message thread reaches the host as an edit (or came from it).
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        t.lastTold = now;
    if (takeOwnWrite (index))
        return;

    // The slot parameter's own writes reach slotWritten through the processor's reaction.
    if (index == kSlotIndex)
        return;
    const bool inAudioPass = onAudioThread();

    if (inAudioPass && ((untold.load() >> index) & 1u) != 0 && now == t.lastTold.load())
    {
        // The host's copy of what it held before a switch it has not heard of yet: the switch
        // came later, so its value stands. Inside the host's call the host is not told.
        const OwnWrites own (*this, index);
        t.parameter->setValueNotifyingHost (before);
        return;
    }

    const auto e = epoch.load();
    if (t.writtenAt.load() != e)
    {
        t.beforeEpochWrite = before;
        t.writtenAt = e;
    }
    if (inAudioPass && ! t.writtenInPass.load())
    {
        t.beforePass = before;
        t.writtenInPass = true;
    }
}

// The thread that processes the host's blocks, when it is not the message thread (a test host
// may process there): its writes arrive with the block that follows them.
bool SlotWriteOrder::onAudioThread() const noexcept
{
    if (audioThreadId.load (std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || ! mm->isThisTheMessageThread();
}

void SlotWriteOrder::slotWritten (bool onB, bool inAudioPass) noexcept
{
    const bool previous = wanted.exchange (onB);
    const bool live = liveOnB.load();
    // Only a write that leaves the live slot starts a switch; one that returns to it before the
    // switch ran cancels it, and one that repeats the pending choice changes nothing.
    if (onB == live || previous != live)
        return;

    const auto e = ++epoch;
    // A host hands a block's writes over in an order of its own: every write that came with the
    // slot write's block counts as made after it.
    if (inAudioPass)
        for (auto& t : tracks)
            if (t.writtenInPass.load())
            {
                t.beforeEpochWrite = t.beforePass.load();
                t.writtenAt = e;
            }
}

} // namespace korvid
