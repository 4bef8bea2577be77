/*
 * Checks an address and, if it passes, starts a helper process to show it. open() runs the check
 * first, then launch() gives the argument list to the test launcher if one is set, otherwise to a
 * new child process. The launcher and the list of children are static and have no lock, so calls
 * must not overlap across threads.
 */
#include "ui/toolkit/WebPage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace korvid::webpage
{
namespace
{
std::function<bool (const juce::StringArray&)>& testLauncher()
{
    static std::function<bool (const juce::StringArray&)> launcher;
    return launcher;
}

// Started helpers are kept until they have exited, so none is left as a zombie of the host.
std::vector<std::unique_ptr<juce::ChildProcess>>& runningHelpers()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> helpers;
    return helpers;
}

bool launch (const juce::StringArray& arguments)
{
    if (auto& launcher = testLauncher())
        return launcher (arguments);

    auto& helpers = runningHelpers();
    // Exited helpers are dropped only here, so a finished one stays listed until the next launch.
    helpers.erase (std::remove_if (helpers.begin(), helpers.end(), [] (const auto& p) { return ! p->isRunning(); }),
                   helpers.end());

    auto helper = std::make_unique<juce::ChildProcess>();
    if (! helper->start (arguments, 0))
        return false;
    helpers.push_back (std::move (helper));
    return true;
}
} // namespace

bool isOpenableAddress (const juce::String& address)
{
    if (address.length() > kMaxAddressChars || ! address.startsWith ("https://"))
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // The range tests must come before strchr, which narrows to char: U+0122 would otherwise
        // be looked up as 0x22, the double quote.
        const auto c = *p;
        if (c <= 0x20 || c >= 0x7f || std::strchr ("\"'<>\\^`{|}", (int) c) != nullptr)
            return false;
    }

    auto authority = address.substring (8);
    const auto end = authority.indexOfAnyOf ("/?#");
    if (end >= 0)
        authority = authority.substring (0, end);
    if (authority.isEmpty() || authority.containsChar ('@') || authority.startsWithChar ('-'))
        return false;
    return true;
}

bool open (const juce::String& address)
{
    if (! isOpenableAddress (address))
        return false;
    return launch (juce::StringArray { "xdg-open", address });
}

void setLauncherForTesting (std::function<bool (const juce::StringArray&)> launcher)
{
    testLauncher() = std::move (launcher);
}

} // namespace korvid::webpage
