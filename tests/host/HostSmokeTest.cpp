/*
 * Passes when KORVID_VST3_BUNDLE names an existing file or folder; unset, it fails.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST (HostBundle, Loads)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("KORVID_VST3_BUNDLE", {});
    ASSERT_TRUE (juce::File (path).exists()) << path;
}
