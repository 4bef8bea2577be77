#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace korvid
{

// Wakes the message thread for work that the audio thread handed over. Posting a message
// from the audio thread can allocate (the message queue gives its storage back whenever it
// drains), so the audio thread only sets bits and this timer, on the message thread,
// notices them and triggers the updater.
class DeferredWorkPoll : private juce::Timer
{
public:
    DeferredWorkPoll (const std::atomic<std::uint32_t>& pendingBits, juce::AsyncUpdater& updaterToWake)
        : bits (pendingBits),
          updater (updaterToWake)
    {}

    ~DeferredWorkPoll() override { stopTimer(); }

    // Without a message manager there is no message thread to wake (the work is done at once).
    void start()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (intervalMs);
    }

    void stop() { stopTimer(); }

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override
    {
        if (bits.load (std::memory_order_acquire) != 0)
            updater.triggerAsyncUpdate();
    }

    const std::atomic<std::uint32_t>& bits;
    juce::AsyncUpdater& updater;

    JUCE_DECLARE_NON_COPYABLE (DeferredWorkPoll)
};

} // namespace korvid
