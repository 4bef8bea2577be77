#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The processor needs a message manager (async updates, parameter attachments); one
// initialiser for the whole run keeps JUCE's singletons alive across tests.
int main (int argc, char** argv)
{
    // Processors write their user default on construction: never into the real user's
    // folder, even when this runner is started by hand instead of through ctest.
    setenv ("KORVID_TEST_SANDBOX", "1", 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
