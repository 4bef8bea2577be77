#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "../TestDisplay.h"
#include "../TestHome.h"

// The processor needs a message manager (async updates, parameter attachments); one
// initialiser for the whole run keeps JUCE's singletons alive across tests.
int main (int argc, char** argv)
{
    HeadlessUnlessDisplaySet headless;
    ScopedTestHome home;
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
