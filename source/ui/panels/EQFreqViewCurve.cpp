// The view's frame: construction, the curve rebuild, the grid, the curves, the nodes and the
// "EDIT" label.

#include "ui/panels/EQFreqView.h"

#include "dsp/FltrFilter.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiFunctions.h"

#include <cmath>
#include <cstring>

namespace korvid
{

// Both channels' parameters are listed because an unlinked view draws two curves, and fltr because
// rebuildCurve adds that filter's response. The constructor puts a watch on each entry. The size
// is also written in the header, so a new entry needs both places changed.
const std::array<Param, 31> kEQParams { Param::lfStep,   Param::lfGain,     Param::lfShelf,        Param::lmfFreq,
                                        Param::lmfGain,  Param::hmfFreq,    Param::hmfGain,        Param::hfStep,
                                        Param::hfGain,   Param::hfShelf,    Param::eqOn,           Param::styleA,
                                        Param::fltr,     Param::contQ,      Param::lmfQ,           Param::hmfQ,
                                        Param::lfStepB,  Param::lfGainB,    Param::lfShelfB,       Param::lmfFreqB,
                                        Param::lmfGainB, Param::lmfQB,      Param::hmfFreqB,       Param::hmfGainB,
                                        Param::hmfQB,    Param::hfStepB,    Param::hfGainB,        Param::hfShelfB,
                                        Param::eqOnB,    Param::stereoLink, Param::analogExpansion };

namespace
{
// Painting order: where nodes overlap, the later band lies on top, so hf covers the others.
constexpr EQFreqView::DragTarget kBandOrder[4] { EQFreqView::DragTarget::lf, EQFreqView::DragTarget::lmf,
                                                 EQFreqView::DragTarget::hmf, EQFreqView::DragTarget::hf };
constexpr int kFreqGrid[10] { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
} // namespace

// The position and radius are in the caller's units, and only the ring's thickness uses the scale.
// With r = 9 the disc is 18 wide and the halo 27; the halo goes first so that the disc covers its
// middle.
void drawEQNode (juce::Graphics& g, float x, float y, float r, juce::Colour fill, juce::Colour ring, bool highlighted,
                 float s)
{
    if (highlighted)
    {
        g.setColour (ring.withAlpha (0.28f));
        g.fillEllipse (x - 1.5f * r, y - 1.5f * r, 3.0f * r, 3.0f * r);
    }
    g.setColour (fill);
    g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    g.setColour (ring);
    g.drawEllipse (x - r, y - r, 2.0f * r, 2.0f * r, 1.5f * s);
}

// The frequencies must be filled before rebuildCurve, which evaluates the response at them. The
// rebuild is called directly here, so the first paint already has a curve.
EQFreqView::EQFreqView (ThalrenEQProcessor& p)
    : processor (p)
{
    curvemap::fillCurveFrequencies (curveFreqs, curvemap::kNumCurvePoints);
    // The arrays start out as zeros, which would read as 0 dB rather than as silence.
    preSpectrumDb.fill (kSpectrumFloorDb);
    postSpectrumDb.fill (kSpectrumFloorDb);

    // A watch only requests the update. Requests that arrive before it runs are merged, so a
    // preset load that changes many parameters need not rebuild the curve for each one.
    for (const Param p : kEQParams)
        if (auto* parameter = processor.apvts.getParameter (paramId (p)))
            curveParameterWatches.push_back (
                std::make_unique<ParameterWatch> (*parameter, [this] (float) { triggerAsyncUpdate(); }));

    setMouseCursor (juce::MouseCursor::NormalCursor);
    setOpaque (true); // painted edge to edge: the window behind it need not be drawn
    rebuildCurve();
}

// Stops the timer and the pending rebuild first, then closes an open drag while the parameters can
// still be reached.
EQFreqView::~EQFreqView()
{
    stopTimer();
    cancelPendingUpdate();
    if (dragTarget != DragTarget::none)
        endDrag(); // a host must never see a gesture that does not end
    // The watches call back into this view. Left to the member order they would outlive the
    // members declared after them, so they are released here.
    curveParameterWatches.clear();
}

//==============================================================================
const EqBandParams& EQFreqView::activeBand (int band) const
{
    return kEqBandParams[band][primaryChannel == 1 ? 1 : 0];
}

// Gives null for DragTarget::none, which param() passes on as a null parameter.
const char* EQFreqView::bandFreqId (DragTarget t) const
{
    const int b = muteBandIndex (t);
    return b < 0 ? nullptr : paramId (activeBand (b).freq);
}

const char* EQFreqView::bandGainId (DragTarget t) const
{
    const int b = muteBandIndex (t);
    return b < 0 ? nullptr : paramId (activeBand (b).gain);
}

// A band has a Q here only while contQ is on, and only if it is lmf or hmf; null tells the caller
// there is none.
const char* EQFreqView::bandQId (DragTarget t) const
{
    if (! paramOn (Param::contQ))
        return nullptr;
    if (t == DragTarget::lmf)
        return paramId (activeBand (EqBand::lmf).shape);
    if (t == DragTarget::hmf)
        return paramId (activeBand (EqBand::hmf).shape);
    return nullptr;
}

juce::Colour EQFreqView::bandColour (DragTarget t)
{
    switch (t)
    {
        case DragTarget::lf:
            return colours::bands[0];
        case DragTarget::lmf:
            return colours::bands[1];
        case DragTarget::hmf:
            return colours::bands[2];
        case DragTarget::hf:
            return colours::bands[3];
        case DragTarget::none:
        default:
            return juce::Colours::white;
    }
}

// Turns a target into a zero-based band index: lf (1) gives 0, hf (4) gives 3, and none gives -1.
// The result indexes the band parameter table as well as the mute flags, so callers must test for
// -1 first.
int EQFreqView::muteBandIndex (DragTarget t)
{
    const int k = (int) t;
    return k >= 1 && k <= 4 ? k - 1 : -1;
}

// A single curve uses the first channel's flags, whichever channel is being edited.
int EQFreqView::muteChIdx() const
{
    return ! singleCurve && primaryChannel != 0 ? 1 : 0;
}

// Mutes are processor flags, not parameters, so the watches on kEQParams do not notice when one
// changes.
bool EQFreqView::isBandMuted (DragTarget t) const
{
    const int b = muteBandIndex (t);
    return b >= 0 && processor.muteFlags[(size_t) MuteFlag::eqGain (b, muteChIdx())].load();
}

juce::RangedAudioParameter* EQFreqView::param (const char* id) const
{
    return id == nullptr ? nullptr : processor.apvts.getParameter (id);
}

// Rounded, not truncated, so that a choice stored as 1.9999 still reads as 2.
int EQFreqView::styleChoice() const
{
    return (int) std::lround (uiParamValue (processor.apvts, Param::styleA));
}

bool EQFreqView::paramOn (Param p) const
{
    return uiParamOn (processor.apvts, p);
}

curvemap::PlotLayout EQFreqView::makeLayout() const
{
    return curvemap::PlotLayout::make (getWidth(), getHeight(), dbScale);
}

// While a band is dragged its node follows the drag's own value instead of the parameter's. NaN
// means that there is no such band or parameter, and callers test for it before placing anything.
// The style takes part because the frequency shown for a parameter value depends on it.
float EQFreqView::bandFreqHz (DragTarget t) const
{
    if (dragging && t == dragTarget)
        return dragHz;
    const char* id = bandFreqId (t);
    if (id == nullptr || param (id) == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    return curvemap::shownFreqForParam ((int) t, uiParamValue (processor.apvts, id), styleChoice());
}

float EQFreqView::bandNodeDb (DragTarget t) const
{
    if (dragging && t == dragTarget)
        return dragDb;
    const char* id = bandGainId (t);
    return id == nullptr ? 0.0f : uiParamValue (processor.apvts, id);
}

// Meaningful only for a real band: for none, the frequency behind x is NaN.
juce::Point<float> EQFreqView::nodePosition (DragTarget t) const
{
    const auto layout = makeLayout();
    return { layout.xOfFreq (bandFreqHz (t)), layout.yOfDb (bandNodeDb (t)) };
}

//==============================================================================
void EQFreqView::setEqDisplay (int channel, bool single)
{
    // A single curve is drawn from channel 0, whatever channel was passed: (1, true) gives 0, (1,
    // false) gives 1.
    const int newPrimary = ! single && channel > 0 ? 1 : 0;
    if (newPrimary == primaryChannel && single == singleCurve)
        return;
    primaryChannel = newPrimary;
    singleCurve = single;
    outlinesStale = true;
    // The primary and secondary arrays are filled relative to primaryChannel, so a switch needs
    // both computed again, not just redrawn.
    triggerAsyncUpdate();
}

// The responses are held in dB and do not depend on the scale, so a repaint is enough: the
// background and outline keys contain dbScale and renew those caches.
void EQFreqView::setDbScale (int newScale)
{
    dbScale = newScale;
    repaint();
}

// Refreshes the curve arrays but does not repaint; that is left to the caller. With a single curve
// the secondary array keeps its old contents, which paintCurves then does not draw.
void EQFreqView::rebuildCurve()
{
    const int n = curvemap::kNumCurvePoints;
    processor.equaliser().computeFreqResponse (primaryCurveDb, curveFreqs, n, primaryChannel);
    if (! singleCurve)
        processor.equaliser().computeFreqResponse (secondaryCurveDb, curveFreqs, n, 1 - primaryChannel);

    if (paramOn (Param::fltr))
    {
        // Designed here from the rate alone: preparation may be redesigning the processor's
        // own filter on the host's activation thread at this moment.
        double sr = processor.sampleRateForEditor.load (std::memory_order_relaxed);
        // Written as a negated test so that NaN is caught along with zero and negative rates.
        if (! (sr > 0.0))
            sr = 48000.0;
        // Filters in series multiply their gains, so their decibels add: -3 dB from the equaliser
        // and -6 dB from the filter show as -9 dB.
        FltrFilter::addMagnitudeDBAtRate (primaryCurveDb, curveFreqs, n, sr);
        if (! singleCurve)
            FltrFilter::addMagnitudeDBAtRate (secondaryCurveDb, curveFreqs, n, sr);
    }
    outlinesStale = true;
}

void EQFreqView::handleAsyncUpdate()
{
    rebuildCurve();
    repaint();
}

//==============================================================================
void EQFreqView::paint (juce::Graphics& g)
{
    const auto layout = makeLayout();

    if (fftEnabled)
        paintAnalyser (g, layout); // the background with the spectra on it
    else
        paintBackground (g, layout);

    {
        // Curve parts beyond the dB scale are cut off at the plot's edge. The clip is restored
        // before the nodes are painted, so a node on the border keeps its full disc.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.plotArea().toNearestInt());
        paintCurves (g, layout);
    }

    paintNodes (g, layout);
    // Comes after the nodes so that the popup covers them; a nearly faded popup is skipped.
    if (popupAlpha > 0.01f && popupBand != DragTarget::none && ! std::isnan (bandFreqHz (popupBand)))
        paintValuePopup (g, layout);
    paintEditLabel (g, layout);
}

// Redraws the grid image only when the size, dB scale or pixel scale changes, and returns the
// pixel scale in either case. A view of 800 x 400 points at scale 1.5 gets an image of 1200 x 600
// pixels. The analyser sizes its own layer from this image, so this must run before the layer is
// composed.
float EQFreqView::updateBackgroundCache (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    const float pixelScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto key = juce::String (getWidth()) + "x" + juce::String (getHeight()) + "/" + juce::String (dbScale) + "/"
        + juce::String (pixelScale);
    if (key != backgroundKey || ! backgroundCache.isValid())
    {
        backgroundKey = key;
        // At least one pixel each way, so a view that has no size yet still gets a valid image.
        backgroundCache = juce::Image (juce::Image::RGB,
                                       juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale)),
                                       juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale)), false);
        juce::Graphics cg (backgroundCache);
        // Lets paintGrid work in points while drawing at full pixel resolution.
        cg.addTransform (juce::AffineTransform::scale (pixelScale));
        paintGrid (cg, l);
    }
    return pixelScale;
}

void EQFreqView::paintBackground (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    const float pixelScale = updateBackgroundCache (g, l);
    // At scale 1 the image is copied pixel for pixel; otherwise it is shrunk back to points, 1200
    // pixels at 1.5 to 800.
    if (pixelScale == 1.0f)
        g.drawImageAt (backgroundCache, 0, 0);
    else
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / pixelScale));
}

void EQFreqView::paintGrid (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    g.fillAll (colours::curveBackground);
    g.setColour (colours::outline);
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    g.setFont (playFontFor (*this, l.fontH));
    const float right = l.plotX + l.plotW;

    auto levelLine = [&] (float db, juce::Colour lineColour) {
        const float y = l.yOfDb (db);
        g.setColour (lineColour);
        g.drawHorizontalLine ((int) y, l.plotX, right);
        g.setColour (colours::gridLevelText);
        g.drawText (curvemap::gridDbLabel (db),
                    juce::Rectangle<int> (2, (int) (y - 0.65f * l.fontH), (int) l.plotX - 4, (int) (1.35f * l.fontH)),
                    juce::Justification::centredRight, true);
    };

    const float d = (float) dbScale;
    // A scale of 12 gives lines at -12, -6, 6 and 12 dB; the zero line follows in its own colour.
    for (float level : { -d, -d / 2.0f, d / 2.0f, d })
        levelLine (level, colours::gridLine);
    levelLine (0.0f, colours::gridZeroLine);

    for (int hz : kFreqGrid)
    {
        const float x = l.xOfFreq ((float) hz);
        // The slack of one point keeps rounding from dropping a line that falls exactly on the
        // plot's edge.
        if (x < l.plotX - 1.0f || x > right + 1.0f)
            continue;
        g.setColour (colours::gridLine);
        g.drawVerticalLine ((int) x, l.plotY, l.plotY + l.plotH);
        g.setColour (colours::gridFreqText);
        g.drawText (curvemap::gridFreqLabel (hz),
                    juce::Rectangle<int> ((int) (x - 18.0f * l.s), (int) (l.plotY + l.plotH + 3.0f * l.s),
                                          (int) (36.0f * l.s), (int) (1.35f * l.fontH)),
                    juce::Justification::centred, true);
    }
}

// Turns each response into the filled shape of its stroke, so that later paints only fill a path
// and need not stroke it again.
void EQFreqView::buildCurveOutlines (const curvemap::PlotLayout& l)
{
    auto outline = [&] (const float* curveDb, float thickness, juce::Path& out) {
        juce::Path line;
        bool started = false;
        for (int i = 0; i < curvemap::kNumCurvePoints; ++i)
        {
            const float x = l.xOfFreq (curveFreqs[i]);
            // Points outside the plot's frequency range are left out, not clamped, which would
            // pile them up at the edge.
            if (x < l.plotX || x > l.plotX + l.plotW)
                continue;
            const float y = l.yOfDb (curveDb[i]);
            if (! started)
                line.startNewSubPath (x, y);
            else
                line.lineTo (x, y);
            started = true;
        }
        out.clear();
        // With no point in range the output stays empty, and filling it draws nothing.
        if (started)
            juce::PathStrokeType (thickness).createStrokedPath (out, line);
    };
    outline (primaryCurveDb, 1.8f * l.s, primaryOutline);
    if (singleCurve)
        secondaryOutline.clear();
    else
        outline (secondaryCurveDb, 1.4f * l.s, secondaryOutline);
}

void EQFreqView::paintCurves (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    // The pixel scale is not part of this key, unlike the background's: the outlines are vectors
    // in points and fit any pixel density.
    const auto key = juce::String (getWidth()) + "x" + juce::String (getHeight()) + "/" + juce::String (dbScale);
    if (outlinesStale || key != outlineKey)
    {
        buildCurveOutlines (l);
        outlineKey = key;
        outlinesStale = false;
    }
    // The other channel goes first and faint, so the edited channel's curve stays on top where
    // they cross.
    if (! singleCurve)
    {
        g.setColour (colours::accent.withAlpha (0.28f));
        g.fillPath (secondaryOutline);
    }
    g.setColour (colours::accent);
    g.fillPath (primaryOutline);
}

// Bands without a frequency, or with one outside the plot, get no node.
void EQFreqView::paintNodes (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    for (auto t : kBandOrder)
    {
        const float hz = bandFreqHz (t);
        if (std::isnan (hz))
            continue;
        const float x = l.xOfFreq (hz);
        if (x < l.plotX || x > l.plotX + l.plotW)
            continue;
        const float y = l.yOfDb (bandNodeDb (t));
        const auto colour = bandColour (t);
        // The loop visits real bands only, so an idle hover or drag target of none highlights
        // nothing.
        const bool highlighted = t == hoverTarget || t == dragTarget;
        if (isBandMuted (t))
            drawEQNode (g, x, y, 9.0f * l.s, colour.withAlpha (0.2f), colour.withAlpha (0.35f), highlighted, l.s);
        else
            drawEQNode (g, x, y, 9.0f * l.s, colour.withAlpha (0.85f), colour, highlighted, l.s);
    }
}

// Stores the box as it is drawn, so editLabelBounds is empty until the first paint and then
// follows the text's width. The box sits 5 scaled units in from the plot's top right corner, with
// 6 units of padding on either side of the text.
void EQFreqView::paintEditLabel (juce::Graphics& g, const curvemap::PlotLayout& l)
{
    const auto font = playFontFor (*this, l.fontH);
    const auto text = "EDIT: " + eqChannelLabel;
    const float textW = std::ceil (fontcompat::textWidth (font, text));
    const float boxW = textW + 12.0f * l.s;
    const float boxH = l.fontH + 5.0f * l.s;
    editLabelBounds = { l.plotX + l.plotW - 5.0f * l.s - boxW, l.plotY + 5.0f * l.s, boxW, boxH };

    const auto colour = colours::curveEditLabel.withAlpha (editLabelHover ? 1.0f : 0.9f);
    g.setColour (colour);
    g.drawRoundedRectangle (editLabelBounds, 4.0f * l.s, editLabelHover ? 1.5f : 1.0f);
    g.setFont (font);
    g.drawText (text, editLabelBounds.toNearestInt(), juce::Justification::centred, true);
}

} // namespace korvid
