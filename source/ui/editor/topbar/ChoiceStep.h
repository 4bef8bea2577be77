#pragma once

#include "processor/ParameterGesture.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvid
{

// Steps a three-way choice one place up or down, wrapping round, as one host gesture, and
// returns the index it chose.
inline int stepThreeWayChoice (juce::RangedAudioParameter& parameter, int step)
{
    const int current = juce::jlimit (0, 2, juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue())));
    int next = (current + step) % 3;
    if (next < 0)
        next += 3;
    setAsHostGesture (parameter, parameter.convertTo0to1 ((float) next));
    return next;
}

} // namespace korvid
