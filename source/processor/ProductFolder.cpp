/*
 * Builds the path of the product's data folder from the user's application-data folder, or from a
 * root set by a test; it creates nothing on disk.
 */
#include "processor/ProductFolder.h"

#include <mutex>

namespace korvid
{
namespace
{
// Built on first use, like the override below, so calls made during static initialisation find it
// ready.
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

} // namespace

juce::File applicationDataRoot()
{
    {
        const std::lock_guard<std::mutex> lock (rootMutex());

        if (rootOverride() != juce::File())
            return rootOverride();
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
