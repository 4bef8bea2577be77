#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace korvid
{

// The order in which writes reach the parameters, as the A/B slots need it: every write lands
// in the slot the host had chosen when it arrived (the slot of its last "Preset A/B" write).
// Kept since the live slot's settings were last put in place: the slot chosen now, and for
// each slot each parameter's last value written while it was chosen. A switch and a save both
// read the slots from it; nothing here decides whether a write is really a write.
//
// Every write takes a ticket from one counter that also holds the chosen slot, so writes and
// slot writes from any threads fall into one order. Recording is lock-free: hosts write with
// their block on the audio thread too.
//
// It also keeps which values the plug-in switched that the host has not heard of by edits yet.
class SlotJournal final : private juce::AudioProcessorParameter::Listener
{
public:
    using Ticket = std::uint64_t;

    explicit SlotJournal (const juce::Array<juce::AudioProcessorParameter*>& parameters);
    ~SlotJournal() override;

    // Runs on the writing thread, inside the slot write's notification, once it is recorded
    // (not for the editor's own slot writes, whose switch the editor runs itself).
    std::function<void()> onSlotWritten;

    bool chosenOnB() const noexcept { return (arrival.load() & 1u) != 0; }

    // The writes since `since()`, read consistently (no write recorded while it was read).
    struct Write
    {
        Ticket ticket = 0;  // 0: not written since
        float value = 0.0f; // real value
    };
    struct View
    {
        Ticket upTo = 0;
        bool chosenOnB = false;
        Ticket lastSlotWrite = 0;
        Ticket firstChosen[2] {}; // the first slot write that chose each slot, 0 if none
        std::array<Write, kNumParameters> writes[2] {};
    };
    // False when writers on other threads kept it busy for every try (`tries`); `out` then
    // holds the last read, which may miss a write that was being recorded meanwhile.
    bool read (View& out, int tries) const noexcept;

    // Writes before `since` (and at it) have been taken into the slots: a new stretch starts.
    Ticket since() const noexcept { return start.load(); }
    void startFrom (Ticket ticket) noexcept { start.store (ticket); }
    // A slot write came after the stretch began: a switch has to run.
    bool switchWanted() const noexcept { return lastSlotWrite.load() > start.load(); }
    // Whether the parameter was written after `ticket` (for either slot), and its newest value.
    bool writtenAfter (int index, Ticket ticket, float* newestValue = nullptr) const noexcept;

    // A restore chose the slot itself: a slot write of its own, and a new stretch from it.
    Ticket restart (bool onB) noexcept;
    // A restore wrote over a host write that came while it ran: its value is the newest.
    void recordOwnValue (int index, float value) noexcept { recordWrite (index, value); }

    // The calling thread's next notification of the parameter is the plug-in's own (a stored
    // state being put in place, or the host being told a value): it is not recorded. Only that
    // one: a host may answer it with a write of its own on the same thread, which is the host's.
    class OwnWrites
    {
    public:
        explicit OwnWrites (int index) noexcept;
        ~OwnWrites();

        struct Mark
        {
            int index = -1;
            bool seen = false;
        };

    private:
        Mark previous;
        JUCE_DECLARE_NON_COPYABLE (OwnWrites)
    };

    // The editor's slot write: recorded like any other, but the editor runs its switch.
    class SwitchRunByCaller
    {
    public:
        SwitchRunByCaller() noexcept;
        ~SwitchRunByCaller();

    private:
        bool previous;
        JUCE_DECLARE_NON_COPYABLE (SwitchRunByCaller)
    };

    // Values switched off the message thread that the host is still to hear of by edits (hosts
    // that learn only from edits need them). Those taken to be told count as untold until
    // `toldByEdit` (the edit is over). A host write of a parameter tells the host more than any
    // edit of ours could: it is not told.
    void markUntold (int index) noexcept;
    // Values switched inside a host's write: the block the switching thread processes next
    // carries them (when the write came with a block, it is that one).
    void markSwitchedInsideWrite (int index) noexcept;
    // Values that went out with a block: told by edits once the host's next block has brought
    // whatever the host wrote meanwhile (a host hands an edit back with its next block, after
    // any write of its own made before the edit).
    void carriedByBlock (std::uint64_t parameters) noexcept;
    // A block starts: what earlier blocks carried is to be told now; returns whether there is any.
    bool blockStarted() noexcept;
    // On each tick of the message thread's poll: what has waited since the last tick for a block
    // of the switching thread, or for the next block of a host that has stopped processing, is
    // to be told now; returns whether there is anything to tell.
    bool ripen() noexcept;
    std::uint64_t takeUntold() noexcept;
    void toldByEdit (int index) noexcept { beingTold.fetch_and (~(std::uint64_t { 1 } << index)); }
    bool anythingUntold() const noexcept
    {
        return (untold.load() | beingTold.load() | waitingForBlock.load() | carried.load()) != 0;
    }
    // The ticket of the newest write; and when a value to tell was last marked.
    Ticket now() const noexcept { return arrival.load() >> 1; }
    Ticket lastMarkedUntold() const noexcept { return lastMark.load(); }

private:
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int, bool) override {}
    void recordSlotWrite (bool onB) noexcept;
    // Takes the next ticket with the slot chosen from it on.
    Ticket chooseSlot (bool onB) noexcept;
    void recordWrite (int index, float value) noexcept;

    struct Entry
    {
        std::atomic<Ticket> ticket { 0 };
        std::atomic<float> value { 0.0f };
    };

    std::array<juce::RangedAudioParameter*, kNumParameters> params {};
    // (ticket << 1) | chosen slot: one atomic step orders a write and reads the slot it is for.
    std::atomic<std::uint64_t> arrival { 0 };
    // Writers between taking their ticket and storing what they wrote.
    std::atomic<int> recording { 0 };
    std::atomic<Ticket> start { 0 };
    std::atomic<Ticket> lastSlotWrite { 0 };
    std::atomic<Ticket> firstChosen[2] { { 0 }, { 0 } };
    std::array<Entry, kNumParameters> entries[2];
    std::atomic<std::uint64_t> untold { 0 };
    std::atomic<std::uint64_t> beingTold { 0 };
    std::atomic<std::uint64_t> waitingForBlock { 0 };
    std::atomic<std::uint64_t> carried { 0 };
    std::uint64_t waitingAtLastTick = 0; // message thread
    // Poll ticks since the last block began; after this many the host has stopped processing.
    std::atomic<int> ticksSinceBlock { 0 };
    static constexpr int kTicksWithoutBlocks = 10;
    std::atomic<Ticket> lastMark { 0 };

    JUCE_DECLARE_NON_COPYABLE (SlotJournal)
};

} // namespace korvid
