#pragma once

#include "processor/PluginProcessorParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Free functions shared by the knobs, the meters and the panels: the Play font accessors,
// the scale numbers drawn round knobs, text centred on its visible ink, vintage button
// styling, a slider's double-click default and a parameter's value in real units.
namespace korvid
{

juce::Font playFontFor (juce::Component& c, float height);
juce::Font playBoldFontFor (juce::Component& c, float height);

// One label per detent on a circle round a knob, the detent nearest value (and forcedIndex,
// −1 for none) in the accent blue. A null detents table means the EQ gain detents.
void drawGainDbArc (juce::Graphics& g, juce::Component& component, float cx, float cy, float radius, float fontHeight,
                    double value, float sweep, bool bold, int forcedIndex, const float* detents, int count,
                    float maxAbs);

// The same for a linear range: the range's ends sit at −sweep and +sweep.
void drawValueArc (juce::Graphics& g, juce::Component& component, float cx, float cy, float radius, float fontHeight,
                   double value, float rangeStart, float rangeEnd, float sweep, const float* values, int count,
                   bool signedLabels, bool bold, float alpha);

// Draws text with the bounding box of its glyph outlines (not the line box) centred on
// (cx, cy), in the graphics' current colour. Outlines are cached (128 entries, the oldest
// half dropped when full).
void drawTextInkCentred (juce::Graphics& g, const juce::Font& font, const juce::String& text, float cx, float cy);

void styleVintageButton (juce::TextButton& b, bool vintage);

void applyDoubleClickDefault (juce::Slider& s, const juce::AudioProcessorValueTreeState& state,
                              const juce::String& parameterId);

float uiParamValue (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
float uiParamValue (const juce::AudioProcessorValueTreeState& state, Param param);
// An on/off parameter read by the processor's rule; false when the parameter does not exist.
bool uiParamOn (const juce::AudioProcessorValueTreeState& state, Param param);

// Index of the table entry nearest value (the lower index on a tie); 0 for an empty table.
int nearestIndex (double value, const float* table, int count);

// Angle, clockwise from 12 o'clock, of detent i of drawGainDbArc.
float gainArcAngle (const float* detents, int count, int i, float sweep, float maxAbs);

// Angle of value v of drawValueArc; 0 (12 o'clock) when the range is empty.
float valueArcAngle (float v, float rangeStart, float rangeEnd, float sweep);

// The label text drawGainDbArc draws for a detent.
juce::String gainArcLabel (float detent);

// Size of the ink-centred text cache (for tests).
int inkCacheSize();
bool inkCacheContains (const juce::String& text, const juce::Font& font);

} // namespace korvid
