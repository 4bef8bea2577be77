#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own one-message step of its Linux run loop (what runDispatchLoop repeats); not in its
// public headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace korvid::test
{

// Runs the message loop on this (the message) thread until done() or the timeout; returns
// done(). JUCE offers a timed loop only to builds with modal loops, so this drives JUCE's own
// queue dispatcher: what the code under test posts (asynchronous updates, timers, results,
// a host's restart requests) is delivered here.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

} // namespace korvid::test
