#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <string>
#include <utility>
#include <vector>

// Stored states written out as text, and run the way hosts restore them.
namespace statetest
{

// Hosts restore states on worker threads with stacks this small: starts fn on such a thread.
inline bool startOnOneMegabyteStack (const std::function<void()>& fn, pthread_t& thread)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 1 << 20);
    const int created = pthread_create (
        &thread, &attributes,
        [] (void* job) -> void* {
            (*static_cast<const std::function<void()>*> (job))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
    pthread_attr_destroy (&attributes);
    return created == 0;
}

// CPU time used by the calling thread so far, in seconds. A step's cost measured with it does
// not grow when other work on the machine takes turns with it, as wall-clock time does.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Runs fn on a thread with a host-sized stack and returns the CPU time it took there, in seconds.
inline double onOneMegabyteStack (const std::function<void()>& fn)
{
    double cpuSeconds = 0.0;
    const std::function<void()> timed = [&] {
        const double start = threadCpuSeconds();
        fn();
        cpuSeconds = threadCpuSeconds() - start;
    };
    pthread_t thread;
    const bool started = startOnOneMegabyteStack (timed, thread);
    EXPECT_TRUE (started);
    if (started)
        pthread_join (thread, nullptr);
    return cpuSeconds;
}

// The same for a step that could loop for ever when it regresses: past the deadline the test
// program stops with a message, since the thread cannot be taken back and still uses fn.
inline void onOneMegabyteStackWithin (int deadlineSeconds, const char* what, const std::function<void()>& fn)
{
    pthread_t thread;
    ASSERT_TRUE (startOnOneMegabyteStack (fn, thread));
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += deadlineSeconds;
    if (pthread_timedjoin_np (thread, nullptr, &deadline) != 0)
    {
        std::fprintf (stderr, "%s: still running after %d s, stopping the test program\n", what, deadlineSeconds);
        std::fflush (stderr);
        std::abort();
    }
}

// The CPU time of a step that should cost less than `bound` seconds, as measure() runs it and
// returns its time. A single run can take many times its cost: the first use of a code path,
// page faults on memory fresh from the system, or a cache emptied by other work on the machine.
// So a run over the bound is followed by another, up to `runs` in all, and the least time is
// returned: a road that really costs too much stays over the bound in every run.
inline double leastCost (double bound, int runs, const std::function<double()>& measure)
{
    double least = measure();
    for (int run = 1; run < runs && least >= bound; ++run)
        least = std::min (least, measure());
    return least;
}

inline std::string repeated (const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Levels of a parsed tree, counted without recursion.
inline int depthOf (const juce::XmlElement* root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending;
    if (root != nullptr)
        pending.emplace_back (root, 1);
    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.emplace_back (child, depth + 1);
    }
    return deepest;
}

// The text as AudioProcessor::copyXmlToBinary would wrap it (without building the element).
inline juce::MemoryBlock chunkOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace statetest
