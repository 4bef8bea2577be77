#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// After JUCE: Xlib's macros (None, Bool, Status) clash with names in its headers.
#include "TestHome.h"
#include "XvfbSession.h"

#include <cstring>

// The main of a test program whose tests open windows: they run under a private X server of
// their own (see XvfbSession) with JUCE's runtime up. Listing the tests needs neither.
inline int runWindowedTests (int argc, char** argv, const char* screen = XvfbSession::defaultScreen)
{
    ScopedTestHome home;
    ::testing::InitGoogleTest (&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return RUN_ALL_TESTS();

    XvfbSession display (screen);
    if (! display.ok())
        return 1;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        result = RUN_ALL_TESTS();
    }
    return result;
}
