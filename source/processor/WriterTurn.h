#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace korvid
{

// The one turn to write a stored state into the parameters (a slot switch, a preset, the
// factory default, a restore, telling the host what the audio thread switched), so two such
// writers never interleave. It is only ever waited for with a deadline, and the audio thread
// only tries it: a writer may be held up inside a host call, and nothing may wait for it for
// ever. Usable with std::unique_lock (defer_lock, then try_lock or try_lock_for).
class WriterTurn
{
public:
    // How long a writer off the audio thread waits for the turn: one that holds it longer has
    // been held up in a host call, and the newer writer goes ahead (the older one stops).
    static constexpr std::chrono::milliseconds patience { 500 };

    bool try_lock() noexcept { return mutex.try_lock(); }

    // Polls rather than blocking in the mutex, so the wait ends at its deadline whatever the
    // holder does, and every hand-over is one the thread checkers see.
    template <typename Rep, typename Period>
    bool try_lock_for (std::chrono::duration<Rep, Period> limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (! mutex.try_lock())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        return true;
    }

    void unlock() noexcept { mutex.unlock(); }

private:
    std::mutex mutex;
};

} // namespace korvid
