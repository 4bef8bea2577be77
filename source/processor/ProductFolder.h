#pragma once

#include <juce_core/juce_core.h>

namespace korvid
{
/** Root under which the maker's folder lives: the user's application-data folder,
    or the folder a test redirected it to. */
juce::File applicationDataRoot();

/** applicationDataRoot() / "Pellam Audio" / "Korvid": presets, the update-check cache
    and the diagnostics logs live here. */
juce::File productFolder();

/** Tests only: redirects applicationDataRoot() to the given folder; an empty File
    restores the normal location. (The test runner also points HOME at a folder of the
    build tree, so nothing a test does reaches the real user's folder.) */
void setApplicationDataRootForTesting (const juce::File& folder);
} // namespace korvid
