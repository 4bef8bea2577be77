#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Opens a web page in the user's browser without a shell: the address is checked and then
// handed to xdg-open as one argument, so no character of it can change the command.
namespace korvid::webpage
{

inline constexpr int kMaxAddressChars = 2048;

// An address that may be opened: "https://", a host without user info, and nothing but
// printable ASCII that needs no quoting (no blanks, quotes, backslashes, braces and the like).
bool isOpenableAddress (const juce::String& address);

// Opens the page when the address passes the check; false when it does not or no browser
// helper could be started.
bool open (const juce::String& address);

// Tests only: receives the argument list instead of starting a process (empty restores it).
void setLauncherForTesting (std::function<bool (const juce::StringArray&)> launcher);

} // namespace korvid::webpage
