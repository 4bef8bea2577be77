#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvid
{

// Sets a parameter to a normalised value as one complete change gesture (begin, set, end), so
// the host records one automation step and one undo step, and hears of the change at once.
inline void setAsHostGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

} // namespace korvid
