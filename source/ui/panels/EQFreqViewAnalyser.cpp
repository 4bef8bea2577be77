// The spectra before and after the equaliser, drawn behind the curve, and the "FFT" label
// that picks the analysed channel.

#include "ui/panels/EQFreqView.h"

#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/SecondaryClick.h"
#include "ui/toolkit/UiFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvid
{

void EQFreqView::clearSpectra()
{
    preSpectrumDb.fill (kSpectrumFloorDb);
    postSpectrumDb.fill (kSpectrumFloorDb);
    preFreshness.restart();
    postFreshness.restart();
}

void EQFreqView::setFFTEnabled (bool on)
{
    fftEnabled = on;
    if (! on)
    {
        clearSpectra();
        repaint();
        return;
    }
    binWidthHz = (float) processor.sampleRateForEditor.load (std::memory_order_relaxed) / (float) (1 << fftOrder);
    // The rings were not fed while the analyser was off: what they hold is old.
    preFreshness.restart();
    postFreshness.restart();
}

void EQFreqView::setFftOrder (int order)
{
    order = juce::jlimit (11, 13, order);
    if (order == fftOrder)
        return;
    fftOrder = order;
    binWidthHz = (float) processor.sampleRateForEditor.load (std::memory_order_relaxed) / (float) (1 << fftOrder);
    clearSpectra();
    repaint();
}

void EQFreqView::setOctCorrSlope (float dBPerOctave)
{
    octCorrSlope = dBPerOctave;
    repaint();
}

void EQFreqView::setFftViewCycle (int view)
{
    if (view < 0 || view > 2)
        view = 0;
    if (view == fftViewCycle)
        return;
    fftViewCycle = view;
    refreshFftChannelView();
}

void EQFreqView::setFftChannelContext (bool mono, bool ms, bool linked, int editedChannel)
{
    if (channelContextSeen && (ms != msMode || linked != stereoLinked) && fftViewCycle != 0)
    {
        fftViewCycle = 0;
        if (onFftViewCycleChanged)
            onFftViewCycleChanged (0, false);
    }

    channelContextSeen = true;
    monoInput = mono;
    msMode = ms;
    stereoLinked = linked;
    editingSecondChannel = editedChannel > 0 ? 1 : 0;

    const juce::String label (spectrum::editChannelLabel (mono, ms, linked, editedChannel));
    if (label != eqChannelLabel)
    {
        eqChannelLabel = label;
        repaint();
    }
    refreshFftChannelView();
}

void EQFreqView::refreshFftChannelView()
{
    const auto view = spectrum::channelView (monoInput, msMode, stereoLinked, fftViewCycle, editingSecondChannel != 0);
    if (processor.fftFeedChannel.exchange (view.feed, std::memory_order_relaxed) != view.feed)
    {
        // The rings hold the previous channel until a frame of the new one has arrived.
        preFreshness.restart();
        postFreshness.restart();
    }

    const juce::String name (view.label);
    if (name != fftChannelName)
    {
        fftChannelName = name;
        clearSpectra();
        repaint();
    }
}

void EQFreqView::updateFFT()
{
    if (! fftEnabled)
        return;

    const int n = 1 << fftOrder;
    double rate = processor.sampleRateForEditor.load (std::memory_order_relaxed);
    if (! (rate > 0.0))
        rate = 48000.0;
    if (rate != analysedRate)
    {
        // Samples at the old rate would show at the wrong frequencies.
        analysedRate = rate;
        clearSpectra();
    }
    binWidthHz = (float) rate / (float) n;

    constexpr int ringSize = ThalrenEQProcessor::kFftRingSize;
    preFreshness.update (processor.preEqRingWrite.load (std::memory_order_acquire), ringSize);
    postFreshness.update (processor.postEqRingWrite.load (std::memory_order_acquire), ringSize);

    auto& fft = ffts[fftOrder == 11 ? 0 : (fftOrder == 13 ? 2 : 1)];
    if (preFreshness.hasFrame (n))
    {
        processor.getFFTRingSamples (ringCopy.data(), n);
        runFFT (fft, fftWork.data(), preSpectrumDb.data(), ringCopy.data(), n);
    }
    if (postFreshness.hasFrame (n))
    {
        processor.getFFTPostEQRingSamples (ringCopy.data(), n);
        runFFT (fft, fftWork.data(), postSpectrumDb.data(), ringCopy.data(), n);
    }
    repaintChangedSpectrumStrips();
}

void EQFreqView::repaintChangedSpectrumStrips()
{
    const size_t bins = (size_t) (1 << fftOrder) / 2 + 1;
    const bool changed = std::memcmp (shownPreDb.data(), preSpectrumDb.data(), bins * sizeof (float)) != 0
        || std::memcmp (shownPostDb.data(), postSpectrumDb.data(), bins * sizeof (float)) != 0;
    std::copy_n (preSpectrumDb.begin(), bins, shownPreDb.begin());
    std::copy_n (postSpectrumDb.begin(), bins, shownPostDb.begin());

    // Where the outlines lie in each strip of the plot, now and as last drawn. A pixel above
    // both outlines' highest points or below their lowest ones is the same before and after
    // (above: the background; below: the same fills), so a strip repaints only the band
    // between (the "FFT" label and the curve within it are drawn again).
    constexpr float stripWidth = 40.0f;
    const auto l = makeLayout();
    const auto strips = (size_t) juce::jmax (1, (int) std::ceil (l.plotW / stripWidth));
    nextStripTops.assign (strips, std::numeric_limits<float>::max());
    nextStripBottoms.assign (strips, std::numeric_limits<float>::lowest());
    const int n = 1 << fftOrder;
    if (spectrum::buildSpectrumPaths (preSpectrumDb.data(), n, binWidthHz, octCorrSlope, l, spectrumFill,
                                      spectrumStroke))
        spectrum::stripExtents (spectrumStroke, l.plotX, stripWidth, nextStripTops, nextStripBottoms);
    if (spectrum::buildSpectrumPaths (postSpectrumDb.data(), n, binWidthHz, octCorrSlope, l, spectrumFill, postStroke))
        spectrum::stripExtents (postStroke, l.plotX, stripWidth, nextStripTops, nextStripBottoms);

    const auto key = juce::String (getWidth()) + "x" + juce::String (getHeight()) + "/" + juce::String (dbScale) + "/"
        + juce::String (fftOrder) + "/" + juce::String (octCorrSlope) + "/" + juce::String (binWidthHz);
    if (key != stripKey || shownStripTops.size() != strips)
    {
        stripKey = key;
        repaint (l.plotArea().getSmallestIntegerContainer().expanded (2));
    }
    else if (changed)
    {
        // The outline's thickness and its anti-aliasing reach a little past its points, also
        // into the neighbouring strips: each strip takes in the band of its neighbours, so the
        // strips stay side by side without overlapping.
        const float margin = std::ceil (l.s) + 2.0f;
        auto topAt = [&] (size_t i) { return juce::jmin (shownStripTops[i], nextStripTops[i]); };
        auto bottomAt = [&] (size_t i) { return juce::jmax (shownStripBottoms[i], nextStripBottoms[i]); };
        for (size_t i = 0; i < strips; ++i)
        {
            float top = topAt (i), bottom = bottomAt (i);
            for (size_t j : { i - 1, i + 1 })
                if (j < strips)
                {
                    top = juce::jmin (top, topAt (j));
                    bottom = juce::jmax (bottom, bottomAt (j));
                }
            if (top > bottom)
                continue; // no outline there or beside it, before or now
            const float x = l.plotX + (float) i * stripWidth;
            const float left = i == 0 ? x - margin : x,
                        right = i + 1 == strips ? x + stripWidth + margin : x + stripWidth;
            repaint (juce::Rectangle<float>::leftTopRightBottom (std::floor (left), std::floor (top - margin),
                                                                 std::floor (right), std::ceil (bottom + margin))
                         .toNearestInt());
        }
    }
    std::swap (shownStripBottoms, nextStripBottoms);
    std::swap (shownStripTops, nextStripTops);
}

void EQFreqView::visibilityChanged()
{
    // Hidden, the rings were not fed: start over from a whole fresh frame when shown again.
    preFreshness.restart();
    postFreshness.restart();
}

bool EQFreqView::handleFftLabelClick (const juce::MouseEvent& e)
{
    if (monoInput || ! fftEnabled || ! fftLabelBounds.contains (e.position))
        return false;

    fftViewCycle = spectrum::nextViewCycle (fftViewCycle, stereoLinked, isSecondaryClick (e.mods));
    dragging = false;
    dragTarget = DragTarget::none;
    refreshFftChannelView();
    if (onFftViewCycleChanged)
        onFftViewCycleChanged (fftViewCycle, true);
    return true;
}

void EQFreqView::paintAnalyser (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    // Composed in the window's own pixels (k of them per point), inside the area being painted.
    const float k = updateBackgroundCache (g, l);
    if (analyserLayer.getBounds() != backgroundCache.getBounds())
        analyserLayer = juce::Image (juce::Image::RGB, backgroundCache.getWidth(), backgroundCache.getHeight(), false);
    auto pixels = l;
    pixels.plotX *= k;
    pixels.plotY *= k;
    pixels.plotW *= k;
    pixels.plotH *= k;
    const int n = 1 << fftOrder;
    const bool pre = spectrum::buildSpectrumPaths (preSpectrumDb.data(), n, binWidthHz, octCorrSlope, pixels,
                                                   spectrumFill, spectrumStroke);
    const bool post = spectrum::buildSpectrumPaths (postSpectrumDb.data(), n, binWidthHz, octCorrSlope, pixels,
                                                    spectrumFill, postStroke);

    // Only the tiles the painted region touches are composed and drawn: a frame repaints just
    // the strips the spectra reach, and drawing the whole layer into such a region would cost
    // more than composing it.
    layerTiles.clear();
    const auto clip = g.getClipBounds().getIntersection (getLocalBounds());
    if (k == 1.0f)
    {
        constexpr int tileW = 64, tileH = 32;
        for (int y = clip.getY() - clip.getY() % tileH; y < clip.getBottom(); y += tileH)
            for (int x = clip.getX() - clip.getX() % tileW; x < clip.getRight(); x += tileW)
                if (const auto tile = juce::Rectangle<int> (x, y, tileW, tileH).getIntersection (clip);
                    ! tile.isEmpty() && g.clipRegionIntersects (tile))
                    layerTiles.addWithoutMerging (tile);
    }
    else // a window of more pixels than points: resampled, so composed with a border
        layerTiles.add ((clip.toFloat() * k).getSmallestIntegerContainer().expanded ((int) std::ceil (k) + 1));
    spectrum::composeLayer (analyserLayer, backgroundCache, layerTiles, pixels.plotY + pixels.plotH,
                            { pre ? &spectrumStroke : nullptr, colours::preSpectrumFill, colours::preSpectrumLine },
                            { post ? &postStroke : nullptr, colours::postSpectrumFill, colours::postSpectrumLine },
                            l.s * k, layerScratch);
    if (k == 1.0f)
        for (const auto& tile : layerTiles)
            g.drawImage (analyserLayer, tile.getX(), tile.getY(), tile.getWidth(), tile.getHeight(), tile.getX(),
                         tile.getY(), tile.getWidth(), tile.getHeight());
    else
        g.drawImageTransformed (analyserLayer, juce::AffineTransform::scale (1.0f / k));

    const auto font = playFontFor (*this, l.fontH);
    const auto text = "FFT: " + fftChannelName;
    const float boxW = std::ceil (fontcompat::textWidth (font, text)) + 12.0f * l.s;
    const float boxH = l.fontH + 5.0f * l.s;
    fftLabelBounds = { l.plotX + l.plotW - 5.0f * l.s - boxW, l.plotY + l.plotH - 5.0f * l.s - boxH, boxW, boxH };

    g.setColour (fftLabelHover ? colours::fftLabelHover : colours::fftLabel);
    g.drawRoundedRectangle (fftLabelBounds, 4.0f * l.s, 1.0f);
    g.setFont (font);
    g.drawText (text, fftLabelBounds.toNearestInt(), juce::Justification::centred, true);
}

} // namespace korvid
