/*
 * Turns blocks of samples into a smoothed dB spectrum and the spectrum into pixels. runFFT folds a
 * new frame into a level array owned by the caller, and buildSpectrumPaths turns that array into
 * an outline running left to right. Drawing then has two routes: columnTops feeding fillUnderBoth
 * through a Graphics, or composeLayer, which writes an RGB image directly with the help of
 * columnTops, columnExtents and blendSpans. Apart from the window table the free functions keep no
 * state between calls, so results and scratch space sit in the caller's buffers.
 */
#include "ui/panels/EQFreqViewSpectrum.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace korvid
{

namespace
{
// Symmetric Hann windows of the three sizes, made once (message thread).
const float* hannWindow (int n)
{
    // The first call builds all three tables and later calls just look them up, so frames of 2048,
    // 4096 or 8192 samples need no cosines. Static storage keeps the returned pointer valid until
    // the program exits.
    struct Windows
    {
        std::vector<float> w[3];
        Windows()
        {
            for (int k = 0; k < 3; ++k)
            {
                const int size = 2048 << k;
                // Dividing by size - 1 brings both the first and the last sample to zero. The
                // fallback in runFFT uses the same divisor, so a size without a table gets the
                // same window shape.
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
    // With n = 1 the divisor n - 1 below would be zero.
    if (n < 2)
        return;

    const float* window = hannWindow (n);
    const float step = juce::MathConstants<float>::twoPi / (float) (n - 1);
    for (int i = 0; i < n; ++i)
    {
        const float x = std::isfinite (input[i]) ? input[i] : 0.0f;
        work[i] = x * (window != nullptr ? window[i] : 0.5f - 0.5f * std::cos (step * (float) i));
    }
    // The transform works in place on 2n floats, so the upper half is cleared of what the previous
    // frame left there.
    std::fill (work + n, work + 2 * n, 0.0f);

    fft.performFrequencyOnlyForwardTransform (work, true);

    const float scale = 1.0f / ((float) n / 2.0f);
    for (int k = 0; k <= n / 2; ++k)
    {
        // The lower limit keeps log10 away from zero: 1e-7 is -140 dB, which the clamp below lifts
        // to the -120 dB floor.
        const float m = juce::jmax (1.0e-7f, work[k] * scale);
        float d = 20.0f * std::log10 (m);
        if (! std::isfinite (d) || d < kSpectrumFloorDb)
            d = kSpectrumFloorDb;
        else if (d > 0.0f)
            d = 0.0f;

        // A NaN kept here would survive each later blend, because NaN plus a number is NaN, so
        // such a bin restarts from the floor.
        float old = spectrumDb[k];
        if (! std::isfinite (old))
            old = kSpectrumFloorDb;
        // With a steady new level of -20 dB, a bin at -120 moves to -100, then -84, then -71.2.
        spectrumDb[k] = old + 0.2f * (d - old);
    }
}

namespace spectrum
{

float tiltedLevel (float db, float hz, float slopeDbPerOctave)
{
    // With a slope of 3, 2 kHz is raised by 3 dB and 500 Hz lowered by 3 dB. log2 has no finite
    // value at 0 Hz, so that bin passes through untilted.
    if (hz > 0.0f && slopeDbPerOctave != 0.0f)
        return db + slopeDbPerOctave * std::log2 (hz / 1000.0f);
    return db;
}

ChannelView channelView (bool mono, bool ms, bool linked, int viewCycle, bool editingSecond)
{
    if (mono)
        return { "Mono", feedFirst };
    // When linked, the view alone picks the feed: 0 is the average, 1 the first channel, 2 the
    // second. When unlinked, view 1 is the average and other values follow the channel being
    // edited.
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
    // Adding 2 modulo 3 is one step back without going negative: 0, 2, 1, 0. Unlinked there are
    // two views, so the direction does not matter, and a 2 left over from linked use goes to 1.
    if (linked)
        return (view + (backwards ? 2 : 1)) % 3;
    return view == 1 ? 0 : 1;
}

bool buildSpectrumPaths (const float* spectrumDb, int n, float binWidthHz, float slopeDbPerOctave,
                         const curvemap::PlotLayout& layout, juce::Path& fill, juce::Path& stroke)
{
    fill.clear();
    stroke.clear();
    // The negated comparison also refuses a NaN bin width. Both paths are already cleared here, so
    // a false result leaves them empty.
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
    // The highest point so far in the current pixel column, held back until a bin in another
    // column, or the end of the loop, shows that the column is complete.
    float pendingX = 0.0f, pendingY = 0.0f;
    bool pending = false;

    auto emit = [&] (float x, float y) {
        if (! any)
        {
            // The fill starts on the bottom line and climbs to the first point, while the stroke
            // starts at the point itself, so no vertical edge is stroked.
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
        // The loop relies on x growing with frequency: bins left of the plot are skipped, but the
        // first one past the right edge ends the loop.
        const float x = layout.xOfFreq (f);
        if (x < layout.plotX)
            continue;
        if (x > right)
            break;

        const float v = tiltedLevel (spectrumDb[k], f, slopeDbPerOctave);
        // t runs from 0 at 0 dB to 1 at -90 dB, so a tilted level of -45 lands half way down the
        // plot. The tilt can lift a level above 0 dB, and jmin then holds it at the top.
        const float t = v < -90.0f ? 1.0f : -juce::jmin (v, 0.0f) / 90.0f;
        const float y = layout.plotY + juce::jlimit (0.0f, layout.plotH, t * layout.plotH);

        const int c = (int) std::floor (x);
        if (pending && c == column)
        {
            // Smaller y is higher on screen. x follows the newest bin even when y does not, so
            // held bins at 100.2, 100.5 and 100.9 become one point at x = 100.9 with the smallest
            // y of the three.
            if (y < pendingY)
                pendingY = y;
            pendingX = x;
            continue;
        }
        if (pending)
            emit (pendingX, pendingY);
        // The first bin is emitted at once and leaves pending false, so a second bin in its column
        // starts a held point of its own instead of moving the first.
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
    // No later bin pushes out the last column, so without this the outline would stop short of it.
    if (pending)
        emit (pendingX, pendingY);

    if (any)
    {
        // Drops from the last point to the bottom line; closing then runs along the bottom to
        // where the fill began.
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
        // x1, y1 is the end point of a move or a line, which is all that buildSpectrumPaths puts
        // into a stroke. For a curve it would be a control point.
        const float x = it.x1, y = it.y1;
        if (havePrevious && x > px)
        {
            // Columns whose centres lie between the previous point and this one.
            const int from = juce::jmax (0, (int) std::ceil (px - 0.5f) - firstColumn);
            // A segment from 10.2 to 12.7 gives columns 10 to 12, whose centres 10.5, 11.5 and
            // 12.5 lie inside it. The limits 0 and count - 1 let the outline run past the range on
            // either side.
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

juce::Colour combinedFill (juce::Colour first, juce::Colour second)
{
    // first, then second over it: coverage 1 − (1 − a1)(1 − a2), premultiplied colour
    // c1 a1 (1 − a2) + c2 a2.
    const float a1 = first.getFloatAlpha(), a2 = second.getFloatAlpha();
    const float a = 1.0f - (1.0f - a1) * (1.0f - a2);
    // Two fills of alpha 0.5 give a = 0.75 and weigh the colours one third and two thirds. The
    // division undoes the premultiplication, since fromFloatRGBA takes plain components, and is
    // skipped when both fills are fully transparent.
    auto mix = [&] (float c1, float c2) { return a > 0.0f ? (c1 * a1 * (1.0f - a2) + c2 * a2) / a : 0.0f; };
    return juce::Colour::fromFloatRGBA (mix (first.getFloatRed(), second.getFloatRed()),
                                        mix (first.getFloatGreen(), second.getFloatGreen()),
                                        mix (first.getFloatBlue(), second.getFloatBlue()), a);
}

void fillUnderBoth (juce::Graphics& g, const std::vector<float>& firstTops, const std::vector<float>& secondTops,
                    int firstColumn, float bottom, juce::Colour first, juce::Colour second,
                    juce::RectangleList<int>& scratch)
{
    const auto both = combinedFill (first, second);
    const int floor = (int) std::ceil (bottom);
    const int count = (int) juce::jmin (firstTops.size(), secondTops.size());

    // span turns a column's two rounded tops into a start and an end row; an empty or reversed
    // pair adds nothing. A column adds at most one rectangle per pass, so the list needs no
    // merging.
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
    // With tops 40 and 60 and floor 100, the first pass fills 60 to 100 and this one 40 to 60; the
    // last gets 60 to 40, which is empty. The three areas do not overlap, so their order does not
    // affect the result.
    fillPass (first, [] (int t1, int t2) { return std::pair { t1, t2 }; });
    fillPass (second, [] (int t1, int t2) { return std::pair { t2, t1 }; });
}

namespace
{
// The vertical extent of a polyline over each pixel column [c − reach, c + 1 + reach) from
// firstColumn on (low > high where it does not reach).
void columnExtents (const juce::Path& stroke, int firstColumn, float reach, std::vector<float>& low,
                    std::vector<float>& high)
{
    // These start values lose against a real y in the first jmin or jmax, and they leave low above
    // high in columns that nothing reaches.
    std::fill (low.begin(), low.end(), std::numeric_limits<float>::max());
    std::fill (high.begin(), high.end(), std::numeric_limits<float>::lowest());
    const int count = (int) low.size();
    auto add = [&] (int c, float y0, float y1) {
        if (c < 0 || c >= count)
            return;
        low[(size_t) c] = juce::jmin (low[(size_t) c], y0, y1);
        high[(size_t) c] = juce::jmax (high[(size_t) c], y0, y1);
    };

    juce::Path::Iterator it (stroke);
    bool havePrevious = false;
    float px = 0.0f, py = 0.0f;
    while (it.next())
    {
        const float x = it.x1, y = it.y1;
        if (! havePrevious || ! (x > px))
        {
            // A first point, or a step that does not advance in x, has no usable slope, so its
            // whole y range goes to the columns within reach of x.
            const float y0 = havePrevious ? py : y;
            for (int c = (int) std::floor (x - reach); c <= (int) std::floor (x + reach); ++c)
                add (c - firstColumn, y0, y);
        }
        else
        {
            // A segment from 10.5 to 12.25 touches columns 10 to 12 without reach, and 9 to 13
            // with a reach of 1.
            const int from = juce::jmax ((int) std::floor (px - reach), firstColumn);
            const int to = juce::jmin ((int) std::ceil (x + reach) - 1, firstColumn + count - 1);
            const float slope = (y - py) / (x - px);
            for (int c = from; c <= to; ++c)
            {
                // xa to xb is the part of the segment inside the widened column. A straight line
                // has its extremes at its ends, so two y values are enough.
                const float xa = juce::jmax (px, (float) c - reach), xb = juce::jmin (x, (float) (c + 1) + reach);
                if (xb >= xa)
                    add (c - firstColumn, py + slope * (xa - px), py + slope * (xb - px));
            }
        }
        havePrevious = true;
        px = x;
        py = y;
    }
}

// One outline's extents by reference, so the scratch vectors must outlive it. low and high are
// measured without reach, the wing pair with half the line's thickness as reach.
struct Extents
{
    const std::vector<float>&low, &high, &wingLow, &wingHigh;
};

// Blends an outline onto the layer's rows inside box: the span it covers within a column in
// full colour, the covered fraction at the span's ends, and a quarter of that where the outline's
// thickness only reaches in from the neighbouring columns (as a stroke's anti-aliasing does).
void blendSpans (const juce::Image::BitmapData& data, juce::Rectangle<int> box, int firstColumn, const Extents& e,
                 float halfThickness, juce::Colour colour)
{
    const auto argb = colour.getPixelARGB();
    // The fraction of pixel row y between top and end: a span from 10.3 to 11.5 covers 0.7 of row
    // 10 and 0.5 of row 11.
    auto covered = [] (float top, float end, int y) {
        return juce::jlimit (0.0f, 1.0f, juce::jmin (end, (float) (y + 1)) - juce::jmax (top, (float) y));
    };
    for (int x = box.getX(); x < box.getRight(); ++x)
    {
        const auto c = (size_t) (x - firstColumn);
        if (e.wingLow[c] > e.wingHigh[c])
            continue;
        // At the ends of an outline the thickness can reach a column that the line itself does
        // not. low and high then still hold their start values and must not be used.
        const bool core = e.low[c] <= e.high[c];
        const float top = e.low[c] - halfThickness, end = e.high[c] + halfThickness;
        const float wingTop = e.wingLow[c] - halfThickness, wingEnd = e.wingHigh[c] + halfThickness;
        const int y0 = juce::jmax (box.getY(), (int) std::floor (wingTop));
        const int y1 = juce::jmin (box.getBottom(), (int) std::ceil (wingEnd));
        for (int y = y0; y < y1; ++y)
        {
            const float full = core ? covered (top, end, y) : 0.0f;
            // The larger value counts, not the sum, so a row the line covers in full stays at 1.
            const float amount = juce::jmax (full, 0.25f * covered (wingTop, wingEnd, y));
            const int alpha = (int) (amount * 255.0f + 0.5f);
            if (alpha > 0)
                reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y))->blend (argb, (juce::uint32) alpha);
        }
    }
}
} // namespace

void composeLayer (juce::Image& layer, const juce::Image& background, const juce::RectangleList<int>& boxes,
                   float bottom, const Outline& first, const Outline& second, float thickness, LayerScratch& scratch)
{
    if (layer.getFormat() != juce::Image::RGB || background.getFormat() != juce::Image::RGB)
        return;
    // The boxes are cut to this span below, which keeps the row copies inside both images and the
    // column indices inside the scratch vectors.
    const auto span = boxes.getBounds().getIntersection (layer.getBounds()).getIntersection (background.getBounds());
    if (span.isEmpty())
        return;

    // Per column of the whole span, once: the fill tops as the renderer would round them (a
    // column no outline reaches is unfilled) and the extent of each outline.
    const auto columns = (size_t) span.getWidth();
    for (auto* v : { &scratch.firstTops, &scratch.secondTops })
        v->resize (columns);
    for (auto& v : scratch.extents)
        v.resize (columns);
    const int floor = (int) std::ceil (bottom);
    // Marks columns without an outline. If bottom were 100.4, passing it instead would round to
    // 100 and fill a row there, whereas such a column has to start at the floor, 101, to stay
    // empty.
    const float none = std::numeric_limits<float>::max();
    for (auto [outline, tops] :
         { std::pair { &first, &scratch.firstTops }, std::pair { &second, &scratch.secondTops } })
    {
        if (outline->path == nullptr)
            std::fill (tops->begin(), tops->end(), (float) floor);
        else
        {
            columnTops (*outline->path, none, span.getX(), *tops);
            for (auto& t : *tops)
                t = t >= none ? (float) floor : (float) juce::roundToInt (t);
        }
    }
    // Slots 0 to 3 belong to the first outline and 4 to 7 to the second, each as low, high, low
    // with reach, high with reach. A null path leaves its slots as they were, so the path is
    // checked again before blending.
    auto& x = scratch.extents;
    const float half = 0.5f * thickness;
    if (first.path != nullptr)
    {
        columnExtents (*first.path, span.getX(), 0.0f, x[0], x[1]);
        columnExtents (*first.path, span.getX(), half, x[2], x[3]);
    }
    if (second.path != nullptr)
    {
        columnExtents (*second.path, span.getX(), 0.0f, x[4], x[5]);
        columnExtents (*second.path, span.getX(), half, x[6], x[7]);
    }

    const juce::Image::BitmapData out (layer, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData plain (background, juce::Image::BitmapData::readOnly);
    const auto fill1 = first.fill.getPixelARGB(), fill2 = second.fill.getPixelARGB(),
               fillBoth = combinedFill (first.fill, second.fill).getPixelARGB();
    for (auto box : boxes)
    {
        box = box.getIntersection (span);
        if (box.isEmpty())
            continue;
        const int c0 = box.getX() - span.getX();
        // Becomes the topmost filled row of this box; rows above it need no fill test, just the
        // background.
        int highest = floor;
        for (int c = c0; c < c0 + box.getWidth(); ++c)
            highest = juce::jmin (highest, (int) scratch.firstTops[(size_t) c], (int) scratch.secondTops[(size_t) c]);

        const auto rowBytes = (size_t) box.getWidth() * (size_t) out.pixelStride;
        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            auto* dest = reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (box.getX(), y));
            // The copy has to come first: the layer may still hold an earlier drawing, and the
            // blends mix with whatever is there.
            std::memcpy (dest, plain.getPixelPointer (box.getX(), y), rowBytes);
            if (y < highest || y >= floor)
                continue;
            // The same blends the renderer makes for a solid fill of each colour.
            const float fy = (float) y;
            const float* t1 = scratch.firstTops.data() + c0;
            const float* t2 = scratch.secondTops.data() + c0;
            for (int c = 0; c < box.getWidth(); ++c)
            {
                // Tops are whole numbers here, so the comparison is exact. An unfilled column has
                // its top at floor, which no row reaching this point attains.
                const bool under1 = fy >= t1[c], under2 = fy >= t2[c];
                if (under1 && under2)
                    dest[c].blend (fillBoth);
                else if (under1)
                    dest[c].blend (fill1);
                else if (under2)
                    dest[c].blend (fill2);
            }
        }

        // The outlines over the fills, the first before the second.
        if (first.path != nullptr)
            blendSpans (out, box, span.getX(), { x[0], x[1], x[2], x[3] }, half, first.stroke);
        if (second.path != nullptr)
            blendSpans (out, box, span.getX(), { x[4], x[5], x[6], x[7] }, half, second.stroke);
    }
}

void stripExtents (const juce::Path& stroke, float left, float stripWidth, std::vector<float>& tops,
                   std::vector<float>& bottoms)
{
    const int count = (int) juce::jmin (tops.size(), bottoms.size());
    // floor rather than a plain cast, so a point just left of the start falls in strip -1 and is
    // dropped instead of counting in strip 0.
    auto strip = [&] (float x) { return (int) std::floor ((x - left) / stripWidth); };
    auto add = [&] (int i, float y) {
        if (i >= 0 && i < count)
        {
            tops[(size_t) i] = juce::jmin (tops[(size_t) i], y);
            bottoms[(size_t) i] = juce::jmax (bottoms[(size_t) i], y);
        }
    };
    juce::Path::Iterator it (stroke);
    bool havePrevious = false;
    float px = 0.0f, py = 0.0f;
    while (it.next())
    {
        const float x = it.x1, y = it.y1;
        add (strip (x), y);
        if (havePrevious && x > px)
        {
            // A segment crossing strips reaches each of them at its boundaries.
            const float slope = (y - py) / (x - px);
            // With left 0 and strips 4 wide, a segment from (2, 10) to (10, 18) crosses at x = 4
            // and x = 8. Strip 1 holds no point of the outline, yet gets 12 and 16 from its two
            // boundaries.
            for (int i = strip (px) + 1; i <= strip (x); ++i)
            {
                const float edge = left + (float) i * stripWidth;
                const float yEdge = py + slope * (edge - px);
                add (i - 1, yEdge);
                add (i, yEdge);
            }
        }
        havePrevious = true;
        px = x;
        py = y;
    }
}

void RingFreshness::update (int writeIndex, int ringSize) noexcept
{
    // The first update after a restart just records the position, since there is nothing to
    // measure from.
    if (lastWrite >= 0)
    {
        // The mask handles wrap-around and needs a power-of-two ring size: from 8000 to 100 in a
        // ring of 8192 is 292 samples. Exactly one full lap between two updates would read as 0,
        // so updates must come more often than that.
        const int advanced = (writeIndex - lastWrite) & (ringSize - 1);
        fresh = juce::jmin (ringSize, fresh + advanced);
    }
    lastWrite = writeIndex;
}

} // namespace spectrum
} // namespace korvid
