/*
 * Lets one thread sleep until another posts, through a dispatch semaphore on macOS and an unnamed
 * POSIX one elsewhere; posts made before a wait are counted, so two posts let two waits through.
 */
#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAC
 #include <dispatch/dispatch.h>
#else
 #include <cerrno>
 #include <semaphore.h>
#endif

namespace korvid
{

// A counting semaphore whose post is free of locks and allocation (the audio thread posts it).
class WakeSignal
{
public:
#if JUCE_MAC
    WakeSignal()
        : semaphore (dispatch_semaphore_create (0))
    {}
    ~WakeSignal()
    {
        dispatch_release (semaphore);
    }
    void post() noexcept
    {
        dispatch_semaphore_signal (semaphore);
    }
    void wait() noexcept
    {
        dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER);
    }

private:
    dispatch_semaphore_t semaphore;
#else
    WakeSignal()
    {
        // Private to this process, count 0: a first wait blocks until a post.
        sem_init (&semaphore, 0, 0);
    }
    ~WakeSignal()
    {
        sem_destroy (&semaphore);
    }
    void post() noexcept
    {
        sem_post (&semaphore);
    }
    void wait() noexcept
    {
        // A signal handler can end the sleep with no post taken (EINTR), so only that error waits
        // again.
        while (sem_wait (&semaphore) != 0 && errno == EINTR) {}
    }

private:
    sem_t semaphore;
#endif

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};

} // namespace korvid
