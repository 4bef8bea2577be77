#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// Every test process gets a HOME of its own beside the test program, so presets, caches
// and logs that the plug-in writes never reach the user's folders. It is removed at exit;
// a late write (the update check's cache, which nobody waits for) may leave it behind in
// the build tree, where the test script clears it.
struct ScopedTestHome
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("test-homes")
                            .getChildFile (juce::String ((int) ::getpid()));

    ScopedTestHome()
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }
};
