#pragma once

#include "../MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// What a host sees of the plug-in's own edits, and the locks a host takes around them.
namespace host
{

// A host's own lock, as a DAW holds one around its project while it saves and in its handler
// for the plug-in's edits. Not recursive: a thread that takes it again waits like any other.
// A wait that runs out is a deadlock (with a plain mutex it would never end); the waiter then
// goes on without the lock, so the trial is counted and the next one can run.
class HostLock
{
public:
    bool lockFor (std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard (mutex);
        if (! released.wait_for (guard, limit, [this] { return ! held; }))
            return false;
        held = true;
        return true;
    }

    void unlock()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            held = false;
        }
        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

// A wait that has not ended after this long has stopped for good.
constexpr auto kDeadlockAfter = std::chrono::seconds (3);

// The plug-in's edits as JUCE's host hands them to a DAW: the host-side parameter's listeners,
// called from performEdit (a value) and from beginEdit and endEdit (a gesture).
class HostEdits : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind { begin, perform, end };
    // The parameter, what came, and the value for a perform.
    using Handler = std::function<void (juce::AudioProcessorParameter&, Kind, float)>;

    HostEdits (juce::AudioPluginInstance& p, Handler h)
        : plugin (p),
          handler (std::move (h))
    {
        for (auto* param : plugin.getParameters())
            param->addListener (this);
    }

    // Waits for a call that is under way (JUCE calls listeners under the parameter's lock).
    ~HostEdits() override
    {
        for (auto* param : plugin.getParameters())
            param->removeListener (this);
    }

private:
    void parameterValueChanged (int index, float value) override
    {
        handler (*plugin.getParameters()[index], Kind::perform, value);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        handler (*plugin.getParameters()[index], starting ? Kind::begin : Kind::end, std::nan (""));
    }

    juce::AudioPluginInstance& plugin;
    Handler handler;
};

// Runs the host's messages until done(). A trial that has not finished by the limit has threads
// that cannot be stopped, so the program ends, saying why, rather than hang until ctest kills it.
inline void pumpUntilOrEnd (const std::function<bool()>& done, int limitMs, const char* what)
{
    if (korvid::test::pumpUntil (done, limitMs))
        return;
    std::fprintf (stderr, "stopped for good: %s\n", what);
    std::fflush (stderr);
    std::_Exit (1);
}

// Waits without running messages (the host's UI thread held in a long call) until done(), or
// ends the program like pumpUntilOrEnd.
inline void waitUntilOrEnd (const std::function<bool()>& done, int limitMs, const char* what)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
        {
            std::fprintf (stderr, "stopped for good: %s\n", what);
            std::fflush (stderr);
            std::_Exit (1);
        }
        std::this_thread::yield();
    }
}

// A host thread of its own that runs one job at a time when asked, and starts it within
// microseconds (it spins while it waits), so the job lands right after what the asking thread
// did last.
class HostWorker
{
public:
    HostWorker()
        : thread ([this] {
              while (! stopping.load())
              {
                  if (posted.load())
                  {
                      job();
                      posted = false;
                      done = true;
                  }
                  std::this_thread::yield();
              }
          })
    {}

    ~HostWorker()
    {
        stopping = true;
        thread.join();
    }

    // The caller waits for finished() before it posts the next one.
    void post (std::function<void()> j)
    {
        done = false;
        job = std::move (j);
        posted = true;
    }

    bool finished() const { return done.load(); }

private:
    std::function<void()> job;
    std::atomic<bool> posted { false }, done { true }, stopping { false };
    std::thread thread;
};

// A host's handler for the plug-in's edits that takes the host's own lock. A wait that runs out
// is a deadlock: it is counted and the handler goes on without the lock.
struct LockingEditHandler
{
    void enter()
    {
        entered = true;
        if (lock.lockFor (kDeadlockAfter))
            lock.unlock();
        else
            gaveUp = true;
    }

    HostLock lock;
    std::atomic<bool> entered { false }, gaveUp { false };
};

// One restore by a host worker that holds the host's lock from before `trigger` (which sets the
// plug-in telling the host something going) until its restore is done. The worker restores once
// the plug-in's call has come into the host's handler, or after two seconds.
struct RestoreUnderTheHostsLock
{
    bool met = false; // the plug-in's call met the lock
    double restoreMs = 0.0;
};

inline RestoreUnderTheHostsLock restoreUnderTheHostsLock (HostWorker& worker, LockingEditHandler& handler,
                                                          const std::function<void()>& restore,
                                                          const std::function<void()>& trigger)
{
    using Clock = std::chrono::steady_clock;
    RestoreUnderTheHostsLock result;
    std::atomic<bool> holding { false };
    handler.entered = false;
    worker.post ([&] {
        const bool locked = handler.lock.lockFor (kDeadlockAfter);
        holding = true;
        const auto until = Clock::now() + std::chrono::seconds (2);
        while (! handler.entered.load() && Clock::now() < until)
            std::this_thread::yield();
        result.met = handler.entered.load();
        const auto start = Clock::now();
        restore();
        result.restoreMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        if (locked)
            handler.lock.unlock();
    });
    waitUntilOrEnd ([&] { return holding.load(); }, 10000, "the host's worker taking its lock");
    trigger();
    pumpUntilOrEnd ([&] { return worker.finished(); }, 20000, "a restore under the host's lock");
    return result;
}

} // namespace host
