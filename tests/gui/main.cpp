#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../TestHome.h"
#include "../XvfbSession.h"

#include <cstring>

// GUI tests run under a private X server of their own (see XvfbSession).
int main (int argc, char** argv)
{
    ScopedTestHome home;
    ::testing::InitGoogleTest (&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return RUN_ALL_TESTS();

    // Tall enough for the expanded window at 200 % (2280 x 2088) to be pointed at everywhere.
    XvfbSession display ("2600x2200x24");
    if (! display.ok())
        return 1;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }
    return result;
}
