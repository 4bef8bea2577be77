#pragma once

// A private X server for tests that open windows. ctest runs without a display (the test
// script unsets DISPLAY), so a GUI test program starts its own Xvfb on a free display number
// (Xvfb picks it and reports it through -displayfd), points DISPLAY at it and stops it at
// exit. With KORVID_TEST_DISPLAY set, that display is used instead (to watch a run).
// Nothing here waits on the server without bound: a server that never reports its display,
// or ignores SIGTERM at the end, is killed after a few seconds (ChildProcessStop.h).
//
// Also installs an X error handler that ignores errors: without a window manager some of
// JUCE's requests fail harmlessly (BadAtom and the like), and Xlib's default handler would
// end the process. JUCE installs such a handler only in stand-alone applications.

#include "ChildProcessStop.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbSession
{
public:
    static constexpr const char* defaultScreen = "2600x1800x24";

    explicit XvfbSession (const char* screen = defaultScreen)
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        if (const char* chosen = std::getenv ("KORVID_TEST_DISPLAY"); chosen != nullptr && *chosen != 0)
        {
            setenv ("DISPLAY", chosen, 1);
            ready = true;
            return;
        }

        // Never display :0 and friends: JUCE falls back to ":0" when DISPLAY is unset, so a
        // server there would be found by every other test program running beside this one.
        // A display that is taken makes the server exit at once: another number is tried. A
        // server that starts but never reports is not tried again.
        auto outcome = Start::displayTaken;
        for (int attempt = 0; attempt < 20 && outcome == Start::displayTaken; ++attempt)
            outcome = start (100 + (int) ((getpid() + attempt * 37) % 800), screen);
        ready = outcome == Start::ready;
        if (outcome == Start::noReport)
            std::fprintf (stderr, "Xvfb did not report its display within %d s\n", (int) kReportTimeout.count());
        else if (! ready)
            std::fprintf (stderr, "Xvfb did not start (is the Debian package xvfb installed?)\n");
    }

    ~XvfbSession() { stop(); }

    bool ok() const { return ready; }
    // The server process (-1 when an outside display is used), for CPU figures.
    pid_t serverPid() const { return pid; }

private:
    enum class Start { ready, displayTaken, noReport };
    static constexpr std::chrono::seconds kReportTimeout { 10 };

    Start start (int number, const char* screen)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return Start::displayTaken;
        pid = fork();
        if (pid == 0)
        {
            // Its own process group, so that stopping it also ends whatever it started.
            setpgid (0, 0);
            // The server goes when the test process goes, even when it crashes.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (fds[0]);
            const std::string fd = std::to_string (fds[1]), display = ":" + std::to_string (number);
            // No TCP, no screen saver; the server reports the display through the pipe when ready.
            execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                    "tcp", "-noreset", "-s", "0", "-dpms", (char*) nullptr);
            _exit (127);
        }
        close (fds[1]);
        if (pid < 0)
        {
            close (fds[0]);
            return Start::displayTaken;
        }
        setpgid (pid, pid); // also here: the child may not have run yet when it is stopped
        char buffer[32] = {};
        size_t used = 0;
        bool timedOut = false;
        const auto end = std::chrono::steady_clock::now() + kReportTimeout;
        while (used < sizeof (buffer) - 1)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (
                end - std::chrono::steady_clock::now());
            pollfd reader { fds[0], POLLIN, 0 };
            const int polled = left.count() > 0 ? poll (&reader, 1, (int) left.count()) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0)
                timedOut = true;
            if (polled <= 0)
                break;
            const ssize_t n = read (fds[0], buffer + used, sizeof (buffer) - 1 - used);
            if (n <= 0)
                break;
            used += (size_t) n;
            if (buffer[used - 1] == '\n')
                break;
        }
        close (fds[0]);
        if (used == 0 || std::atoi (buffer) != number)
        {
            stop(); // display taken (or no Xvfb): the server has exited or is told to
            return timedOut ? Start::noReport : Start::displayTaken;
        }
        setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
        return Start::ready;
    }

    void stop()
    {
        if (pid > 0 && ! childprocess::stop (pid))
            std::fprintf (stderr, "Xvfb (pid %d) could not be stopped\n", (int) pid);
        pid = -1;
    }

    pid_t pid = -1;
    bool ready = false;
};
