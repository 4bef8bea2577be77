#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace korvid
{

// Keeps the order in which the host's parameter writes and its slot writes ("Preset A/B")
// arrive. A slot switch does not run inside the slot write (that may be the host's audio
// thread, or a host call that must not be answered with edits), so the host may write more
// before it runs; those writes belong to the slot the host chose, and the slot being left
// keeps what it had when the slot write arrived. Each write is tagged with the switch it came
// after: a switch skips the parameters written since it was asked for, and takes the values
// they had before as the settings of the slot it leaves.
//
// It also keeps what the host has heard: a switch made with the host's block is told to the
// host later, from the message thread, and a VST3 host hands every value it holds back to
// the plug-in with a later block. Such a copy of the value the host held before the switch
// is not a new write: the switched value is put back.
//
// The listener stores atomics only (hosts write from their audio thread too), but for putting
// a switched value back. Writes made by the thread that is loading a state into the
// parameters (a switch, a preset, a restore, or the message thread telling the host what the
// audio thread switched) are not the host's.
class SlotWriteOrder final : private juce::AudioProcessorParameter::Listener
{
public:
    // `timerRounds` counts the message loop's rounds of timers (JUCE's host hands its cache
    // back to the plug-in in one of them).
    SlotWriteOrder (const juce::Array<juce::AudioProcessorParameter*>& parameters, const std::atomic<bool>& liveSlotOnB,
                    const std::atomic<std::thread::id>& audioThread, const std::atomic<std::uint32_t>& timerRounds);
    ~SlotWriteOrder() override;

    // The slot the host chose last (the slot parameter's newest value).
    bool wantedOnB() const noexcept { return wanted.load(); }
    // The switch the newest writes count from; bumped when a slot write asks to leave the live slot.
    std::uint32_t currentEpoch() const noexcept { return epoch.load(); }

    // Whether the host wrote the parameter after the switch of `switchEpoch` was asked for (and,
    // with `until`, before the one of `until`).
    bool writtenSince (int index, std::uint32_t switchEpoch, std::uint32_t until = kNoEpoch) const noexcept;
    static constexpr std::uint32_t kNoEpoch = 0xffffffffu;

    // A switch the host asked for and took back before it ran, with writes made meanwhile: those
    // belong to the slot it had chosen, so the switch runs there and back. The epoch it counts
    // from, or 0; taking it clears it.
    std::uint32_t pendingRoundTrip() const noexcept { return roundTrip.load(); }
    std::uint32_t takeRoundTrip() noexcept { return roundTrip.exchange (0); }
    // What the live slot holds as of the switch of `switchEpoch`: each parameter's value, or
    // the one it had before the host first wrote it after that slot write (and, with `until`,
    // before the switch of `until`) (real values).
    void settingsAsOf (std::uint32_t switchEpoch, std::array<float, kNumParameters>& out,
                       std::uint32_t until = kNoEpoch) const noexcept;

    // The host wrote the slot parameter (from its reaction, which runs after this order has
    // seen any other write of the same notification round); `inAudioPass` when it came with
    // the audio thread's coming block.
    void slotWritten (bool onB, bool inAudioPass) noexcept;

    // A state replaced everything (restore): the chosen slot is the one it holds, and no
    // earlier write is after a slot write any more.
    void restartFrom (bool slotOnB) noexcept;

    // Whether the calling thread is writing a whole stored state (a restore).
    bool writingWholeState() const noexcept;

    // Parameters a switch made with the host's block changed, which the host has not heard of.
    void markUntold (int index) noexcept { untold.fetch_or (std::uint64_t { 1 } << index); }
    std::uint64_t untoldParameters() const noexcept { return untold.load(); }
    void markTold (std::uint64_t parameters) noexcept { untold.fetch_and (~parameters); }

    // The audio thread starts a block: the host's writes that came with it are all in.
    void audioBlockStarted() noexcept;

    // Marks writes of the calling thread as a stored state's, not the host's: every write, for
    // a restore (the host is not called while it runs), or the one notification of the one
    // parameter a load writes next. A load's write calls the host, which may answer it with
    // writes of its own on the same thread; those are the host's.
    class OwnWrites
    {
    public:
        explicit OwnWrites (const SlotWriteOrder& o) noexcept;
        OwnWrites (const SlotWriteOrder& o, int index) noexcept;
        ~OwnWrites();

        struct Mark
        {
            const SlotWriteOrder* order = nullptr;
            int index = -1; // -1: every write
            bool seen = false;
        };

    private:
        Mark previous;
        JUCE_DECLARE_NON_COPYABLE (OwnWrites)
    };

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    // Whether this notification is the calling thread's own write of a stored state.
    bool takeOwnWrite (int index) const noexcept;
    void parameterGestureChanged (int, bool) override {}

    struct Track
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float> lastSeen { 0.0f };         // normalised
        std::atomic<std::uint32_t> writtenAt { 0 };   // epoch of the host's newest write
        std::atomic<float> beforeEpochWrite { 0.0f }; // normalised, before the first write of that epoch
        std::atomic<bool> writtenInPass { false };    // by the host with the audio thread's coming block
        std::atomic<float> beforePass { 0.0f };       // normalised, before that
        std::atomic<float> lastTold { 0.0f };         // normalised, what the host holds as far as we know
        std::atomic<juce::uint32> lastToldMs { 0 };   // when it was told (millisecond counter)
        std::atomic<float> beforeLoadWrite { 0.0f };  // normalised, before a load's newest write on the message thread
        std::atomic<float> loadWrote { 0.0f };        // normalised, what that write gave it
        std::atomic<juce::uint32> loadWroteMs { 0 };  // when (millisecond counter)
        std::atomic<std::uint32_t> loadWroteRound { 0 };    // and in which round of the message loop's timers
        std::atomic<bool> loadReplacedAutomation { false }; // what it replaced came with the host's block
        std::atomic<bool> lastWriteCameWithAudio { false }; // the newest write came with the host's block
    };

    std::array<Track, kNumParameters> tracks;
    const std::atomic<bool>& liveOnB;
    const std::atomic<std::thread::id>& audioThreadId;
    const std::atomic<std::uint32_t>& messageTimerRounds;
    std::atomic<bool> wanted { false };
    std::atomic<std::uint32_t> epoch { 1 };
    std::atomic<std::uint64_t> untold { 0 };
    std::atomic<bool> writtenSinceEpoch { false };
    std::atomic<std::uint32_t> roundTrip { 0 };

    JUCE_DECLARE_NON_COPYABLE (SlotWriteOrder)
};

} // namespace korvid
