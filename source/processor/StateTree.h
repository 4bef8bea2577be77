#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"

#include <atomic>

// Helpers shared by the host state, preset files and the A/B slots: migrations of older
// data, clean-up of values before they reach the parameters, and the lists of parameters
// that a load keeps at their current values.
namespace korvid
{

// Renames "clipperOS" to "oversample" and "clipDrive" to "clipperDrive" unless the new
// IDs are present already.
void migrateLegacyParamIds (juce::ValueTree& tree);

// Older states could hold an engine mode with the hybrid stage off; such states ran hybrid.
void migrateHybridModeOff (juce::ValueTree& tree);

// Data without the "clipperV2" marker but from a version with "styleA" uses the old
// clipper order ("OFF", "Accurate", "Practical").
bool clipperIndexNeedsSwap (const juce::ValueTree& tree);
void migrateClipperModeIndex (juce::ValueTree& tree);

// Removes the "PARAM" children whose id names no parameter (legacy ones the migrations left)
// and returns how many are left.
int removeUnknownParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts);

// Removes the UI settings that travel with a state but are not part of the sound.
void stripNonSoundProperties (juce::ValueTree& tree);

// Makes every known parameter's value in the tree safe to apply: a value that is not a
// finite number takes the parameter's current value, one outside the range is limited to
// it, and a parameter without a "PARAM" child gets one with its default value (older data
// did not have it). Unknown children are left alone.
void sanitiseParameterTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts);

// Whether two parameter trees give every known parameter but the slot choice the same value
// (the last child with a parameter's id counts, as when a tree is applied).
bool sameSlotSettings (const juce::ValueTree& a, const juce::ValueTree& b);

// The values a parameter tree gives the parameters when it is applied: the last child with a
// parameter's id counts, a child without a value gives the default, and a parameter the tree
// lacks keeps `fallback`'s value. Clean the tree up first (sanitiseParameterTree).
ParameterValues parameterValuesOf (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts,
                                   const ParameterValues& fallback);

// A parameter tree ("Parameters" with a "PARAM" child per parameter) holding the given values.
juce::ValueTree parameterTreeOf (const ParameterValues& values);

// What a load keeps at the current values: a preset file and a slot, the user default, and
// the factory default.
const juce::StringArray& userDefaultPreservedIds();
const juce::StringArray& presetPreservedIds();
const juce::StringArray& factoryPreservedIds();
// The same as parameter sets; `keptBySlotLoads` is lock-free, for the audio thread.
ParameterSet parameterSetOf (const juce::StringArray& ids);
ParameterSet keptBySlotLoads() noexcept;

// Persisted bit of each mute flag (index: korvid::MuteFlag).
int muteFlagBit (int flag) noexcept;

// A numeric property as an integer, truncated like the text it was read from; false when
// the property is missing or is not a number.
bool readInteger (const juce::ValueTree& tree, const juce::Identifier& name, long long& out);

// The UI settings stored with a state, with their clamps (the table in UiSettings.h).
int clampUiScalePercent (long long v) noexcept;
int clampUiChoice (long long v) noexcept; // uiFftSize, uiOctCorr, uiFftViewCycle: 0..2
int snapUiDbScale (long long v) noexcept; // nearest of 3, 6, 12; ties to the smaller

} // namespace korvid
