// The spectra before and after the equaliser, drawn behind the curve, and the "FFT" label
// that picks the analysed channel.

#include "ui/panels/EQFreqView.h"

#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/SecondaryClick.h"
#include "ui/toolkit/UiFunctions.h"

#include <cmath>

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
    // Only the plot changes with the spectra (the "FFT" label lies inside it).
    repaint (makeLayout().plotArea().getSmallestIntegerContainer().expanded (2));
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
    const int n = 1 << fftOrder;
    const bool pre = spectrum::buildSpectrumPaths (preSpectrumDb.data(), n, binWidthHz, octCorrSlope, l, spectrumFill,
                                                   spectrumStroke);
    const bool post = spectrum::buildSpectrumPaths (postSpectrumDb.data(), n, binWidthHz, octCorrSlope, l, spectrumFill,
                                                    postStroke);
    const int firstColumn = (int) std::floor (l.plotX);
    const size_t columns = (size_t) juce::jmax (0, (int) std::ceil (l.plotX + l.plotW) - firstColumn + 1);
    preTops.resize (columns);
    postTops.resize (columns);
    const float bottom = l.plotY + l.plotH;
    spectrum::columnTops (pre ? spectrumStroke : juce::Path(), bottom, firstColumn, preTops);
    spectrum::columnTops (post ? postStroke : juce::Path(), bottom, firstColumn, postTops);
    spectrum::fillUnderBoth (g, preTops, postTops, firstColumn, bottom, juce::Colour (0x1800aaff),
                             juce::Colour (0x18ff8800), spectrumColumns);
    if (pre)
    {
        g.setColour (juce::Colour (0x6600ccff));
        g.strokePath (spectrumStroke, juce::PathStrokeType (l.s));
    }
    if (post)
    {
        g.setColour (juce::Colour (0x60ff9900));
        g.strokePath (postStroke, juce::PathStrokeType (l.s));
    }

    const auto font = playFontFor (*this, l.fontH);
    const auto text = "FFT: " + fftChannelName;
    const float boxW = std::ceil (fontcompat::textWidth (font, text)) + 12.0f * l.s;
    const float boxH = l.fontH + 5.0f * l.s;
    fftLabelBounds = { l.plotX + l.plotW - 5.0f * l.s - boxW, l.plotY + l.plotH - 5.0f * l.s - boxH, boxW, boxH };

    g.setColour (juce::Colour (fftLabelHover ? 0xccffffff : 0x88ffffff));
    g.drawRoundedRectangle (fftLabelBounds, 4.0f * l.s, 1.0f);
    g.setFont (font);
    g.drawText (text, fftLabelBounds.toNearestInt(), juce::Justification::centred, true);
}

} // namespace korvid
