#pragma once

#include <cstdlib>

// Without DISPLAY, JUCE on Linux falls back to ":0". On a machine where some other program
// runs an X server there (a virtual one, say), tests would open message boxes on it and die
// of its X errors. A test run without DISPLAY stays headless: it is pointed at a display
// that does not exist.
struct HeadlessUnlessDisplaySet
{
    HeadlessUnlessDisplaySet()
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == '\0')
            setenv ("DISPLAY", ":65535", 1);
    }
};
