#pragma once

#include "../../MessagePump.h"
#include "processor/ProductFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace korvid::test
{
/** Redirects the application-data folder to a fresh temp folder for one test. */
struct AppDataSandbox
{
    // A fresh Uuid, not the next free name: ctest runs test processes side by side,
    // and two of them could both find the same name free and share (then delete) it.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("korvid-sandbox-" + juce::Uuid().toString());

    AppDataSandbox()
    {
        root.createDirectory();
        setApplicationDataRootForTesting (root);
    }

    ~AppDataSandbox()
    {
        setApplicationDataRootForTesting ({});
        root.deleteRecursively();
    }

    juce::File product() const { return productFolder(); }
    juce::File logs() const { return productFolder().getChildFile ("Logs"); }
};

/** Sets or unsets an environment variable for one scope. */
struct ScopedEnv
{
    std::string name;
    std::optional<std::string> saved;

    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        if (const char* old = std::getenv (n))
            saved = old;
        if (value != nullptr)
            ::setenv (n, value, 1);
        else
            ::unsetenv (n);
    }

    ~ScopedEnv()
    {
        if (saved)
            ::setenv (name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
};
} // namespace korvid::test
