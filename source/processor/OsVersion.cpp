/*
 * Finds the build or version of the running system in a file the system itself keeps.
 * osBuildVersion picks the file by platform and passes its text to one of two parsers, which touch
 * no disk and depend only on the text they get. A missing file, text that does not parse or an
 * absent key all end in "?", so there is no separate error result.
 */
#include "processor/OsVersion.h"

namespace korvid
{
juce::String osBuildFromSystemVersionPlist (const juce::String& xmlText)
{
    const auto root = juce::XmlDocument::parse (xmlText);
    if (root == nullptr)
        return "?";

    const auto* dict = root->getChildByName ("dict");
    if (dict == nullptr)
        return "?";

    for (const auto* e = dict->getFirstChildElement(); e != nullptr; e = e->getNextElement())
    {
        if (e->hasTagName ("key") && e->getAllSubText() == "ProductBuildVersion")
        {
            // In a plist dict a value is the sibling right after its key, so anything but a string
            // there means there is no build to report.
            const auto* value = e->getNextElement();
            if (value != nullptr && value->hasTagName ("string"))
                return value->getAllSubText();
            return "?";
        }
    }

    return "?";
}

juce::String osVersionFromOsRelease (const juce::String& text)
{
    auto valueOf = [&text] (const char* key) {
        for (auto line : juce::StringArray::fromLines (text))
        {
            line = line.trim();
            // The "=" belongs to the match, so a longer key that merely starts with the same
            // letters is passed over.
            if (! line.startsWith (juce::String (key) + "="))
                continue;

            // VERSION_ID="22.04" gives 22.04; a value with a blank left inside gives an empty
            // string, which sends the caller on to BUILD_ID.
            auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
            // The header is space-separated key=value tokens.
            if (value.containsAnyOf (" \t\"'"))
                return juce::String();
            return value;
        }
        return juce::String();
    };

    auto v = valueOf ("VERSION_ID");
    if (v.isEmpty())
        v = valueOf ("BUILD_ID");
    return v.isEmpty() ? juce::String ("?") : v;
}

juce::String osBuildVersion()
{
#if JUCE_MAC
    const juce::File plist ("/System/Library/CoreServices/SystemVersion.plist");
    return plist.existsAsFile() ? osBuildFromSystemVersionPlist (plist.loadFileAsString()) : juce::String ("?");
#elif JUCE_LINUX
    // The first file that exists decides, even if its text yields "?".
    for (const auto* path : { "/etc/os-release", "/usr/lib/os-release" })
    {
        const juce::File f (path);
        if (f.existsAsFile())
            return osVersionFromOsRelease (f.loadFileAsString());
    }
    return "?";
#else
    return "?";
#endif
}
} // namespace korvid
