#pragma once

#include <juce_core/juce_core.h>

namespace korvid
{

// Texts of the EQ panel: the gain readout, the frequency shown by a continuous frequency knob
// (with the "Style A" relabelling of the mid bands), the scale labels and the reading of a
// typed frequency.

// "0.00 dB" within ±0.005 dB, otherwise a signed value with two decimals ("+3.00 dB").
juce::String formatGain (double gainDb);

// A frequency moved from its position in one seven-step table to the same position in another
// (a step maps to the step of the same index, between steps geometrically).
float remapStepFrequency (float hz, const float* fromTable, const float* toTable);

// The table a band's frequencies are shown in for a `Param::styleA` choice (0 "Style B", 1 "Style A",
// 2 "Style BA"): the mid bands may show the Style A set instead of their own.
const float* shownStepTable (int band, int styleIndex);
// The table the band's knob and parameter run on (no relabelling).
const float* bandStepTable (int band);

// The continuous frequency knob's text of a band, as the curve's popup writes the same value
// ("48 Hz" for 47.6 Hz, "7.000 kHz"); the HMF knob alone stays in Hz ("3000 Hz").
juce::String bandFrequencyText (int band, double hz, int styleIndex);

// A scale label of a step value ("75 Hz", "2.5 kHz", "5 kHz").
juce::String stepLabelText (float hz);

// A typed frequency for a band's knob with range [low, high] Hz: "2.5k" or "2.5 kHz" means
// 2500 Hz, a bare number below the range whose thousandfold lies inside it means kHz ("2.5" on
// the HF knob is 2500 Hz), and in a relabelled style the number is read on the shown scale and
// mapped back. Junk, non-finite and out-of-range numbers give NaN, which a knob never applies.
double parseBandFrequency (const juce::String& typed, int band, int styleIndex, double low, double high);

// A typed gain for a band's readout, or NaN for junk, non-finite or values outside ±12 dB.
double parseBandGain (const juce::String& typed);

} // namespace korvid
