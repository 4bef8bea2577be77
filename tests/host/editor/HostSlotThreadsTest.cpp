#include "../HostChunk.h"
#include "../HostComponent.h"
#include "../PluginHost.h"
#include "../SlotWrites.h"
#include "HostedEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Ends the whole test program when threads stop for good: deadlocked threads can't be
// stopped, and ctest would otherwise only hear of it when its own timeout kills the run.
class StallWatch
{
public:
    StallWatch (std::chrono::seconds limit, std::function<juce::String()> progress)
        : watcher ([this, limit, progress = std::move (progress)] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finishedInTime.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::fprintf (stderr, "stalled for good: %s\n", progress().toRawUTF8());
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {}

    ~StallWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        finishedInTime.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finishedInTime;
    bool finished = false;
    std::thread watcher;
};

// Delivers what the plug-in posted to the message thread (a slot switch follows the host's
// write there), briefly.
void settle()
{
    korvid::test::pumpFor (100);
}

using host::kTrimMinus12;
using host::kTrimPlus12;
using host::SlotHost;
} // namespace

// A host restores the component state on a worker thread in a loop while its UI thread writes
// "Preset A/B" every millisecond, with the editor open. Each restore notifies the parameters
// while it holds the plug-in's state lock; each write runs the editor's parameter callbacks
// under the parameter's listener lock. Nothing reached from those callbacks may wait for the
// state lock, or both threads stop for good within a few dozen restores.
TEST (HostSlotThreads, RestoresOnAHostThreadEndWhileItsUiWritesTheSlotWithTheEditorOpen)
{
    SlotHost host;
    ASSERT_TRUE (host.ok());

    host.trim->setValue (kTrimPlus12);
    settle();
    const auto savedOnA = host::getComponentState (*host.component);
    host.slot->setValue (1.0f);
    settle();
    host.trim->setValue (kTrimMinus12);
    settle();
    const auto savedOnB = host::getComponentState (*host.component);
    ASSERT_GT (savedOnA.getSize(), 0u);
    ASSERT_GT (savedOnB.getSize(), 0u);

    host::HostedEditor hosted (*host.plugin);
    ASSERT_NE (hosted.editor, nullptr);

    constexpr int restores = 3000;
    std::atomic<int> restored { 0 }, refused { 0 };
    const auto start = Clock::now();
    {
        const StallWatch watch (std::chrono::seconds (120), [&] {
            return juce::String (restored.load()) + " of " + juce::String (restores) + " restores";
        });
        std::thread restorer ([&] {
            for (int i = 0; i < restores; ++i)
            {
                if (! host::setComponentState (*host.component, i % 2 == 0 ? savedOnA : savedOnB))
                    ++refused;
                ++restored;
            }
        });

        bool toB = false;
        while (restored.load() < restores)
        {
            host.slot->setValue ((toB = ! toB) ? 1.0f : 0.0f);
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        restorer.join();
    }
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    std::printf ("%d restores with the slot written every millisecond: %.1f s\n", restores, seconds);
    EXPECT_EQ (refused.load(), 0);
    settle();
}

// A host that drives the A/B switch through "Preset A/B" must hear every value the switch
// restores, whether or not the editor is open: a DAW shows and automates what it holds, and
// sends it back later, which would overwrite the slot's settings with stale values.
TEST (HostSlotThreads, AHostDrivenSwitchTellsTheHostEveryValueItRestores)
{
    for (const bool editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "editor open" : "editor closed");
        SlotHost host;
        ASSERT_TRUE (host.ok());
        std::unique_ptr<host::HostedEditor> hosted;
        if (editorOpen)
            hosted = std::make_unique<host::HostedEditor> (*host.plugin);

        host.trim->setValue (kTrimPlus12);
        settle();
        host.slot->setValue (1.0f);
        settle();
        host.trim->setValue (kTrimMinus12);
        settle();
        host.slot->setValue (0.0f);
        settle();

        EXPECT_NEAR (host.trim->getValue(), kTrimPlus12, 1.0e-4f) << "what the host holds";
        const auto xml = host::pluginXml ([&] {
            juce::MemoryBlock chunk;
            host.plugin->getStateInformation (chunk);
            return chunk;
        }());
        ASSERT_NE (xml, nullptr);
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "outputTrim")
                EXPECT_EQ (param->getDoubleAttribute ("value"), 12.0) << "what the plug-in plays";
        hosted.reset();
    }
}

// With the editor open and audio playing, the host writes slot B and then slot A on its UI
// thread, the second write landing anywhere in the switch the first one set going: the
// plug-in ends on slot A and the host holds slot A, not the B that a switch used to tell it
// after the host's A. (JUCE's host may hand B's values back with the block after A: A then
// plays them, as the host holds them.)
TEST (HostSlotThreads, TheHostsLastSlotWriteStandsWithTheEditorOpen)
{
    SlotHost host;
    ASSERT_TRUE (host.ok());
    host.storeTwoSlots();
    host::HostedEditor hosted (*host.plugin);
    ASSERT_NE (hosted.editor, nullptr);
    const host::AudioThread audio (*host.plugin);

    constexpr int trials = 400;
    const int wrong = host::trialsNotEndingOnTheLastWrite (host, trials, true);
    std::printf ("editor open: %d of %d trials did not end on the host's last write\n", wrong, trials);
    EXPECT_EQ (wrong, 0);
}
