#include "ui/panels/EQFreqViewSpectrum.h"

#include <cmath>
#include <vector>
#include <limits>

namespace korvid
{

namespace
{
// Symmetric Hann windows of the three sizes, made once (message thread).
const float* hannWindow (int n)
{
    struct Windows
    {
        std::vector<float> w[3];
        Windows()
        {
            for (int k = 0; k < 3; ++k)
            {
                const int size = 2048 << k;
                const float step = juce::MathConstants<float>::twoPi / (float) (size - 1);
                w[k].resize ((size_t) size);
                for (int i = 0; i < size; ++i)
                    w[k][(size_t) i] = 0.5f - 0.5f * std::cos (step * (float) i);
            }
        }
    };
    static const Windows windows;
    for (int k = 0; k < 3; ++k)
        if (n == (2048 << k))
            return windows.w[k].data();
    return nullptr;
}
} // namespace

void runFFT (juce::dsp::FFT& fft, float* work, float* spectrumDb, const float* input, int n)
{
    if (n < 2)
        return;

    const float* window = hannWindow (n);
    const float step = juce::MathConstants<float>::twoPi / (float) (n - 1);
    for (int i = 0; i < n; ++i)
    {
        const float x = std::isfinite (input[i]) ? input[i] : 0.0f;
        work[i] = x * (window != nullptr ? window[i] : 0.5f - 0.5f * std::cos (step * (float) i));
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

    // Above a few hundred hertz many bins share one pixel column: drawing each of them costs
    // milliseconds per frame and shows nothing more than the highest of them, so a column
    // keeps its highest bin (the first and last bins stay where they are).
    int column = std::numeric_limits<int>::min();
    float pendingX = 0.0f, pendingY = 0.0f;
    bool pending = false;

    auto emit = [&] (float x, float y) {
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
    };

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

        const int c = (int) std::floor (x);
        if (pending && c == column)
        {
            if (y < pendingY)
                pendingY = y;
            pendingX = x;
            continue;
        }
        if (pending)
            emit (pendingX, pendingY);
        if (! any)
        {
            emit (x, y); // the first bin exactly where it is
            pending = false;
            column = c;
            continue;
        }
        column = c;
        pendingX = x;
        pendingY = y;
        pending = true;
    }
    if (pending)
        emit (pendingX, pendingY);

    if (any)
    {
        fill.lineTo (lastX, bottom);
        fill.closeSubPath();
    }
    return any;
}

void columnTops (const juce::Path& stroke, float bottom, int firstColumn, std::vector<float>& tops)
{
    std::fill (tops.begin(), tops.end(), bottom);
    juce::Path::Iterator it (stroke);
    bool havePrevious = false;
    float px = 0.0f, py = 0.0f;
    const int count = (int) tops.size();

    while (it.next())
    {
        const float x = it.x1, y = it.y1;
        if (havePrevious && x > px)
        {
            // Columns whose centres lie between the previous point and this one.
            const int from = juce::jmax (0, (int) std::ceil (px - 0.5f) - firstColumn);
            const int to = juce::jmin (count - 1, (int) std::floor (x - 0.5f) - firstColumn);
            for (int c = from; c <= to; ++c)
            {
                const float centre = (float) (c + firstColumn) + 0.5f;
                tops[(size_t) c] = py + (y - py) * juce::jlimit (0.0f, 1.0f, (centre - px) / (x - px));
            }
        }
        havePrevious = true;
        px = x;
        py = y;
    }
}

void fillUnderBoth (juce::Graphics& g, const std::vector<float>& firstTops, const std::vector<float>& secondTops,
                    int firstColumn, float bottom, juce::Colour first, juce::Colour second,
                    juce::RectangleList<int>& scratch)
{
    // first, then second over it: coverage 1 − (1 − a1)(1 − a2), premultiplied colour
    // c1 a1 (1 − a2) + c2 a2.
    const float a1 = first.getFloatAlpha(), a2 = second.getFloatAlpha();
    const float a = 1.0f - (1.0f - a1) * (1.0f - a2);
    auto mix = [&] (float c1, float c2) { return a > 0.0f ? (c1 * a1 * (1.0f - a2) + c2 * a2) / a : 0.0f; };
    const auto both = juce::Colour::fromFloatRGBA (mix (first.getFloatRed(), second.getFloatRed()),
                                                   mix (first.getFloatGreen(), second.getFloatGreen()),
                                                   mix (first.getFloatBlue(), second.getFloatBlue()), a);
    const int floor = (int) std::ceil (bottom);
    const int count = (int) juce::jmin (firstTops.size(), secondTops.size());

    auto fillPass = [&] (juce::Colour colour, auto&& span) {
        scratch.clear();
        for (int c = 0; c < count; ++c)
        {
            const auto [top, end] = span (juce::roundToInt (firstTops[(size_t) c]),
                                          juce::roundToInt (secondTops[(size_t) c]));
            if (end > top)
                scratch.addWithoutMerging ({ c + firstColumn, top, 1, end - top });
        }
        g.setColour (colour);
        g.fillRectList (scratch);
    };
    // Under both outlines, then where only one of them reaches.
    fillPass (both, [floor] (int t1, int t2) { return std::pair { juce::jmax (t1, t2), floor }; });
    fillPass (first, [] (int t1, int t2) { return std::pair { t1, t2 }; });
    fillPass (second, [] (int t1, int t2) { return std::pair { t2, t1 }; });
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
