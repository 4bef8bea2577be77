#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace korvid
{

// Wakes the message thread for work that other threads handed over. Posting a message can
// allocate (the message queue gives its storage back whenever it drains) and takes the queue's
// lock, which the audio thread must not; so other threads only raise bits, and a timer on the
// message thread looks at them. No work handed over this way has a deadline shorter than a tick.
class DeferredWorkPoll : private juce::Timer
{
public:
    DeferredWorkPoll (const std::atomic<std::uint32_t>& pendingBits, juce::AsyncUpdater& updaterToWake)
        : bits (pendingBits),
          updater (updaterToWake)
    {}

    ~DeferredWorkPoll() override { stop(); }

    // Without a message manager there is no message thread to wake (the work is done at once).
    void start()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (intervalMs);
    }

    void stop() { stopTimer(); }

    static constexpr int intervalMs = 10;

    // Runs on the message thread at each tick, before the bits are looked at.
    std::function<void()> onTick;

private:
    void timerCallback() override
    {
        if (onTick)
            onTick();
        if (bits.load (std::memory_order_acquire) != 0)
            updater.triggerAsyncUpdate();
    }

    const std::atomic<std::uint32_t>& bits;
    juce::AsyncUpdater& updater;

    JUCE_DECLARE_NON_COPYABLE (DeferredWorkPoll)
};

} // namespace korvid
