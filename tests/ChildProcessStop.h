#pragma once

// Ending a child process without ever waiting on it without bound. A server can miss or
// ignore SIGTERM (an Xvfb that gets it right after start-up can lose it), and a plain
// waitpid() would then hang the test program until ctest kills it.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/types.h>
#include <sys/wait.h>

namespace childprocess
{

// True once the child has exited or is not ours to wait for. An exited child is left
// unreaped, so that its pid (and its process group's id) cannot be reused meanwhile.
inline bool hasExited (pid_t pid)
{
    siginfo_t info {};
    if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

inline bool waitForExit (pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (! hasExited (pid))
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// For a child that leads its own process group (setpgid (0, 0) before exec): SIGTERM to it, a
// bounded wait, then SIGKILL to the whole group, so that whatever it started goes too, and a
// bounded wait before it is reaped. True when the child was reaped.
inline bool stop (pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds (3))
{
    if (pid <= 0)
        return true;
    kill (pid, SIGTERM);
    const bool exited = waitForExit (pid, grace);
    // Also after a clean exit: the group may hold processes that the child started.
    kill (-pid, SIGKILL);
    if (! exited && ! waitForExit (pid, std::chrono::seconds (5)))
        return false;
    waitpid (pid, nullptr, WNOHANG);
    return true;
}

} // namespace childprocess
