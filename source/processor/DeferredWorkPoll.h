#pragma once

#include <juce_events/juce_events.h>

#include "processor/WakeSignal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvid
{

// Wakes the message thread for work that other threads handed over. Posting a message can
// allocate (the message queue gives its storage back whenever it drains) and takes the queue's
// lock, which the audio thread must not; so a thread that is not the message thread raises a
// flag and posts a semaphore, and one thread for the whole process, which waits on it, posts
// for it. A timer on the message thread notices the bits too, should a wake be missed, and
// tells whether the message thread is answering.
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
        {
            lastTickMs = juce::Time::getMillisecondCounterHiRes();
            startTimer (intervalMs);
            waker->add (*this);
        }
    }

    void stop()
    {
        stopTimer();
        waker->remove (*this);
    }

    // Any thread, lock- and allocation-free.
    void wake() noexcept
    {
        wanted.store (true);
        waker->signal.post();
    }

    static constexpr int intervalMs = 10;

    // Runs on the message thread at each tick, before the bits are looked at.
    std::function<void()> onTick;

    // Whether the message thread has run this poll lately: a thread that waits for work it
    // handed over can tell a busy or blocked message thread from one that will get to it.
    bool messageThreadAnswers() const noexcept
    {
        return juce::Time::getMillisecondCounterHiRes() - lastTickMs.load() < 6.0 * intervalMs;
    }

private:
    // The process's one waking thread; it runs while any poll exists.
    struct Waker
    {
        Waker()
            : thread ([this] { run(); })
        {}

        ~Waker()
        {
            stopping = true;
            signal.post();
            thread.join();
        }

        void add (DeferredWorkPoll& poll)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            polls.push_back (&poll);
        }

        void remove (DeferredWorkPoll& poll)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            polls.erase (std::remove (polls.begin(), polls.end(), &poll), polls.end());
        }

        void run()
        {
            while (! stopping.load())
            {
                signal.wait();
                const std::lock_guard<std::mutex> lock (mutex);
                for (auto* poll : polls)
                    if (poll->wanted.exchange (false))
                        poll->updater.triggerAsyncUpdate();
            }
        }

        WakeSignal signal;
        std::mutex mutex;
        std::vector<DeferredWorkPoll*> polls; // under mutex
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    void timerCallback() override
    {
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        if (onTick)
            onTick();
        if (bits.load (std::memory_order_acquire) != 0)
            updater.triggerAsyncUpdate();
    }

    const std::atomic<std::uint32_t>& bits;
    juce::AsyncUpdater& updater;
    std::atomic<double> lastTickMs { 0.0 };
    std::atomic<bool> wanted { false };
    juce::SharedResourcePointer<Waker> waker;

    JUCE_DECLARE_NON_COPYABLE (DeferredWorkPoll)
};

} // namespace korvid
