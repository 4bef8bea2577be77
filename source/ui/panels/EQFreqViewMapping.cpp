/*
 * Turns band frequencies and gains into plot pixels and back, and formats or reads the numbers
 * shown beside them. make() works out the plot rectangle for a view size, and the layout's four
 * converters work from its fields. Remapped bands go through a position from 0 to 1: stepPosition
 * reads it off one seven-step table and freqAtStepPosition lays it on another, so showing a
 * parameter and setting it from the plot run the same pair between swapped tables.
 */
#include "ui/panels/EQFreqViewMapping.h"

#include "dsp/CookbookEQ.h"
#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/UiScale.h"
#include "ui/toolkit/ValueEditorText.h"

#include <cmath>

namespace korvid::curvemap
{
namespace
{
constexpr int kSteps = 7;
const float kLn1000 = std::log (1000.0f);
} // namespace

PlotLayout PlotLayout::make (int viewWidth, int viewHeight, int dbScale)
{
    PlotLayout p;
    p.s = juce::jlimit (0.72f, 2.0f, (float) viewWidth / (float) kDesignWidth);
    p.plotX = 50.0f * p.s;
    p.plotY = 8.0f * p.s;
    // Margins of 50 left and 10 right, 8 above and 20 below, times s. A very small view can make
    // the plot's size zero or negative, which freqOfX and dbOfY check before they divide.
    p.plotW = (float) viewWidth - 60.0f * p.s;
    p.plotH = (float) viewHeight - 28.0f * p.s;
    // One and a half grid steps on either side of 0 dB: a 6 dB grid spans -9 to +9.
    p.halfRangeDb = dbScale == 3 ? 4.5f : (dbScale == 6 ? 9.0f : 18.0f);
    p.fullRangeDb = 2.0f * p.halfRangeDb;
    p.fontH = juce::jlimit (9.0f, 24.0f, 12.0f * p.s);
    return p;
}

float PlotLayout::xOfFreq (float hz) const
{
    return plotX + plotW * std::log (hz / kMinHz) / kLn1000;
}

float PlotLayout::freqOfX (float x) const
{
    if (plotW <= 0.0f)
        return kMinHz;
    // 1000 is kMaxHz / kMinHz, so the middle of the plot gives 20 · 1000^0.5, about 632 Hz.
    return kMinHz * std::pow (1000.0f, (x - plotX) / plotW);
}

float PlotLayout::yOfDb (float db) const
{
    return plotY + (halfRangeDb - db) * plotH / fullRangeDb;
}

float PlotLayout::dbOfY (float y) const
{
    if (plotH <= 0.0f)
        return 0.0f;
    return halfRangeDb - (y - plotY) * fullRangeDb / plotH;
}

void fillCurveFrequencies (float* freqs, int n)
{
    for (int i = 0; i < n; ++i)
        freqs[i] = kMinHz * std::pow (1000.0f, n > 1 ? (float) i / (float) (n - 1) : 0.0f);
}

float stepPosition (float v, const float* table)
{
    // Written as a negation so that NaN also ends here, as position 0, instead of reaching the
    // logarithm.
    if (! (v > table[0]))
        return 0.0f;
    if (v >= table[kSteps - 1])
        return 1.0f;
    int i = 0;
    // Stops at the second-last step at the latest, so table[i + 1] stays inside the table.
    while (i < kSteps - 2 && table[i + 1] < v)
        ++i;
    // A v halfway in log terms between steps 2 and 3 gives (2 + 0.5) / 6, about 0.417.
    return ((float) i + std::log (v / table[i]) / std::log (table[i + 1] / table[i])) / (float) (kSteps - 1);
}

float freqAtStepPosition (float p, const float* table)
{
    const float l = (float) (kSteps - 1) * juce::jlimit (0.0f, 1.0f, p);
    // At p = 1, l is 6 but m is held at 5, and the exponent 1 then yields the last step without
    // reading past it.
    const int m = juce::jlimit (0, kSteps - 2, (int) std::floor (l));
    return table[m] * std::pow (table[m + 1] / table[m], l - (float) m);
}

bool bandIsRemapped (int band, int style)
{
    return (band == lmf && style == 1) || (band == hmf && style == 2);
}

const float* bandParamTable (int band)
{
    switch (band)
    {
        case lf:
            return CookbookEQ::LF_HZ;
        case lmf:
            return CookbookEQ::LMF_HZ;
        case hmf:
            return CookbookEQ::HMF_HZ;
        case hf:
            return CookbookEQ::HF_HZ;
        default:
            return nullptr;
    }
}

float shownFreqForParam (int band, float paramHz, int style)
{
    if (! bandIsRemapped (band, style))
        return paramHz;
    return freqAtStepPosition (stepPosition (paramHz, bandParamTable (band)), CookbookEQ::LMF_HZ_A);
}

int nearestStepIndexLn (float hz, const float* table)
{
    // The floor keeps the logarithm finite for zero or negative input.
    const float l = std::log (juce::jmax (hz, 1.0e-6f));
    int best = 0;
    for (int k = 1; k < kSteps; ++k)
        if (std::abs (l - std::log (table[k])) < std::abs (l - std::log (table[best])))
            best = k;
    return best;
}

float paramFreqForShown (int band, float shownHz, int style, bool stepped)
{
    const float* own = bandParamTable (band);
    if (own == nullptr)
        return shownHz;

    if (bandIsRemapped (band, style))
    {
        // The index is sought on the scale the user sees and used on the band's own table, since
        // both share step numbers.
        if (stepped)
            return own[nearestStepIndexLn (shownHz, CookbookEQ::LMF_HZ_A)];
        return freqAtStepPosition (stepPosition (shownHz, CookbookEQ::LMF_HZ_A), own);
    }
    return stepped ? own[nearestStepIndexLn (shownHz, own)] : shownHz;
}

float nearestGainDetent (float db)
{
    int best = 0;
    for (int k = 1; k < kNumEqGainDetents; ++k)
        if (std::abs (db - kEqGainDetents[k]) < std::abs (db - kEqGainDetents[best]))
            best = k;
    return kEqGainDetents[best];
}

juce::String popupFreqText (float hz)
{
    // Decided on the rounded value, so 999.7 Hz reads 1.000 kHz rather than "1000 Hz".
    const double rounded = std::round ((double) hz);
    if (rounded >= 1000.0)
        return juce::String (hz / 1000.0f, 3) + " kHz";
    return juce::String ((juce::int64) rounded) + " Hz";
}

juce::String popupQText (float q)
{
    return juce::String (q, 2);
}

juce::String popupGainText (float db)
{
    const float shown = std::abs (db) < 0.005f ? 0.0f : db; // no "-0.00"
    return (shown >= 0.0f ? "+" : "") + juce::String (shown, 2) + " dB";
}

juce::String gridDbLabel (float db)
{
    if (db == 0.0f)
        return "0dB";
    const float a = std::abs (db);
    const bool whole = std::abs (a - std::trunc (a)) < 0.001f;
    return juce::String (db > 0.0f ? "+" : "-") + (whole ? juce::String ((int) std::trunc (a)) : juce::String (a, 1))
        + "dB";
}

juce::String gridFreqLabel (int hz)
{
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}

juce::String editorStartText (double value)
{
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
    {
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    return text == "-0" ? juce::String ("0") : text;
}

std::optional<double> typedFrequency (const juce::String& text, double lo, double hi)
{
    auto value = parseTypedNumber (text);
    if (! value.has_value())
        return std::nullopt;

    double v = *value;
    // Text with a "k" is left out, or "0.5k" could be scaled by a thousand twice.
    if (! text.containsIgnoreCase ("k") && v < lo && typedNumberInRange (v * 1000.0, lo, hi))
        v *= 1000.0;
    if (! typedNumberInRange (v, lo, hi))
        return std::nullopt;
    return juce::jlimit (lo, hi, v);
}

} // namespace korvid::curvemap
