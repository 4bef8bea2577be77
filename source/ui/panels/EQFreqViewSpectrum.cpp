#include "ui/panels/EQFreqViewSpectrum.h"

#include <cmath>

namespace korvid
{

void runFFT (juce::dsp::FFT& fft, float* work, float* spectrumDb, const float* input, int n)
{
    if (n < 2)
        return;

    const float step = juce::MathConstants<float>::twoPi / (float) (n - 1);
    for (int i = 0; i < n; ++i)
    {
        const float x = std::isfinite (input[i]) ? input[i] : 0.0f;
        work[i] = x * (0.5f - 0.5f * std::cos (step * (float) i));
    }
    std::fill (work + n, work + 2 * n, 0.0f);

    fft.performFrequencyOnlyForwardTransform (work, true);

    const float scale = 1.0f / ((float) n / 2.0f);
    for (int k = 0; k <= n / 2; ++k)
    {
        const float m = juce::jmax (1.0e-7f, work[k] * scale);
        float d = 20.0f * std::log10 (m);
        if (! std::isfinite (d) || d < kSpectrumFloorDb)
            d = kSpectrumFloorDb;
        else if (d > 0.0f)
            d = 0.0f;

        float old = spectrumDb[k];
        if (! std::isfinite (old))
            old = kSpectrumFloorDb;
        spectrumDb[k] = old + 0.2f * (d - old);
    }
}

namespace spectrum
{

float tiltedLevel (float db, float hz, float slopeDbPerOctave)
{
    if (hz > 0.0f && slopeDbPerOctave != 0.0f)
        return db + slopeDbPerOctave * std::log2 (hz / 1000.0f);
    return db;
}

ChannelView channelView (bool mono, bool ms, bool linked, int viewCycle, bool editingSecond)
{
    if (mono)
        return { "Mono", feedFirst };
    if (linked)
    {
        if (viewCycle == 1)
            return { ms ? "M" : "L", feedFirst };
        if (viewCycle == 2)
            return { ms ? "S" : "R", feedSecond };
        return { ms ? "M+S" : "L+R", feedAverage };
    }
    if (viewCycle == 1)
        return { ms ? "M+S" : "L+R", feedAverage };
    if (editingSecond)
        return { ms ? "S" : "R", feedSecond };
    return { ms ? "M" : "L", feedFirst };
}

const char* editChannelLabel (bool mono, bool ms, bool linked, int editedChannel)
{
    if (mono)
        return "Mono";
    if (linked)
        return ms ? "M&S" : "L&R";
    if (ms)
        return editedChannel > 0 ? "S" : "M";
    return editedChannel > 0 ? "R" : "L";
}

int nextViewCycle (int view, bool linked, bool backwards)
{
    if (linked)
        return (view + (backwards ? 2 : 1)) % 3;
    return view == 1 ? 0 : 1;
}

bool buildSpectrumPaths (const float* spectrumDb, int n, float binWidthHz, float slopeDbPerOctave,
                         const curvemap::PlotLayout& layout, juce::Path& fill, juce::Path& stroke)
{
    fill.clear();
    stroke.clear();
    if (n < 2 || ! (binWidthHz > 0.0f))
        return false;

    const float bottom = layout.plotY + layout.plotH;
    const float right = layout.plotX + layout.plotW;
    bool any = false;
    float lastX = 0.0f;

    for (int k = 1; k <= n / 2; ++k)
    {
        const float f = (float) k * binWidthHz;
        if (f < curvemap::kMinHz)
            continue;
        if (f > 22000.0f)
            break;
        const float x = layout.xOfFreq (f);
        if (x < layout.plotX)
            continue;
        if (x > right)
            break;

        const float v = tiltedLevel (spectrumDb[k], f, slopeDbPerOctave);
        const float t = v < -90.0f ? 1.0f : -juce::jmin (v, 0.0f) / 90.0f;
        const float y = layout.plotY + juce::jlimit (0.0f, layout.plotH, t * layout.plotH);

        if (! any)
        {
            fill.startNewSubPath (x, bottom);
            fill.lineTo (x, y);
            stroke.startNewSubPath (x, y);
            any = true;
        }
        else
        {
            fill.lineTo (x, y);
            stroke.lineTo (x, y);
        }
        lastX = x;
    }

    if (any)
    {
        fill.lineTo (lastX, bottom);
        fill.closeSubPath();
    }
    return any;
}

void RingFreshness::update (int writeIndex, int ringSize) noexcept
{
    if (lastWrite >= 0)
    {
        const int advanced = (writeIndex - lastWrite) & (ringSize - 1);
        fresh = juce::jmin (ringSize, fresh + advanced);
    }
    lastWrite = writeIndex;
}

} // namespace spectrum
} // namespace korvid
