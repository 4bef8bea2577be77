#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The plug-in writes its user default when an instance is made: keep that inside a
    // sandbox under the temp folder (the plug-in's own rule for this variable), even
    // when the harness is started by hand.
    setenv ("KORVID_TEST_SANDBOX", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }

    juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("korvid-test-sandbox-" + juce::String ((int) ::getpid()))
        .deleteRecursively();
    return result;
}
