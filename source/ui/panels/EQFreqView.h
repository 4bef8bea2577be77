#pragma once

#include "processor/PluginProcessor.h"
#include "ui/panels/EQFreqViewMapping.h"
#include "ui/panels/EQFreqViewSpectrum.h"
#include "ui/toolkit/InlineValueEditor.h"
#include "ui/toolkit/ParameterWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace korvid
{

// The 31 parameters whose changes redraw the curve.
extern const std::array<Param, 31> kEQParams;

// One band node: a highlight halo, the filled disc and its ring.
void drawEQNode (juce::Graphics& g, float x, float y, float radius, juce::Colour fill, juce::Colour ring,
                 bool highlighted, float scale);

// The equaliser's response from 20 Hz to 20 kHz as the audio path computes it (the staged
// equaliser plus the band-limit filter when it is on), a node per band that can be dragged,
// reset, muted and given Q on the curve, a hover popup with the band's values, and the live
// spectra before and after the equaliser behind it.
//
// Split by concern: EQFreqViewCurve.cpp (frame, curve, grid, nodes), EQFreqViewNodes.cpp
// (node editing and the value popup), EQFreqViewAnalyser.cpp (the spectra).
class EQFreqView
    : public juce::Component
    , private juce::AsyncUpdater
    , private juce::Timer
{
public:
    enum class DragTarget : int { none = 0, lf = 1, lmf = 2, hmf = 3, hf = 4 };

    explicit EQFreqView (ThalrenEQProcessor&);
    ~EQFreqView() override;

    std::function<void (int view, bool byUser)> onFftViewCycleChanged;
    std::function<void()> onBandMuteToggled;
    std::function<void()> onChannelSwapRequested;

    // Curve (the editor's side).
    void setEqDisplay (int channel, bool singleCurve);
    using juce::AsyncUpdater::triggerAsyncUpdate; // the asynchronous curve rebuild
    void setDbScale (int dbScale);
    void rebuildCurve();

    // Analyser.
    void setFFTEnabled (bool on);
    void setFftOrder (int order);
    void setOctCorrSlope (float dBPerOctave);
    void setFftViewCycle (int view);
    void setFftChannelContext (bool mono, bool ms, bool linked, int editedChannel);
    void updateFFT();

    // Node editing.
    using juce::Component::hitTest;
    DragTarget hitTest (juce::Point<float> p) const;
    std::pair<float, float> bandFreqDisplayRange (DragTarget t) const;
    bool isFreqRow (int row) const;
    void setBandFreq (DragTarget t, float hz);
    void resetBand (DragTarget t);
    void showValuePopup (DragTarget t, bool delayed);
    void hideValuePopup();
    void openValueEditor (int row);
    void commitValueEditor (bool apply);

    // Read-only views for the editor and tests.
    bool isFftEnabled() const noexcept { return fftEnabled; }
    int getFftOrder() const noexcept { return fftOrder; }
    float getOctCorrSlope() const noexcept { return octCorrSlope; }
    int getFftViewCycle() const noexcept { return fftViewCycle; }
    int getDbScale() const noexcept { return dbScale; }
    const juce::String& getFftChannelName() const noexcept { return fftChannelName; }
    const juce::String& getEditChannelLabel() const noexcept { return eqChannelLabel; }
    float getBinWidthHz() const noexcept { return binWidthHz; }
    const std::array<float, 4097>& getPreSpectrumDb() const noexcept { return preSpectrumDb; }
    const std::array<float, 4097>& getPostSpectrumDb() const noexcept { return postSpectrumDb; }
    const float* getCurveFreqs() const noexcept { return curveFreqs; }
    const float* getPrimaryCurveDb() const noexcept { return primaryCurveDb; }
    const float* getSecondaryCurveDb() const noexcept { return secondaryCurveDb; }
    int getPrimaryChannel() const noexcept { return primaryChannel; }
    bool isSingleCurve() const noexcept { return singleCurve; }
    float getPopupAlpha() const noexcept { return popupAlpha; }
    DragTarget getPopupBand() const noexcept { return popupBand; }
    juce::Rectangle<float> getPopupBounds() const noexcept { return popupBounds; }
    juce::Rectangle<float> getPopupRowBounds (int row) const
    {
        return popupRowBounds[(size_t) juce::jlimit (0, 2, row)];
    }
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }
    juce::Rectangle<float> getEditLabelBounds() const noexcept { return editLabelBounds; }
    juce::Rectangle<float> getFftLabelBounds() const noexcept { return fftLabelBounds; }
    curvemap::PlotLayout makeLayout() const;
    float bandFreqHz (DragTarget t) const;
    float bandNodeDb (DragTarget t) const;
    juce::Point<float> nodePosition (DragTarget t) const;

    // Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

    // One step of the popup fade (what its 60 Hz timer runs); public for tests.
    void timerCallback() override;

private:
    void handleAsyncUpdate() override;

    // Helpers shared by the three files.
    // The band's parameters on the channel the view edits.
    const EqBandParams& activeBand (int band) const;
    const char* bandFreqId (DragTarget t) const;
    const char* bandGainId (DragTarget t) const;
    const char* bandQId (DragTarget t) const;
    static juce::Colour bandColour (DragTarget t);
    static int muteBandIndex (DragTarget t);
    int muteChIdx() const;
    bool isBandMuted (DragTarget t) const;
    juce::RangedAudioParameter* param (const char* id) const;
    int styleChoice() const;
    bool paramOn (Param p) const;

    void paintGrid (juce::Graphics&, const curvemap::PlotLayout&);
    void paintBackground (juce::Graphics&, const curvemap::PlotLayout&);
    float updateBackgroundCache (juce::Graphics&, const curvemap::PlotLayout&);
    void repaintChangedSpectrumStrips();
    void paintCurves (juce::Graphics&, const curvemap::PlotLayout&);
    void buildCurveOutlines (const curvemap::PlotLayout&);
    void paintNodes (juce::Graphics&, const curvemap::PlotLayout&);
    void paintEditLabel (juce::Graphics&, const curvemap::PlotLayout&);
    void paintValuePopup (juce::Graphics&, const curvemap::PlotLayout&);
    void paintAnalyser (juce::Graphics&, const curvemap::PlotLayout&);

    void applyTypedValue (DragTarget band, juce::RangedAudioParameter&, bool freq, const InlineValueEditor::Typed&);
    void toggleBandMute (DragTarget t);
    void endDrag();
    bool popupVisible() const;
    void startPopupFadeOut();
    bool handleFftLabelClick (const juce::MouseEvent&);
    void refreshFftChannelView();
    void clearSpectra();
    void markNonParameterStateChanged();

    ThalrenEQProcessor& processor;
    // The curve's parameters: any change asks for a rebuild on the message thread.
    std::vector<std::unique_ptr<ParameterWatch>> curveParameterWatches;

    float curveFreqs[curvemap::kNumCurvePoints] {};
    float primaryCurveDb[curvemap::kNumCurvePoints] {};
    float secondaryCurveDb[curvemap::kNumCurvePoints] {};
    int primaryChannel = 0;
    bool singleCurve = true;

    DragTarget dragTarget = DragTarget::none;
    DragTarget hoverTarget = DragTarget::none;
    float dragStartHz = 0.0f;
    float dragStartDb = 0.0f;
    bool dragging = false;
    float dragHz = 0.0f, dragDb = 0.0f;
    juce::Point<float> dragStartPos;
    bool dragMoved = false;
    bool lastGestureDragged = false;
    // The parameters a drag opened its gestures on: a channel switch in the middle of a drag
    // must neither unbalance the gestures nor write the other channel.
    juce::RangedAudioParameter* dragFreqParam = nullptr;
    juce::RangedAudioParameter* dragGainParam = nullptr;

    float popupAlpha = 0.0f;
    float popupTargetAlpha = 0.0f;
    double popupRequestMs = 0.0;
    double popupLastTickMs = 0.0;
    DragTarget popupBand = DragTarget::none;
    juce::Rectangle<float> popupBounds;
    juce::Rectangle<float> popupRowBounds[3];
    const char* popupRowParamIds[3] {};
    int popupRowCount = 0;
    bool mouseInPopup = false;
    double popupHoldUntilMs = 0.0;
    InlineValueEditor valueEditor;
    int editingRow = -1;
    // The band the open editor writes to, fixed when it opens: hovering another node
    // meanwhile must not redirect the commit.
    DragTarget editingBand = DragTarget::none;
    float wheelTravel = 0.0f; // wheel notches not yet turned into Q steps

    // Analyser
    juce::dsp::FFT ffts[3] { juce::dsp::FFT (11), juce::dsp::FFT (12), juce::dsp::FFT (13) };
    int fftOrder = 12;
    float octCorrSlope = 3.0f;
    std::array<float, 16384> fftWork {};
    std::array<float, 4097> preSpectrumDb {};
    std::array<float, 4097> postSpectrumDb {};
    std::array<float, 8192> ringCopy {};
    float binWidthHz = 11.71875f;
    bool fftEnabled = true;
    juce::String fftChannelName { "L+R" };
    juce::String eqChannelLabel { "L&R" };
    int fftViewCycle = 0;
    bool monoInput = false;
    bool msMode = false;
    bool stereoLinked = true;
    bool channelContextSeen = false;
    int editingSecondChannel = 0;
    juce::Rectangle<float> fftLabelBounds;
    bool fftLabelHover = false;
    spectrum::RingFreshness preFreshness, postFreshness;
    double analysedRate = 0.0;
    juce::Path spectrumFill, spectrumStroke; // reused, so painting keeps their storage
    juce::Path postStroke;
    // The analyser is composed into its own layer (background, fills and outlines) in the
    // window's pixels; between frames only the band of each strip of the plot between the
    // outlines' highest and lowest points, before or after, is repainted.
    juce::Image analyserLayer;
    spectrum::LayerScratch layerScratch;
    juce::RectangleList<int> layerTiles;
    std::vector<float> shownStripTops, nextStripTops, shownStripBottoms, nextStripBottoms;
    juce::String stripKey;
    std::array<float, 4097> shownPreDb {}, shownPostDb {};

    // The analyser repaints 30 times a second: what does not change with it is drawn once.
    // The background (grid and scale labels) is an image for its size, grid step and pixel
    // scale; the curves are kept as stroked outlines until the curve or the layout changes.
    juce::Image backgroundCache;
    juce::String backgroundKey;
    juce::Path primaryOutline, secondaryOutline;
    juce::String outlineKey;
    bool outlinesStale = true;

    juce::Rectangle<float> editLabelBounds;
    bool editLabelHover = false;
    int dbScale = 12;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQFreqView)
};

} // namespace korvid
