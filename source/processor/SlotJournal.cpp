/*
 * Records the host's parameter writes in order, so that PresetSlots can later tell which slot a
 * value was meant for. arrival packs the newest ticket number and, in its lowest bit, the chosen
 * slot, so one atomic step orders a write and assigns it to a slot. Writers come in through
 * parameterValueChanged; read takes a consistent view without a lock. Bit masks, one bit per
 * parameter, follow switched values separately: from waitingForBlock or carried to untold, and
 * through takeUntold to beingTold.
 */
#include "processor/SlotJournal.h"

#include <thread>

namespace korvid
{

namespace
{
// What the calling thread is doing to the parameters, if anything of the plug-in's own.
thread_local SlotJournal::OwnWrites::Mark ownWrite;
// Per thread, so a slot write arriving on another thread still calls onSlotWritten.
thread_local bool callerRunsSwitch = false;

constexpr int kSlotIndex = (int) Param::presetAB;

// The index must be below 64; a larger shift is undefined.
std::uint64_t bitOf (int index) noexcept
{
    return std::uint64_t { 1 } << index;
}

// Counts a writer in for as long as it records.
struct Recording
{
    // The count goes up before a ticket is taken and down after the entry is stored; read relies
    // on this to spot a half-written entry.
    explicit Recording (std::atomic<int>& c) noexcept
        : count (c)
    {
        ++count;
    }
    ~Recording() { --count; }
    std::atomic<int>& count;
};
} // namespace

SlotJournal::SlotJournal (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const int index = p != nullptr ? p->getParameterIndex() : -1;
        if (ranged == nullptr || ! juce::isPositiveAndBelow (index, kNumParameters))
            continue;
        jassert (ranged->paramID == kParameterIds[(size_t) index]);
        params[(size_t) index] = ranged;
        ranged->addListener (this);
        // Ticket 0 with just the slot bit, so the first recorded write gets ticket 1.
        if (index == kSlotIndex)
            arrival = ranged->getValue() > 0.5f ? 1u : 0u;
    }
}

SlotJournal::~SlotJournal()
{
    for (auto* p : params)
        if (p != nullptr)
            p->removeListener (this);
}

// The earlier mark is put back at the end, so marks can nest.
SlotJournal::OwnWrites::OwnWrites (int index) noexcept
    : previous (std::exchange (ownWrite, Mark { index, false }))
{}

SlotJournal::OwnWrites::~OwnWrites()
{
    ownWrite = previous;
}

SlotJournal::SwitchRunByCaller::SwitchRunByCaller() noexcept
    : previous (std::exchange (callerRunsSwitch, true))
{}

SlotJournal::SwitchRunByCaller::~SwitchRunByCaller()
{
    callerRunsSwitch = previous;
}

//==============================================================================
void SlotJournal::parameterValueChanged (int index, float)
{
    if (! juce::isPositiveAndBelow (index, kNumParameters))
        return;
    // Just the first callback for the marked parameter is taken as the plug-in's own. A second one
    // on the same thread, such as a host writing back from inside the callback, is recorded.
    if (ownWrite.index == index && ! ownWrite.seen)
    {
        ownWrite.seen = true;
        return;
    }
    auto* param = params[(size_t) index];
    if (param == nullptr)
        return;

    // The value the parameter took (it may limit what it was given).
    const float normalised = param->getValue();
    if (index != kSlotIndex)
    {
        recordWrite (index, param->convertFrom0to1 (normalised));
        return;
    }
    recordSlotWrite (normalised > 0.5f);
    // Called after recording, so the handler already finds the new choice in the journal.
    if (! callerRunsSwitch && onSlotWritten)
        onSlotWritten();
}

void SlotJournal::recordWrite (int index, float value) noexcept
{
    {
        const Recording recordingNow (recording);
        // Adding 2 raises the ticket by one and leaves the slot bit alone. From 7 (ticket 3, slot
        // B) arrival goes to 9, and this write gets ticket 4 in B's entries.
        const auto before = arrival.fetch_add (2);
        auto& entry = entries[before & 1u][(size_t) index];
        // The value goes in before its ticket: writtenAfter reads the ticket first and so finds a
        // value at least as new.
        entry.value.store (value);
        entry.ticket.store ((before >> 1) + 1);
    }
    // The host has the newest value of this parameter: a value switched earlier no longer plays.
    untold.fetch_and (~bitOf (index));
    waitingForBlock.fetch_and (~bitOf (index));
    carried.fetch_and (~bitOf (index));
}

SlotJournal::Ticket SlotJournal::chooseSlot (bool onB) noexcept
{
    // Ticket and slot bit must change in one step, or a write in between could land in the wrong
    // slot. Choosing A at 7 gives ticket 4 and arrival 8. If another writer gets in first, the
    // loop retries from the new value.
    auto before = arrival.load();
    Ticket ticket = 0;
    do
        ticket = (before >> 1) + 1;
    while (! arrival.compare_exchange_weak (before, (ticket << 1) | (onB ? 1u : 0u)));
    lastSlotWrite.store (ticket);
    return ticket;
}

void SlotJournal::recordSlotWrite (bool onB) noexcept
{
    const Recording recordingNow (recording);
    const auto ticket = chooseSlot (onB);
    auto& first = firstChosen[onB ? 1 : 0];
    // Keeps the first choice of the stretch. With start at 4, an old 2 is replaced by 6, and a
    // later choice at 9 leaves the 6.
    if (first.load() <= start.load())
        first.store (ticket);
}

SlotJournal::Ticket SlotJournal::restart (bool onB) noexcept
{
    const Recording recordingNow (recording);
    const auto ticket = chooseSlot (onB);
    // Starting at the choice's own ticket drops the earlier writes from later reads, and the
    // choice itself does not count as a switch still to be run.
    start.store (ticket);
    untold.store (0);
    beingTold.store (0);
    waitingForBlock.store (0);
    carried.store (0);
    return ticket;
}

//==============================================================================
bool SlotJournal::read (View& out, int tries) const noexcept
{
    for (int attempt = 0; attempt < tries; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::yield();
        const auto first = arrival.load();
        const bool busy = recording.load() != 0;
        const auto from = start.load();
        out.upTo = first >> 1;
        out.chosenOnB = (first & 1u) != 0;
        out.lastSlotWrite = lastSlotWrite.load();
        for (int s = 0; s < 2; ++s)
        {
            const auto chosen = firstChosen[s].load();
            // A ticket at or before the start belongs to an earlier stretch and is reported as 0,
            // meaning none.
            out.firstChosen[s] = chosen > from ? chosen : 0;
            for (size_t i = 0; i < entries[s].size(); ++i)
            {
                const auto ticket = entries[s][i].ticket.load();
                out.writes[s][i] = ticket > from ? Write { ticket, entries[s][i].value.load() } : Write {};
            }
        }
        // An unchanged arrival is not enough: a writer takes its ticket before it stores the
        // entry, so the recording count has to be zero at both ends too. On failure out still
        // holds the last pass.
        if (! busy && arrival.load() == first && recording.load() == 0)
            return true;
    }
    return false;
}

// Looks at both slots' entries and takes the newest. Without a later write, newestValue is left
// untouched.
bool SlotJournal::writtenAfter (int index, Ticket ticket, float* newestValue) const noexcept
{
    Ticket newest = ticket;
    for (const auto& slot : entries)
    {
        const auto& entry = slot[(size_t) index];
        if (const auto t = entry.ticket.load(); t > newest)
        {
            newest = t;
            if (newestValue != nullptr)
                *newestValue = entry.value.load();
        }
    }
    return newest > ticket;
}

//==============================================================================
void SlotJournal::markUntold (int index) noexcept
{
    // Stored before the bit, so a thread that sees the bit finds a mark at least that recent.
    lastMark.store (now());
    untold.fetch_or (bitOf (index));
}

void SlotJournal::markSwitchedInsideWrite (int index) noexcept
{
    lastMark.store (now());
    waitingForBlock.fetch_or (bitOf (index));
}

void SlotJournal::carriedByBlock (std::uint64_t parameters) noexcept
{
    waitingForBlock.fetch_and (~parameters);
    if (parameters != 0)
        lastMark.store (now());
    carried.fetch_or (parameters);
}

// What an earlier block carried becomes untold once the next block starts. Returns whether there
// was any.
bool SlotJournal::blockStarted() noexcept
{
    ticksSinceBlock.store (0, std::memory_order_relaxed);
    const auto ripe = carried.exchange (0);
    untold.fetch_or (ripe);
    return ripe != 0;
}

bool SlotJournal::ripen() noexcept
{
    // What no block carried waits a tick; what a block carried waits for the next block, unless
    // the host has stopped sending blocks.
    auto ripe = waitingForBlock.load() & waitingAtLastTick;
    waitingForBlock.fetch_and (~ripe);
    if (ticksSinceBlock.fetch_add (1, std::memory_order_relaxed) + 1 >= kTicksWithoutBlocks)
        ripe |= carried.exchange (0);
    untold.fetch_or (ripe);
    // Remembered for the next call, so a parameter waits at least one full tick: marked between
    // ticks 1 and 2, it is noted at 2 and becomes untold at 3.
    waitingAtLastTick = waitingForBlock.load();
    return untold.load() != 0;
}

// The exchange empties the set, so two callers cannot take the same mark; beingTold keeps a note
// of what was taken.
std::uint64_t SlotJournal::takeUntold() noexcept
{
    const auto taken = untold.exchange (0);
    beingTold.fetch_or (taken);
    return taken;
}

} // namespace korvid
