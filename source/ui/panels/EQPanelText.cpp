/*
 * Converts band frequencies and gains to display text and typed text back to parameter values.
 * Some styles show a mid band on a different frequency table from the one its parameter uses, so
 * values are carried between tables by their position along the seven steps. Display maps from the
 * band's table to the shown one, and parsing maps back after checking the range in shown units.
 * Rejected input is returned as NaN, which callers must test for.
 */
#include "ui/panels/EQPanelText.h"

#include "dsp/CookbookEQ.h"
#include "ui/panels/EQFreqViewMapping.h"
#include "ui/toolkit/ValueEditorText.h"

#include <cmath>
#include <limits>

namespace korvid
{

juce::String formatGain (double x)
{
    // Values that would round to zero lose their sign: -0.004 reads "0.00 dB", while 3 reads
    // "+3.00 dB".
    if (std::abs (x) < 0.005)
        return "0.00 dB";
    return juce::String (x >= 0.0 ? "+" : "") + juce::String (x, 2) + " dB";
}

// Both tables need seven positive, ascending entries. Interpolation is logarithmic: a frequency at
// the geometric middle of t[2] and t[3] gives x = 2.5 and returns the geometric middle of u[2] and
// u[3]. Input outside t lands on the end of u, and NaN fails the first comparison and gives u[0].
float remapStepFrequency (float f, const float* t, const float* u)
{
    float p;
    if (! (f > t[0]))
        p = 0.0f;
    else if (f >= t[6])
        p = 1.0f;
    else
    {
        int i = 0;
        while (i < 5 && ! (f <= t[i + 1]))
            ++i;
        p = ((float) i + std::log (f / t[i]) / std::log (t[i + 1] / t[i])) / 6.0f;
    }
    const float x = 6.0f * juce::jlimit (0.0f, 1.0f, p);
    // At the top x is 6, so the index is held at 5 with a fraction of 1; that yields u[6] without
    // reading past the table.
    const int i = juce::jlimit (0, 5, (int) std::floor (x));
    return u[i] * std::pow (u[i + 1] / u[i], x - (float) i);
}

const float* bandStepTable (int band)
{
    switch (band)
    {
        case 0:
            return CookbookEQ::LF_HZ;
        case 1:
            return CookbookEQ::LMF_HZ;
        case 2:
            return CookbookEQ::HMF_HZ;
        default:
            return CookbookEQ::HF_HZ;
    }
}

const float* shownStepTable (int band, int styleIndex)
{
    if ((band == 1 && styleIndex == 1) || (band == 2 && styleIndex == 2))
        return CookbookEQ::LMF_HZ_A;
    return bandStepTable (band);
}

namespace
{
bool relabelled (int band, int styleIndex)
{
    // Compares table addresses, not their contents.
    return shownStepTable (band, styleIndex) != bandStepTable (band);
}
} // namespace

juce::String bandFrequencyText (int band, double hz, int styleIndex)
{
    // Written as the curve's popup writes the same node, so knob and popup never disagree on
    // a value (47.6 Hz reads 48 Hz in both, 999.7 Hz reads 1.000 kHz in both).
    if (band == 0 || band == 3)
        return curvemap::popupFreqText ((float) hz);
    if (relabelled (band, styleIndex))
        return curvemap::popupFreqText (remapStepFrequency ((float) hz, bandStepTable (band), CookbookEQ::LMF_HZ_A));
    if (band == 1)
        return curvemap::popupFreqText ((float) hz);
    return juce::String (juce::roundToInt (hz)) + " Hz"; // the HMF knob stays in Hz
}

juce::String stepLabelText (float v)
{
    if (v >= 1000.0f)
    {
        const float k = v / 1000.0f;
        // 1500 reads "1.5 kHz" and 3000 reads "3 kHz". Below 1000 the fraction is cut off, not
        // rounded.
        if (std::abs (k - std::round (k)) >= 0.005f)
            return juce::String (k, 1) + " kHz";
        return juce::String ((int) std::round (k)) + " kHz";
    }
    return juce::String ((int) v) + " Hz";
}

double parseBandFrequency (const juce::String& typed, int band, int styleIndex, double low, double high)
{
    constexpr double rejected = std::numeric_limits<double>::quiet_NaN();
    const auto number = parseTypedNumber (typed);
    if (! number.has_value())
        return rejected;

    const bool shownOnStyleA = relabelled (band, styleIndex);
    double lo = low, hi = high;
    if (shownOnStyleA)
    {
        // The limits move to the shown scale because that is the scale the user reads and types
        // in.
        lo = remapStepFrequency ((float) low, bandStepTable (band), CookbookEQ::LMF_HZ_A);
        hi = remapStepFrequency ((float) high, bandStepTable (band), CookbookEQ::LMF_HZ_A);
    }

    double v = *number; // parseTypedNumber has already applied a "k"
    const bool kilo = typed.containsIgnoreCase ("k");
    // A bare number below the range is taken as kilohertz if that fits: with limits 200 and 2000,
    // "1.5" becomes 1500. An explicit "k" is not scaled twice.
    if (! kilo && v < lo && typedNumberInRange (v * 1000.0, lo, hi))
        v *= 1000.0;
    if (! std::isfinite (v) || ! typedNumberInRange (v, lo, hi))
        return rejected;
    v = juce::jlimit (lo, hi, v);

    // The tables are swapped here to undo the display mapping, so the result is in the parameter's
    // own hertz.
    if (shownOnStyleA)
        v = remapStepFrequency ((float) v, CookbookEQ::LMF_HZ_A, bandStepTable (band));
    return v;
}

// Out-of-range gains are refused, not pulled to the limit: "15" gives NaN, not 12.
double parseBandGain (const juce::String& typed)
{
    const auto number = parseTypedNumber (typed);
    if (! number.has_value() || ! typedNumberInRange (*number, -12.0, 12.0))
        return std::numeric_limits<double>::quiet_NaN();
    return juce::jlimit (-12.0, 12.0, *number);
}

} // namespace korvid
