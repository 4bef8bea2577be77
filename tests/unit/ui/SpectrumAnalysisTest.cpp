#include "ui/panels/EQFreqViewSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvid;

namespace
{
struct Analyser
{
    explicit Analyser (int order)
        : n (1 << order),
          fft (order),
          work ((size_t) (2 * n)),
          spectrum ((size_t) (n / 2 + 1), kSpectrumFloorDb)
    {}

    // Feeds the same frame until the smoothing has settled.
    void settle (const std::vector<float>& frame, int updates = 60)
    {
        for (int i = 0; i < updates; ++i)
            runFFT (fft, work.data(), spectrum.data(), frame.data(), n);
    }

    int peakBin() const { return (int) (std::max_element (spectrum.begin() + 1, spectrum.end()) - spectrum.begin()); }

    int n;
    juce::dsp::FFT fft;
    std::vector<float> work, spectrum;
};

std::vector<float> sine (int n, double amplitude, double hz, double rate)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return x;
}
} // namespace

TEST (SpectrumAnalysis, SinePeaksInItsBinAtItsLevelForEveryOrder)
{
    // A Hann window's coherent gain is 1/2, so an amplitude A reads 20 log10 (A / 2) at a bin
    // centre and up to 1.42 dB less half-way between two bins.
    const double rate = 48000.0;
    for (int order : { 11, 12, 13 })
        for (double binPosition : { 85.0, 85.5, 170.25 })
            for (double amplitude : { 1.0, 0.1 })
            {
                Analyser a (order);
                const double hz = binPosition * rate / a.n;
                a.settle (sine (a.n, amplitude, hz, rate));
                EXPECT_NEAR (a.peakBin(), binPosition, 0.51) << order << " " << binPosition;
                const double expected = 20.0 * std::log10 (amplitude / 2.0);
                const float peak = a.spectrum[(size_t) a.peakBin()];
                EXPECT_LE (peak, expected + 0.05);
                EXPECT_GE (peak, expected - 1.45) << order << " " << binPosition << " " << amplitude;
            }
}

TEST (SpectrumAnalysis, SmoothingMovesAFifthOfTheWayPerFrameAndSilenceSitsOnTheFloor)
{
    Analyser a (11);
    const auto frame = sine (a.n, 1.0, 64.0 * 48000.0 / a.n, 48000.0);
    a.settle (frame, 1);
    // From −120 towards about −6 dB: one fifth of 114 dB.
    EXPECT_NEAR (a.spectrum[64], -120.0f + 0.2f * (20.0f * std::log10 (0.5f) + 120.0f), 0.1f);

    Analyser quiet (11);
    quiet.settle (std::vector<float> ((size_t) quiet.n, 0.0f));
    for (float v : quiet.spectrum)
        EXPECT_FLOAT_EQ (v, kSpectrumFloorDb);
}

TEST (SpectrumAnalysis, DamagedInputNeverLeavesNaN)
{
    Analyser a (12);
    auto frame = sine (a.n, 0.5, 1000.0, 48000.0);
    frame[10] = std::numeric_limits<float>::quiet_NaN();
    frame[20] = std::numeric_limits<float>::infinity();
    a.spectrum[5] = std::numeric_limits<float>::quiet_NaN(); // a damaged history is restarted too
    a.settle (frame, 40);
    for (float v : a.spectrum)
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_GE (v, kSpectrumFloorDb);
        EXPECT_LE (v, 0.0f);
    }
    EXPECT_GT (a.spectrum[(size_t) std::lround (1000.0 * a.n / 48000.0)], -20.0f);
}

TEST (SpectrumAnalysis, TiltIsTheStatedSlopePerOctaveAround1kHz)
{
    using spectrum::tiltedLevel;
    for (float slope : { 0.0f, 3.0f, 4.5f })
    {
        EXPECT_FLOAT_EQ (tiltedLevel (-30.0f, 1000.0f, slope), -30.0f);
        EXPECT_NEAR (tiltedLevel (-30.0f, 2000.0f, slope) - tiltedLevel (-30.0f, 1000.0f, slope), slope, 1e-4f);
        EXPECT_NEAR (tiltedLevel (-30.0f, 125.0f, slope), -30.0f - 3.0f * slope, 1e-4f);
    }
}

TEST (SpectrumAnalysis, TiltMovesTheDrawnPeakByTheSlope)
{
    // The same level at 250 Hz and at 4 kHz is drawn 4 octaves × slope dB apart; the plot's
    // height is 90 dB.
    const auto layout = curvemap::PlotLayout::make (1140, 380, 12); // plotH 352
    const int n = 4096;
    const float binWidth = 48000.0f / (float) n;
    std::vector<float> spectrumDb ((size_t) (n / 2 + 1), -60.0f);
    juce::Path fill, stroke;

    auto yAt = [&] (float hz, float slope) {
        spectrum::buildSpectrumPaths (spectrumDb.data(), n, binWidth, slope, layout, fill, stroke);
        const float x = layout.xOfFreq (hz);
        juce::Path::Iterator it (stroke);
        float best = 1e9f, y = 0.0f;
        while (it.next())
            if (std::abs (it.x1 - x) < best)
            {
                best = std::abs (it.x1 - x);
                y = it.y1;
            }
        return y;
    };
    for (float slope : { 3.0f, 4.5f })
    {
        const float dbPerPixel = 90.0f / layout.plotH;
        const float lowY = yAt (250.0f, slope), highY = yAt (4000.0f, slope);
        EXPECT_NEAR ((lowY - highY) * dbPerPixel, 4.0f * slope, 0.4f) << slope;
        EXPECT_NEAR (yAt (1000.0f, slope), yAt (1000.0f, 0.0f), 0.5f);
    }
}

TEST (SpectrumAnalysis, OutlineSkipsBinsBelow20HzAndStopsAt22kHz)
{
    const auto layout = curvemap::PlotLayout::make (1140, 348, 12);
    std::vector<float> spectrumDb (4097, -50.0f);
    juce::Path fill, stroke;

    auto firstAndLastX = [&] (int n, float binWidth) {
        EXPECT_TRUE (spectrum::buildSpectrumPaths (spectrumDb.data(), n, binWidth, 0.0f, layout, fill, stroke));
        juce::Path::Iterator it (stroke);
        float first = -1.0f, last = -1.0f;
        while (it.next())
        {
            if (first < 0.0f)
                first = it.x1;
            last = it.x1;
        }
        return std::pair { first, last };
    };
    // Order 13 at 48 kHz: bins 1..3 (5.9 .. 17.6 Hz) are skipped, bin 4 (23.4 Hz) is the first.
    EXPECT_NEAR (firstAndLastX (8192, 48000.0f / 8192.0f).first, layout.xOfFreq (4.0f * 48000.0f / 8192.0f), 1e-3f);
    // Order 11 at 48 kHz: bin 1 (23.4 Hz) is drawn first.
    EXPECT_NEAR (firstAndLastX (2048, 48000.0f / 2048.0f).first, layout.xOfFreq (23.4375f), 1e-3f);
    // At 96 kHz the walk ends at the plot's right edge (20 kHz) before 22 kHz.
    EXPECT_LE (firstAndLastX (4096, 96000.0f / 4096.0f).second, layout.plotX + layout.plotW);

    juce::Path emptyFill, emptyStroke;
    EXPECT_FALSE (spectrum::buildSpectrumPaths (spectrumDb.data(), 1, 11.0f, 0.0f, layout, emptyFill, emptyStroke));
}

TEST (SpectrumAnalysis, APartlyFilledRingIsNotAnalysedUntilAFrameIsFresh)
{
    spectrum::RingFreshness fresh;
    const int ring = 16384;
    fresh.update (16000, ring); // first look: nothing known to be fresh yet
    EXPECT_FALSE (fresh.hasFrame (2048));
    fresh.update (16000 + 1000 - ring, ring); // wrapped past the end: 1000 new samples
    EXPECT_EQ (fresh.freshSamples(), 1000);
    fresh.update (1000 + 1048, ring);
    EXPECT_TRUE (fresh.hasFrame (2048));
    EXPECT_FALSE (fresh.hasFrame (4096));
    fresh.restart();
    fresh.update (5000, ring);
    EXPECT_EQ (fresh.freshSamples(), 0);
}

TEST (SpectrumAnalysis, ColumnFillsMatchFillingBothOutlinesInTurn)
{
    // Two outlines over a 200 × 100 plot; the column fill must give the pixels that filling
    // the first closed outline and then the second would give.
    const auto layout = curvemap::PlotLayout::make (1140, 348, 12);
    std::vector<float> a (2049), b (2049);
    for (size_t k = 0; k < a.size(); ++k)
    {
        a[k] = -20.0f - 30.0f * std::sin ((float) k * 0.01f);
        b[k] = -35.0f + 25.0f * std::cos ((float) k * 0.013f);
    }
    juce::Path fillA, strokeA, fillB, strokeB;
    ASSERT_TRUE (spectrum::buildSpectrumPaths (a.data(), 4096, 48000.0f / 4096.0f, 3.0f, layout, fillA, strokeA));
    ASSERT_TRUE (spectrum::buildSpectrumPaths (b.data(), 4096, 48000.0f / 4096.0f, 3.0f, layout, fillB, strokeB));

    const juce::Colour first (0x1800aaff), second (0x18ff8800), background (0xff0a0a0a);
    const int w = 1140, h = 348;
    juce::Image expected (juce::Image::RGB, w, h, true), actual (juce::Image::RGB, w, h, true);
    {
        juce::Graphics g (expected);
        g.fillAll (background);
        g.setColour (first);
        g.fillPath (fillA);
        g.setColour (second);
        g.fillPath (fillB);
    }
    {
        juce::Graphics g (actual);
        g.fillAll (background);
        const int firstColumn = (int) std::floor (layout.plotX);
        const size_t columns = (size_t) ((int) std::ceil (layout.plotX + layout.plotW) - firstColumn + 1);
        std::vector<float> topsA (columns), topsB (columns);
        const float bottom = layout.plotY + layout.plotH;
        spectrum::columnTops (strokeA, bottom, firstColumn, topsA);
        spectrum::columnTops (strokeB, bottom, firstColumn, topsB);
        juce::RectangleList<int> scratch;
        spectrum::fillUnderBoth (g, topsA, topsB, firstColumn, bottom, first, second, scratch);
    }
    // Away from the outlines' own edges (where the path fill is anti-aliased) the pixels agree.
    int compared = 0;
    for (int y = 20; y < h - 30; y += 7)
        for (int x = 60; x < w - 20; x += 5)
        {
            bool nearEdge = false;
            for (int dy = -2; dy <= 2 && ! nearEdge; ++dy)
                nearEdge = expected.getPixelAt (x, y + dy) != expected.getPixelAt (x, y);
            if (nearEdge)
                continue;
            const auto e = expected.getPixelAt (x, y), g = actual.getPixelAt (x, y);
            ASSERT_NEAR (e.getRed(), g.getRed(), 2) << x << "," << y;
            ASSERT_NEAR (e.getGreen(), g.getGreen(), 2) << x << "," << y;
            ASSERT_NEAR (e.getBlue(), g.getBlue(), 2) << x << "," << y;
            ++compared;
        }
    EXPECT_GT (compared, 2000);
}

namespace
{
// Two overlapping outlines over the expanded layout's plot, in its own pixels.
struct TwoOutlines
{
    TwoOutlines()
    {
        std::vector<float> a (2049), b (2049);
        for (size_t k = 0; k < a.size(); ++k)
        {
            a[k] = -20.0f - 30.0f * std::sin ((float) k * 0.01f);
            b[k] = -35.0f + 25.0f * std::cos ((float) k * 0.013f);
        }
        spectrum::buildSpectrumPaths (a.data(), 4096, 48000.0f / 4096.0f, 3.0f, layout, fill, strokeA);
        spectrum::buildSpectrumPaths (b.data(), 4096, 48000.0f / 4096.0f, 3.0f, layout, fill, strokeB);
        background = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics g (background);
        g.fillAll (juce::Colour (0xff0a0a0a));
        g.setColour (juce::Colour (0x44ffffff));
        for (int x = 100; x < w; x += 150)
            g.drawVerticalLine (x, 0.0f, (float) h);
    }

    spectrum::Outline first() const { return { &strokeA, juce::Colour (0x1800aaff), juce::Colour (0x6600ccff) }; }
    spectrum::Outline second() const { return { &strokeB, juce::Colour (0x18ff8800), juce::Colour (0x60ff9900) }; }
    float bottom() const { return layout.plotY + layout.plotH; }

    static constexpr int w = 1140, h = 348;
    curvemap::PlotLayout layout = curvemap::PlotLayout::make (w, h, 12);
    juce::Path fill, strokeA, strokeB;
    juce::Image background;
};

int inkDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
        + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

// The composed layer shows what the renderer draws for the fills and the outlines: the fills
// blend to the same pixels, and each outline lies where the renderer's stroke lies.
TEST (SpectrumAnalysis, ComposedLayerMatchesTheRenderersFillsAndStrokes)
{
    const TwoOutlines o;
    const int w = o.w, h = o.h;
    juce::Image fillsOnly = o.background.createCopy(), expected = o.background.createCopy();
    for (auto* image : { &fillsOnly, &expected })
    {
        juce::Graphics g (*image);
        const int firstColumn = (int) std::floor (o.layout.plotX);
        const size_t columns = (size_t) ((int) std::ceil (o.layout.plotX + o.layout.plotW) - firstColumn + 1);
        std::vector<float> topsA (columns), topsB (columns);
        spectrum::columnTops (o.strokeA, o.bottom(), firstColumn, topsA);
        spectrum::columnTops (o.strokeB, o.bottom(), firstColumn, topsB);
        juce::RectangleList<int> scratch;
        spectrum::fillUnderBoth (g, topsA, topsB, firstColumn, o.bottom(), o.first().fill, o.second().fill, scratch);
        if (image == &expected)
        {
            g.setColour (o.first().stroke);
            g.strokePath (o.strokeA, juce::PathStrokeType (1.0f));
            g.setColour (o.second().stroke);
            g.strokePath (o.strokeB, juce::PathStrokeType (1.0f));
        }
    }
    juce::Image actual (juce::Image::RGB, w, h, true);
    spectrum::LayerScratch scratch;
    spectrum::composeLayer (actual, o.background, juce::RectangleList<int> (actual.getBounds()), o.bottom(), o.first(),
                            o.second(), 1.0f, scratch);

    // Per column, the outlines' ink (the difference from the fills alone) spans the rows the
    // renderer's stroke spans, within three pixels (the renderer mitres sharp peaks a little
    // further and spreads steep segments over two columns), and no ink lies away from it.
    int columnsCompared = 0;
    for (int x = (int) o.layout.plotX + 2; x < (int) (o.layout.plotX + o.layout.plotW) - 2; x += 3)
    {
        int firstE = h, lastE = -1, firstA = h, lastA = -1;
        for (int y = 0; y < h; ++y)
        {
            const auto base = fillsOnly.getPixelAt (x, y);
            const int e = inkDistance (expected.getPixelAt (x, y), base),
                      a = inkDistance (actual.getPixelAt (x, y), base);
            if (e > 12)
            {
                firstE = std::min (firstE, y);
                lastE = y;
            }
            if (a > 12)
            {
                firstA = std::min (firstA, y);
                lastA = y;
            }
        }
        if (lastE < 0)
        {
            EXPECT_LT (lastA, 0) << x;
            continue;
        }
        ASSERT_GE (lastA, 0) << x;
        ASSERT_NEAR (firstA, firstE, 3) << x;
        ASSERT_NEAR (lastA, lastE, 3) << x;
        ++columnsCompared;
    }
    EXPECT_GT (columnsCompared, 300);

    for (int y = 0; y < h; y += 5)
        for (int x = 0; x < w; x += 5)
        {
            const auto e = fillsOnly.getPixelAt (x, y);
            bool nearInk = false;
            for (int d = -3; d <= 3 && ! nearInk; ++d)
                nearInk = y + d >= 0 && y + d < h
                    && inkDistance (expected.getPixelAt (x, y + d), fillsOnly.getPixelAt (x, y + d)) > 0;
            if (! nearInk)
                ASSERT_LE (inkDistance (actual.getPixelAt (x, y), e), 1) << x << "," << y;
        }
}

// Composing parts of the layer (what a partial repaint asks) gives exactly the pixels of the
// whole layer there and leaves the rest alone.
TEST (SpectrumAnalysis, ComposingAPartTouchesOnlyThatPart)
{
    const TwoOutlines o;
    spectrum::LayerScratch scratch;
    juce::Image whole (juce::Image::RGB, o.w, o.h, true), part (juce::Image::RGB, o.w, o.h, true);
    spectrum::composeLayer (whole, o.background, juce::RectangleList<int> (whole.getBounds()), o.bottom(), o.first(),
                            o.second(), 1.0f, scratch);
    part.clear (part.getBounds(), juce::Colours::magenta);
    juce::RectangleList<int> boxes;
    boxes.addWithoutMerging ({ 333, 40, 97, 250 });
    boxes.addWithoutMerging ({ 800, 200, 64, 32 });
    spectrum::composeLayer (part, o.background, boxes, o.bottom(), o.first(), o.second(), 1.0f, scratch);
    for (int y = 0; y < o.h; ++y)
        for (int x = 0; x < o.w; ++x)
            ASSERT_EQ (part.getPixelAt (x, y),
                       boxes.containsPoint (x, y) ? whole.getPixelAt (x, y) : juce::Colours::magenta)
                << x << "," << y;
}

// The strip extents are the highest and lowest points of the polyline within each strip, also
// where one segment spans several strips.
TEST (SpectrumAnalysis, StripExtentsFollowThePolyline)
{
    juce::Path line;
    line.startNewSubPath (10.0f, 80.0f);
    line.lineTo (130.0f, 20.0f); // across three strips of 40 from x = 0
    line.lineTo (135.0f, 90.0f);
    line.lineTo (200.0f, 60.0f);
    std::vector<float> tops (7, 1000.0f), bottoms (7, -1000.0f);
    spectrum::stripExtents (line, 0.0f, 40.0f, tops, bottoms);
    const float at40 = 80.0f - 60.0f * 30.0f / 120.0f, at80 = 80.0f - 60.0f * 70.0f / 120.0f,
                at120 = 80.0f - 60.0f * 110.0f / 120.0f, at160 = 90.0f - 30.0f * 25.0f / 65.0f;
    const float expectedTops[7] { at40, at80, at120, 20.0f, 60.0f, 60.0f, 1000.0f };
    const float expectedBottoms[7] { 80.0f, at40, at80, 90.0f, at160, 60.0f, -1000.0f };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_FLOAT_EQ (tops[i], expectedTops[i]) << i;
        EXPECT_FLOAT_EQ (bottoms[i], expectedBottoms[i]) << i;
    }
}
