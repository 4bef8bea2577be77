#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace korvid
{

// A desktop dialog tool (zenity, kdialog) run beside the host, polled from a timer on the
// message thread. Nothing here waits without bound: the tool's output is read as it arrives
// without blocking (a tool that exits while a child of its own still holds the output pipe
// must not hold the host's message thread until that child goes), its exit is polled, and
// stopping it kills it and reaps it within a bounded wait. The host may reap the tool itself
// (it ignores SIGCHLD, or waits for any child): its status is then lost, and its pid, which may
// already name another process, is never signalled.
class DesktopTool
{
public:
    DesktopTool() = default;
    ~DesktopTool();

    // Starts the program named by the first argument (an absolute path) with the others as
    // its arguments; no shell sees them. Standard input is /dev/null, and the tool gets no
    // descriptor of the host's beyond its standard streams.
    bool start (const juce::StringArray& arguments);

    // Reads what the tool has written so far and checks whether it has exited; true once it
    // has (then `output()` and `exitCode()` are final as far as the tool is concerned).
    bool poll();

    // What the tool wrote, as text; none when that is not UTF-8 (a file name in another encoding).
    std::optional<juce::String> output() const;
    // The exit status, -1 when a signal ended the tool; none when the host reaped it first.
    std::optional<int> exitCode() const noexcept { return status; }
    bool isRunning() const noexcept { return pid > 0; }

    // Ends a running tool: SIGTERM, a short wait, then SIGKILL, and reaps it.
    void stop();

private:
    void readAvailable();
    void closePipe();

    pid_t pid = -1;
    int pipeFd = -1;
    std::optional<int> status = -1;
    std::vector<char> text;

    JUCE_DECLARE_NON_COPYABLE (DesktopTool)
};

} // namespace korvid
