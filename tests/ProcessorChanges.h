#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvid::test
{

// Counts what a processor tells its host besides parameter values: project changes that are
// no parameter, and new latencies.
struct ProcessorChangeCounter : juce::AudioProcessorListener
{
    int nonParameterChanges = 0;
    int latencyChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        nonParameterChanges += d.nonParameterStateChanged ? 1 : 0;
        latencyChanges += d.latencyChanged ? 1 : 0;
    }
};

} // namespace korvid::test
