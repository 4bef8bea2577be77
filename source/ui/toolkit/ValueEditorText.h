#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace korvid
{

// What an inline value editor starts with: the shown value text reduced to the characters
// of a number ("+6.0 dB" becomes "+6.0"), so units and spaces do not have to be deleted.
juce::String valueEditorStartText (const juce::String& shownText);

// The number a user typed, or nothing when the text is not one: an optional sign (ASCII or
// U+2212), digits with at most one decimal point, then optionally a unit ("dB", "Hz", "%",
// "k" for thousands, as in "1.5k"). "nan", "inf", "1e400", "--3" and "12abc34" are refused, so
// junk never reaches a parameter as whatever a lenient parser makes of it.
std::optional<double> parseTypedNumber (const juce::String& typed);

// True when a typed number lies within [a, b] (either order), with a tolerance for the
// rounding of the shown range ends.
bool typedNumberInRange (double typed, double a, double b);

} // namespace korvid
