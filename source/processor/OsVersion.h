#pragma once

#include <juce_core/juce_core.h>

namespace korvid
{
/** Build or version of the running operating system as one token for the diagnostics
    header: macOS's ProductBuildVersion, on Linux the os-release VERSION_ID (or
    BUILD_ID); "?" when the system does not tell. */
juce::String osBuildVersion();

/** The ProductBuildVersion of a SystemVersion.plist text, or "?". */
juce::String osBuildFromSystemVersionPlist (const juce::String& xmlText);

/** VERSION_ID (else BUILD_ID) of an os-release text, or "?". */
juce::String osVersionFromOsRelease (const juce::String& text);
} // namespace korvid
