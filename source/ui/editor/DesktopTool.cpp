#include "ui/editor/DesktopTool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvid
{
namespace
{
// A chosen path is a line; anything much longer is not a path and is not kept.
constexpr size_t kMaxOutputBytes = 64 * 1024;

// The status waitpid reported for the child, or none when it had been reaped by someone else.
std::optional<int> statusOf (pid_t pid, pid_t waited, int s)
{
    if (waited != pid)
        return std::nullopt;
    return WIFEXITED (s) ? WEXITSTATUS (s) : -1;
}

// Waits up to `ms` for the child to exit and reaps it; false when it is still there (a child
// that is neither reaped nor gone, so its pid is still its own).
bool reapWithin (pid_t pid, int ms, std::optional<int>& status)
{
    for (int waited = 0;; waited += 10)
    {
        int s = 0;
        const pid_t r = ::waitpid (pid, &s, WNOHANG);
        if (r != 0)
        {
            status = statusOf (pid, r, s);
            return true;
        }
        if (waited >= ms)
            return false;
        ::usleep (10 * 1000);
    }
}
} // namespace

DesktopTool::~DesktopTool()
{
    stop();
}

bool DesktopTool::start (const juce::StringArray& arguments)
{
    stop();
    text.clear();
    status = -1;
    if (arguments.isEmpty() || ! juce::File::isAbsolutePath (arguments[0]))
        return false;

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    // A host's sockets and pipes without close-on-exec would stay open while the dialog is up.
    if (posix_spawn_file_actions_addclosefrom_np (&actions, 3) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[0]);
        ::close (fds[1]);
        return false;
    }

    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t child = -1;
    const int failed = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (failed != 0)
    {
        ::close (fds[0]);
        return false;
    }
    pid = child;
    pipeFd = fds[0];
    ::fcntl (pipeFd, F_SETFL, ::fcntl (pipeFd, F_GETFL) | O_NONBLOCK);
    return true;
}

void DesktopTool::readAvailable()
{
    char buffer[4096];
    while (pipeFd >= 0)
    {
        const ssize_t n = ::read (pipeFd, buffer, sizeof (buffer));
        if (n > 0)
        {
            if (text.size() < kMaxOutputBytes)
                text.insert (text.end(), buffer, buffer + juce::jmin ((size_t) n, kMaxOutputBytes - text.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            closePipe(); // every writer is gone
        return;          // nothing more for now (EAGAIN) or an error
    }
}

std::optional<juce::String> DesktopTool::output() const
{
    // JUCE keeps a broken sequence as it is, and stepping through one that ends the text (as
    // trimming does) runs past the end; a NUL would cut the text short unseen.
    if (std::memchr (text.data(), 0, text.size()) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
        return std::nullopt;
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

bool DesktopTool::poll()
{
    if (pid <= 0)
        return true;
    readAvailable();
    int s = 0;
    const pid_t r = ::waitpid (pid, &s, WNOHANG);
    if (r == 0)
        return false;
    // Either way the tool has exited: a host that reaped it leaves waitpid only ECHILD.
    status = statusOf (pid, r, s);
    pid = -1;
    // What the tool wrote before it exited is in the pipe now; a child it left behind may keep
    // the pipe open, so the pipe is not read to its end.
    readAvailable();
    closePipe();
    return true;
}

void DesktopTool::stop()
{
    // Signalled only while waitpid finds it unreaped: once the host has reaped it, its pid may
    // name another process.
    if (pid > 0 && ! reapWithin (pid, 0, status))
    {
        ::kill (pid, SIGTERM);
        if (! reapWithin (pid, 300, status))
        {
            ::kill (pid, SIGKILL);
            reapWithin (pid, 1000, status);
        }
    }
    pid = -1;
    closePipe();
}

void DesktopTool::closePipe()
{
    if (pipeFd >= 0)
        ::close (pipeFd);
    pipeFd = -1;
}

} // namespace korvid
