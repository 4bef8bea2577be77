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
        {
            lastTickMs = juce::Time::getMillisecondCounterHiRes();
            startTimer (intervalMs);
        }
    }

    void stop() { stopTimer(); }

    static constexpr int intervalMs = 10;

    // Whether the message thread has run this poll lately: a thread that waits for work it
    // handed over can tell a busy or blocked message thread from one that will get to it.
    bool messageThreadAnswers() const noexcept
    {
        return juce::Time::getMillisecondCounterHiRes() - lastTickMs.load() < 6.0 * intervalMs;
    }

    // Counts the rounds of timers the message loop has run: a host's timers run in the same
    // rounds, however long the loop was held up between them.
    const std::atomic<std::uint32_t>& timerRounds() const noexcept { return rounds; }

private:
    void timerCallback() override
    {
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        ++rounds;
        if (bits.load (std::memory_order_acquire) != 0)
            updater.triggerAsyncUpdate();
    }

    const std::atomic<std::uint32_t>& bits;
    juce::AsyncUpdater& updater;
    std::atomic<double> lastTickMs { 0.0 };
    std::atomic<std::uint32_t> rounds { 0 };

    JUCE_DECLARE_NON_COPYABLE (DeferredWorkPoll)
};

} // namespace korvid
