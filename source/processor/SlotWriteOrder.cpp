#include "processor/SlotWriteOrder.h"

#include "processor/HostAudioThread.h"

namespace korvid
{

namespace
{
// What the calling thread is writing into the parameters from a stored state, if anything.
thread_local SlotWriteOrder::OwnWrites::Mark ownWrite;

constexpr int kSlotIndex = (int) Param::presetAB;
// How soon after an edit of the plug-in's a host hands a cached copy of it back: JUCE's host
// flushes its cache on a 60 Hz timer (seen within 17 ms on a loaded machine); this leaves room
// for a busy message loop.
constexpr juce::uint32 kHandBackMs = 100;
// A message loop held up for longer runs the host's timers in the same round as ours once it
// goes on: a copy the host's cache hands back on the message thread comes within a few rounds.
constexpr std::uint32_t kHandBackRounds = 3;
juce::uint32 millisecondsNow() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

SlotWriteOrder::SlotWriteOrder (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                const std::atomic<bool>& liveSlotOnB, const std::atomic<std::thread::id>& audioThread,
                                const std::atomic<std::uint32_t>& timerRounds)
    : liveOnB (liveSlotOnB),
      audioThreadId (audioThread),
      messageTimerRounds (timerRounds)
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

bool SlotWriteOrder::writtenSince (int index, std::uint32_t switchEpoch, std::uint32_t until) const noexcept
{
    if (! juce::isPositiveAndBelow (index, kNumParameters))
        return false;
    const auto at = tracks[(size_t) index].writtenAt.load();
    return at >= switchEpoch && at < until;
}

void SlotWriteOrder::settingsAsOf (std::uint32_t switchEpoch, std::array<float, kNumParameters>& out,
                                   std::uint32_t until) const noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        if (t.parameter == nullptr)
            continue;
        const float normalised = writtenSince ((int) i, switchEpoch, until) ? t.beforeEpochWrite.load()
                                                                            : t.lastSeen.load();
        out[i] = t.parameter->convertFrom0to1 (normalised);
    }
}

void SlotWriteOrder::restartFrom (bool slotOnB) noexcept
{
    wanted = slotOnB;
    ++epoch;
    writtenSinceEpoch = false;
    roundTrip = 0;
    untold = 0;
    // A host flushes what it holds for the plug-in before it restores a state: no copy of an
    // earlier edit comes back after it.
    for (auto& t : tracks)
    {
        t.writtenInPass = false;
        t.lastToldMs = millisecondsNow() - kHandBackMs;
        t.loadWroteMs = millisecondsNow() - kHandBackMs;
        t.loadWroteRound = messageTimerRounds.load() - kHandBackRounds - 1;
    }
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
    // The value the parameter took (it may limit what it was given). What this record holds as
    // the parameter's value takes it unless it is a copy that is put back below, so a switch
    // that reads the settings meanwhile never sees the copy.
    const float now = t.parameter->getValue();
    const float before = t.lastSeen.load();
    const auto nowMs = millisecondsNow();
    // What changes on the message thread reaches the host as an edit (or came from it).
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
    if (onMessageThread)
    {
        t.lastTold = now;
        t.lastToldMs = nowMs;
    }
    if (takeOwnWrite (index))
    {
        t.lastSeen = now;
        if (onMessageThread)
        {
            t.beforeLoadWrite = before;
            t.loadWrote = now;
            t.loadWroteMs = nowMs;
            t.loadWroteRound = messageTimerRounds.load();
            t.loadReplacedAutomation = t.lastWriteCameWithAudio.load();
        }
        t.lastWriteCameWithAudio = false;
        return;
    }

    // The slot parameter's own writes reach slotWritten through the processor's reaction.
    if (index == kSlotIndex)
    {
        t.lastSeen = now;
        return;
    }
    const bool inAudioPass = isHostAudioThread (audioThreadId);

    // Copies of an older value that the host hands back, over a newer one; the newer stands.
    // Inside the host's call the host is not told (it holds the newer one already).
    // - With its block: what the host held before a switch it has not heard of yet.
    // - From its own thread, a moment after the plug-in told it a value: JUCE's host keeps the
    //   plug-in's edits made off its thread in a cache and hands them back on its next frame,
    //   also when the host has written a newer value meanwhile.
    // - On the message thread, a moment after a load replaced a value the host's automation had
    //   written with its block: that older value, which the same cache hands back over the
    //   load's (JUCE's host caches its own writes made off its message thread too).
    const bool copyOfTold = now == t.lastTold.load() && before != now;
    const bool handedBackWithBlock = inAudioPass && ((untold.load() >> index) & 1u) != 0;
    const bool handedBackFromCache = ! inAudioPass && ! onMessageThread && nowMs - t.lastToldMs.load() < kHandBackMs;
    const bool soonAfterLoad = nowMs - t.loadWroteMs.load() < kHandBackMs
        || messageTimerRounds.load() - t.loadWroteRound.load() <= kHandBackRounds;
    const bool handedBackOverALoad = onMessageThread && t.loadReplacedAutomation.load() && soonAfterLoad
        && now == t.beforeLoadWrite.load() && before == t.loadWrote.load() && before != now;
    if ((copyOfTold && (handedBackWithBlock || handedBackFromCache)) || handedBackOverALoad)
    {
        const OwnWrites own (*this, index);
        t.parameter->setValueNotifyingHost (before);
        return;
    }
    t.lastSeen = now;
    t.lastWriteCameWithAudio = inAudioPass;

    const auto e = epoch.load();
    if (t.writtenAt.load() != e)
    {
        t.beforeEpochWrite = before;
        t.writtenAt = e;
    }
    writtenSinceEpoch = true;
    if (inAudioPass && ! t.writtenInPass.load())
    {
        t.beforePass = before;
        t.writtenInPass = true;
    }
}

void SlotWriteOrder::slotWritten (bool onB, bool inAudioPass) noexcept
{
    const bool previous = wanted.exchange (onB);
    const bool live = liveOnB.load();
    if (onB == live)
    {
        // Back to the live slot before the switch ran: with nothing written meanwhile there is
        // nothing to do; writes made meanwhile belong to the other slot, and what comes now is
        // the live slot's.
        if (previous != live && writtenSinceEpoch.load())
        {
            roundTrip = epoch.load();
            ++epoch;
            writtenSinceEpoch = false;
        }
        return;
    }
    // A write that repeats the pending choice changes nothing.
    if (previous != live)
        return;

    const auto e = ++epoch;
    writtenSinceEpoch = false;
    // A host hands a block's writes over in an order of its own: every write that came with the
    // slot write's block counts as made after it.
    if (inAudioPass)
        for (auto& t : tracks)
            if (t.writtenInPass.load())
            {
                t.beforeEpochWrite = t.beforePass.load();
                t.writtenAt = e;
                writtenSinceEpoch = true;
            }
}

} // namespace korvid
