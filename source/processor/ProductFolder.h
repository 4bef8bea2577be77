#pragma once

#include <juce_core/juce_core.h>

namespace korvid
{
/** Root under which the maker's folder lives: the user's application-data folder,
    or a sandbox when tests redirect it (see below). */
juce::File applicationDataRoot();

/** applicationDataRoot() / "Pellam Audio" / "Korvid": presets, the update-check cache
    and the diagnostics logs live here. */
juce::File productFolder();

/** Tests only: redirects applicationDataRoot() to the given folder; an empty File
    restores the normal location. Without a redirect, a process started with
    KORVID_TEST_SANDBOX=1 (the test runner's environment) uses a folder under the
    system temp directory, removed when the process ends, so no test run writes into
    the real user's folder. */
void setApplicationDataRootForTesting (const juce::File& folder);

/** True in a process started with KORVID_TEST_SANDBOX=1 (the test runner's environment). */
bool runningInTestSandbox();
} // namespace korvid
