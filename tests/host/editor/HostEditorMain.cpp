#include <juce_audio_processors/juce_audio_processors.h>

#include "../../WindowedTestMain.h"

// Editor tests through the bundle: a host process with a private X server of its own.
int main (int argc, char** argv)
{
    return runWindowedTests (argc, argv);
}
