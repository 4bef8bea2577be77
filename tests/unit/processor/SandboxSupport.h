#pragma once

#include <juce_events/juce_events.h>

#include "processor/ProductFolder.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace juce
{
// JUCE's own one-message step of its Linux run loop (what runDispatchLoop repeats).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace korvid::test
{
/** Redirects the application-data folder to a fresh temp folder for one test. */
struct AppDataSandbox
{
    // A fresh Uuid, not the next free name: ctest runs test processes side by side,
    // and two of them could both find the same name free and share (then delete) it.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("korvid-sandbox-" + juce::Uuid().toString());

    AppDataSandbox()
    {
        root.createDirectory();
        setApplicationDataRootForTesting (root);
    }

    ~AppDataSandbox()
    {
        setApplicationDataRootForTesting ({});
        root.deleteRecursively();
    }

    juce::File product() const { return productFolder(); }
    juce::File logs() const { return productFolder().getChildFile ("Logs"); }
};

/** Sets or unsets an environment variable for one scope. */
struct ScopedEnv
{
    std::string name;
    std::optional<std::string> saved;

    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        if (const char* old = std::getenv (n))
            saved = old;
        if (value != nullptr)
            ::setenv (n, value, 1);
        else
            ::unsetenv (n);
    }

    ~ScopedEnv()
    {
        if (saved)
            ::setenv (name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};

/** Runs the message loop (this thread is the message thread) until done() or the time
    is up; returns done(). */
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

inline void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}
} // namespace korvid::test
