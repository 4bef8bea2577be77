#pragma once

#include "processor/PluginProcessorParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace korvid
{

class ThalrenEQProcessor;

// What the panels do to the processor outside their attachments, each in the one way a host
// expects: parameter changes as one change gesture, flags toggled atomically, and saved
// state that is not a parameter reported so the host marks its project as changed.
namespace panelActions
{

// Sets a parameter to a real value as one complete change gesture (begin, set, end), so the
// host records one automation step and one undo step. Missing parameters are skipped; a
// non-finite value never reaches the parameter.
void setAsGesture (juce::AudioProcessorValueTreeState& state, Param param, float realValue);

// The same with a normalised value.
void setNormalisedAsGesture (juce::AudioProcessorValueTreeState& state, Param param, float normalised);

// Negates a flag in one atomic step, so a state restore on another thread between a read and
// a write is never lost; returns the new value.
bool toggleFlag (std::atomic<bool>& flag);

// A mute or another saved setting that is not a parameter changed.
void noteSavedStateChanged (ThalrenEQProcessor& processor);

} // namespace panelActions
} // namespace korvid
