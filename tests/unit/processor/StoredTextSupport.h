#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <pthread.h>
#include <string>

// Stored states written out as text, and run the way hosts restore them.
namespace statetest
{

// Hosts restore states on worker threads with stacks this small; runs fn on such a thread
// and returns how long it took in milliseconds.
inline double onOneMegabyteStack (const std::function<void()>& fn)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 1 << 20);
    pthread_t thread;
    const auto start = std::chrono::steady_clock::now();
    const int created = pthread_create (
        &thread, &attributes,
        [] (void* job) -> void* {
            (*static_cast<const std::function<void()>*> (job))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
    pthread_attr_destroy (&attributes);
    EXPECT_EQ (created, 0);
    if (created == 0)
        pthread_join (thread, nullptr);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

inline std::string repeated (const std::string& unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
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
