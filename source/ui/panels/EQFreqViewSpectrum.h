#pragma once

#include "ui/panels/EQFreqViewMapping.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The analyser's processing, free of components: one windowed transform smoothed into a
// spectrum in dB, the display tilt, the channel views and the drawn outline of a spectrum.
namespace korvid
{

inline constexpr float kSpectrumFloorDb = -120.0f;

// Windows the newest n input samples (symmetric Hann), transforms them and moves
// spectrumDb[0..n/2] a fifth of the way towards the new frame's levels in dB (amplitude
// scaled by 2/n, clamped to −120..0). work needs room for 2n floats. Non-finite input
// samples count as silence, so a damaged block never leaves NaN in the spectrum.
void runFFT (juce::dsp::FFT& fft, float* work, float* spectrumDb, const float* input, int n);

namespace spectrum
{

// The shown level of a bin: tilted by slope dB per octave around 1 kHz.
float tiltedLevel (float db, float hz, float slopeDbPerOctave);

// Analyser feed values of the processor: first (L, M or mono), second (R, S), average.
enum Feed : int { feedFirst = 0, feedSecond = 1, feedAverage = 2 };

struct ChannelView
{
    const char* label;
    int feed;
};

// Label and feed of a channel view for the input and link state.
ChannelView channelView (bool mono, bool ms, bool linked, int viewCycle, bool editingSecond);

// The "EDIT" label's channel text.
const char* editChannelLabel (bool mono, bool ms, bool linked, int editedChannel);

// The view a click on the "FFT" label selects.
int nextViewCycle (int view, bool linked, bool backwards);

// Outline of a spectrum over the plot: bins 1..n/2 from 20 Hz to the plot's right edge (and
// at most 22 kHz), 0 dB at the plot's top and −90 dB at its bottom. The paths are cleared
// first (they keep their storage); false when no bin was drawn.
bool buildSpectrumPaths (const float* spectrumDb, int n, float binWidthHz, float slopeDbPerOctave,
                         const curvemap::PlotLayout& layout, juce::Path& fill, juce::Path& stroke);

// The height of a spectrum outline at each pixel column's centre (x from firstColumn on),
// bottom where the outline does not reach. Filling from these tops costs much less than
// filling the closed outline, which counts when it is redrawn 30 times a second.
void columnTops (const juce::Path& stroke, float bottom, int firstColumn, std::vector<float>& tops);

// The areas under two outlines, blended as if the first were filled and then the second:
// each pixel is blended once (the overlap with the two colours combined beforehand).
void fillUnderBoth (juce::Graphics& g, const std::vector<float>& firstTops, const std::vector<float>& secondTops,
                    int firstColumn, float bottom, juce::Colour first, juce::Colour second,
                    juce::RectangleList<int>& scratch);

// The colour of the area under both outlines: the first fill and then the second, in one.
juce::Colour combinedFill (juce::Colour first, juce::Colour second);

struct LayerScratch
{
    std::vector<float> firstTops, secondTops;
    std::vector<float> extents[8]; // per outline: its span in each column, then with its thickness's reach
};

struct Outline
{
    const juce::Path* path; // null: not drawn
    juce::Colour fill, stroke;
};

// The analyser drawn straight into layer's pixels (RGB, in its own pixel coordinates) inside
// the boxes, without the renderer: the background copied, the area under each outline (down to
// bottom) blended with its fill as the renderer blends a solid fill, the area under both with
// the combined fill, then each outline blended on in its stroke colour as per-column spans of
// the given thickness, anti-aliased at their ends and where the thickness reaches into the
// neighbouring columns. Redrawn 30 times a second, this costs a
// fraction of filling and stroking the paths.
void composeLayer (juce::Image& layer, const juce::Image& background, const juce::RectangleList<int>& boxes,
                   float bottom, const Outline& first, const Outline& second, float thickness, LayerScratch& scratch);

// The highest and the lowest point (smallest and largest y) of an outline within each strip of
// stripWidth pixels from left, merged into what tops and bottoms hold (the caller starts them at
// "not reached": a large top, a small bottom).
void stripExtents (const juce::Path& stroke, float left, float stripWidth, std::vector<float>& tops,
                   std::vector<float>& bottoms);

// How many of the newest ring samples were written since the analyser started listening: a
// ring partly filled (just opened, after a rate or channel change) is not analysed until a
// whole frame of fresh samples is there, so stale or zero history never shows.
class RingFreshness
{
public:
    void restart() noexcept
    {
        lastWrite = -1;
        fresh = 0;
    }
    // Takes the ring's current write index (masked to the ring size).
    void update (int writeIndex, int ringSize) noexcept;
    bool hasFrame (int n) const noexcept { return fresh >= n; }
    int freshSamples() const noexcept { return fresh; }

private:
    int lastWrite = -1;
    int fresh = 0;
};

} // namespace spectrum
} // namespace korvid
