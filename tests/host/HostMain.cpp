#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "../TestDisplay.h"
#include "../TestHome.h"

int main (int argc, char** argv)
{
    HeadlessUnlessDisplaySet headless;
    ScopedTestHome home; // the plug-in runs in this process and writes its user default
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
