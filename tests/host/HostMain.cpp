#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The plug-in writes its user default when an instance is made: keep that inside its
    // test sandbox, even when the harness is started by hand instead of through ctest.
    setenv ("KORVID_TEST_SANDBOX", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
