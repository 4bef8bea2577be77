#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace korvid
{

// Whether the calling thread is the one that processed the host's latest block, and not the
// message thread (a test host may process there). Lock-free, for any thread.
inline bool isHostAudioThread (const std::atomic<std::thread::id>& latestBlockThread) noexcept
{
    if (latestBlockThread.load (std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

} // namespace korvid
