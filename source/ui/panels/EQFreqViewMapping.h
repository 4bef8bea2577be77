#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The response-curve view's arithmetic, free of components so it can be checked in tables:
// the plot rectangle, frequency and dB to pixels and back, the "Style A" remapping of the mid
// bands, the step snapping of dragged and typed values, and the popup's texts.
namespace korvid::curvemap
{

inline constexpr float kMinHz = 20.0f;
inline constexpr float kMaxHz = 20000.0f;
inline constexpr int kNumCurvePoints = 512;

// Band nodes 1..4 (LF, LMF, HMF, HF); 0 is no band.
enum Band : int { noBand = 0, lf = 1, lmf = 2, hmf = 3, hf = 4 };

struct PlotLayout
{
    float s = 1.0f;
    float plotX = 0.0f, plotY = 0.0f, plotW = 0.0f, plotH = 0.0f;
    float halfRangeDb = 18.0f, fullRangeDb = 36.0f;
    float fontH = 12.0f;

    // Plot for a view of this size and grid step (3, 6 or 12 dB; anything else counts as 12).
    static PlotLayout make (int viewWidth, int viewHeight, int dbScale);

    float xOfFreq (float hz) const;
    float freqOfX (float x) const;
    float yOfDb (float db) const;
    float dbOfY (float y) const;
    juce::Rectangle<float> plotArea() const { return { plotX, plotY, plotW, plotH }; }
};

// 20 Hz · 1000^(i / (n − 1)): the log-spaced frequencies of the curve.
void fillCurveFrequencies (float* freqs, int n);

// Position 0..1 of v on a seven-step table, geometric between steps (0 at or below the
// first step, 1 at or above the last).
float stepPosition (float v, const float* table);
// The frequency at position p on a seven-step table.
float freqAtStepPosition (float p, const float* table);

// Style choice (`Param::styleA`): 0 Style B, 1 Style A (LMF shown on the A scale), 2 Style BA (HMF shown so).
bool bandIsRemapped (int band, int style);
// Table the parameter of a band moves on (LF_HZ, LMF_HZ, HMF_HZ, HF_HZ), null for no band.
const float* bandParamTable (int band);
// The frequency a node shows for a parameter value.
float shownFreqForParam (int band, float paramHz, int style);
// Index of the step nearest hz on a log scale; the lower one on a tie.
int nearestStepIndexLn (float hz, const float* table);
// The parameter value that shows as hz: snapped to the nearest step when stepped, mapped
// back from the A scale for a remapped band.
float paramFreqForShown (int band, float shownHz, int style, bool stepped);

// The nearest gain detent (the lower one on a tie).
float nearestGainDetent (float db);

// Popup texts: "1.500 kHz" / "180 Hz", "0.55", "+2.00 dB".
juce::String popupFreqText (float hz);
juce::String popupQText (float q);
juce::String popupGainText (float db);
// Grid label "+6dB", "-1.5dB", "0dB".
juce::String gridDbLabel (float db);
// Frequency grid label "50", "1k".
juce::String gridFreqLabel (int hz);
// The text an inline value editor opens with: four decimals, trailing zeros and point trimmed.
juce::String editorStartText (double value);

// What a typed frequency means for a band whose shown range is lo..hi: "2k" is 2000, a
// number below lo whose thousandfold lies in the range is read as kHz ("1.5" on a band from
// 800 Hz is 1500). Anything that is not a number in the range is refused.
std::optional<double> typedFrequency (const juce::String& text, double lo, double hi);

} // namespace korvid::curvemap
