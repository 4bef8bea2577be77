#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"
#include "processor/slots/ExpectedRepeats.h"
#include "processor/slots/PresetSlots.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace korvid
{

// Where each write the parameters receive lands. Every notification of a parameter reaches
// this listener first (JUCE calls a parameter's listeners newest first), on the thread that
// wrote it:
// - the plug-in's own writes (a switch, a load, a restore, telling the host) are marked as such
//   by their writer and record nothing;
// - a host's delivery that only repeats a write it delivered before counts once: the
//   parameter goes back to what it held;
// - every other write lands in the chosen slot when it arrives, and a slot write chooses a slot.
//   Writes that came with the slot write's block belong to the slot it chose.
// It also keeps, for this instance, which switched values the host has not heard of yet.
class HostWrites final : private juce::AudioProcessorParameter::Listener
{
public:
    using Road = ExpectedRepeats::Road;

    HostWrites (const std::array<juce::RangedAudioParameter*, kNumParameters>& parameters, PresetSlots& slots);
    ~HostWrites() override;

    // Runs on the writing thread inside a host's slot write, once the slot is chosen; says
    // whether the write came on the host's controller.
    std::function<void (bool onController)> onSlotWritten;

    // How the host hears of one of the plug-in's own writes.
    enum class Heard {
        notHere,   // not at all where it is made (inside a host's call, or it needs no telling)
        byEdit,    // by an edit from the message thread: it comes back with a block
        withBlock, // with the block being processed: it comes back on the controller
        asAWrite,  // by an edit, and it lands in the chosen slot like any write (a coupling)
    };
    // The calling thread's next notification of `index` is the plug-in's own, for as long as
    // this lives (the call that makes it). A host may answer it with a write of its own on the
    // same thread, which is the host's.
    class Own
    {
    public:
        Own (HostWrites& writes, int index, Heard heard) noexcept;
        ~Own();

        struct Mark
        {
            const HostWrites* owner = nullptr;
            int index = -1;
            Heard heard = Heard::notHere;
            bool seen = false;
        };

    private:
        Mark previous;
        JUCE_DECLARE_NON_COPYABLE (Own)
    };

    // A writer set the value without notifying (yet): what the parameter holds.
    void noteValue (int index, float normalised) noexcept { held[(size_t) index].store (normalised); }
    // A switch sets the value (next, so a block that meets it finds it marked), and the parameter
    // held `before` until then. `afterControllerWrite`: the host asked for it on its controller.
    void noteSwitched (int index, float before, float normalised, bool afterControllerWrite) noexcept
    {
        beforeSwitch[(size_t) index].store (before);
        if (afterControllerWrite)
            untoldAfterController.fetch_or (parameterBit (index));
        noteValue (index, normalised);
    }

    // Host writes take tickets: a writer leaves alone what the host wrote after it began.
    using Ticket = std::uint64_t;
    Ticket ticket() const noexcept { return tickets.load(); }
    bool writtenSince (int index, Ticket since) const noexcept { return lastWrite[(size_t) index].load() > since; }

    // A host call that VST3 makes on the host's UI thread (activation, state): its controller
    // writes come on that thread. JUCE's plug-in side runs a message thread of its own until the
    // editor opens, so the host's UI thread need not be ours; and a host that renders on it
    // (a batch renderer) brings blocks there too.
    void noteHostUiThread() noexcept;

    // Blocks (audio thread).
    void blockStarting (bool playing) noexcept;
    void blockEnded() noexcept { repeats.blockEnded(); }

    //==============================================================================
    // What the host has not heard. A host write of a parameter tells everyone its value, so it
    // takes the parameter out of each set.

    // Set by a switch whose listeners have not heard its values yet.
    void markUnheard (ParameterSet set) noexcept { unheard.fetch_or (set); }
    ParameterSet takeUnheard() noexcept { return unheard.exchange (0); }
    bool anyUnheard() const noexcept { return unheard.load() != 0; }
    // Switched values the host was not told where they were made: by edits from the message
    // thread once the host's next block has brought whatever the host wrote meanwhile, and, for
    // a switch that came with a block, with this instance's next block too (a switch made at a
    // block's start went out with it). A switch the host asked for on its controller is the
    // host's UI's doing, which hears of it by edits alone (a value sent with a block would come
    // back from JUCE's host after the UI's next write); its next block brings what the host held
    // of them unchanged.
    enum class SwitchedIn { controllerWrite, blockWrite, blockStart };
    void markUntold (ParameterSet set, SwitchedIn where) noexcept;
    ParameterSet takeUntoldForBlock() noexcept { return untoldWithBlock.exchange (0); }
    bool anyUntoldForBlock() const noexcept { return untoldWithBlock.load() != 0; }
    // Message thread, on each tick of its poll: whether edits are due (a block has started since
    // the values were marked, or the host has stopped sending blocks).
    bool editsDue() noexcept;
    ParameterSet takeUntoldForEdits() noexcept;
    // A restore replaces what was switched, and the host handed back what its controller held.
    void forgetSwitched() noexcept;

private:
    void parameterValueChanged (int index, float normalised) override;
    void parameterGestureChanged (int, bool) override {}
    // Where a write arrives: the host's controller (the message thread), with a block (a thread
    // that has processed this instance's blocks), or straight from a thread that has neither.
    enum class Arrival { controller, block, direct };
    void hostWrote (int index, float normalised, Arrival road);
    bool processedBlocks() const noexcept;
    Arrival arrivalOnThisThread() const noexcept;
    void putBack (int index);
    bool resendsWhatTheHostHeld (int index, float normalised, Arrival road) const noexcept;

    std::array<juce::RangedAudioParameter*, kNumParameters> params {};
    PresetSlots& slots;
    ExpectedRepeats repeats;
    // What each parameter holds, so a repeat can be undone, and what it held before the last
    // switch changed it.
    std::array<std::atomic<float>, kNumParameters> held {}, beforeSwitch {};
    std::atomic<Ticket> tickets { 0 };
    std::array<std::atomic<Ticket>, kNumParameters> lastWrite {};

    // The threads that have processed this instance's blocks: a write on one of them (off the
    // message thread) comes with the next block. A host processes an instance on one thread at
    // a time, so what they applied since the last block started is that block's.
    std::array<std::atomic<std::thread::id>, 8> blockThreads {};
    std::atomic<unsigned> nextBlockThread { 0 };
    std::array<std::atomic<std::thread::id>, 4> uiThreads {};
    std::atomic<unsigned> nextUiThread { 0 };
    std::atomic<ParameterSet> blockWrites { 0 };
    std::array<std::atomic<float>, kNumParameters> blockWriteBefore {};
    std::array<std::atomic<int>, kNumParameters> blockWriteSlot {};
    std::atomic<bool> stopped { true };

    std::atomic<ParameterSet> unheard { 0 }, untoldWithBlock { 0 }, untoldByEdit { 0 }, untoldAfterController { 0 };
    std::atomic<std::uint32_t> blocksStarted { 0 }, blocksAtMark { 0 };
    std::atomic<int> ticksWithoutBlocks { 0 };
    // Ticks of the message thread's poll since the last block began, and how many of them
    // without a block mean the host is not processing: switched values are then told at the
    // next tick, as no block will bring anything the host wrote meanwhile.
    static constexpr int kTicksWithoutBlocks = 10;

    JUCE_DECLARE_NON_COPYABLE (HostWrites)
};

} // namespace korvid
