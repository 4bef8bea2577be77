#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "../../TestHome.h"
#include "../../XvfbSession.h"

#include <cstring>

// Editor tests through the bundle: a host process with a private X server of its own.
int main (int argc, char** argv)
{
    ScopedTestHome home;
    ::testing::InitGoogleTest (&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return RUN_ALL_TESTS();

    XvfbSession display;
    if (! display.ok())
        return 1;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }
    return result;
}
