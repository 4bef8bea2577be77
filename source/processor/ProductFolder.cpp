#include "processor/ProductFolder.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace korvid
{
namespace
{
std::mutex& rootMutex()
{
    static std::mutex m;
    return m;
}

juce::File& rootOverride()
{
    static juce::File f;
    return f;
}

struct SandboxFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("korvid-test-sandbox-" + juce::String ((int) ::getpid()));
    ~SandboxFolder() { dir.deleteRecursively(); }
};
} // namespace

bool runningInTestSandbox()
{
    const char* v = std::getenv ("KORVID_TEST_SANDBOX");
    return v != nullptr && juce::String (v) == "1";
}

juce::File applicationDataRoot()
{
    {
        const std::lock_guard<std::mutex> lock (rootMutex());

        if (rootOverride() != juce::File())
            return rootOverride();
    }

    if (runningInTestSandbox())
    {
        static SandboxFolder sandbox;
        return sandbox.dir;
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File productFolder()
{
    return applicationDataRoot().getChildFile ("Pellam Audio").getChildFile ("Korvid");
}

void setApplicationDataRootForTesting (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (rootMutex());
    rootOverride() = folder;
}
} // namespace korvid
