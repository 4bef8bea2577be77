/*
 * Builds the editor window, connects its panels to each other and to the processor, and keeps the
 * layout and the display settings in step. A user's change is stored in the processor's ui fields,
 * passed to the views and recorded by userChangedUiSetting. Restored settings go the other way,
 * through presetStateReplaced, without being recorded as a change. resized is the one place that
 * positions the children, and a 30 Hz timer polls meters, load, analyser and help. curveExpanded
 * and knobsVisible choose the layout, so they must be set before a size is requested.
 */
#include "ui/editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/UiFunctions.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>

namespace korvid
{
namespace
{
const juce::String kUp = juce::String::fromUTF8 (u8"▲  "), kDown = juce::String::fromUTF8 (u8"▼  ");
} // namespace

// The order matters: setting the size runs resized, which uses the panels and the resize corner
// without null checks, so they exist by then. The listener and the timer start last, when their
// callbacks find a finished editor.
ThalrenEQEditor::ThalrenEQEditor (ThalrenEQProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    lookAndFeel = std::make_shared<CustomLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());

    topBar = std::make_unique<TopBar> (processor);
    trimMeterRow = std::make_unique<TrimMeterRow> (processor);
    micLinePanel = std::make_unique<MicLinePanel> (processor);
    eqPanel = std::make_unique<EQPanel> (processor);
    eqFreqView = std::make_unique<EQFreqView> (processor);
    bottomBar = std::make_unique<BottomBar> (processor);
    addAndMakeVisible (*topBar);
    addAndMakeVisible (*trimMeterRow);
    addAndMakeVisible (*micLinePanel);
    addAndMakeVisible (*eqPanel);
    // Added hidden; resized shows it when the layout has a curve view.
    addChildComponent (*eqFreqView);
    addAndMakeVisible (*bottomBar);

    wireCurveViewAndBottomBar();
    topBar->onMeterModeChanged = [this] (bool peak) {
        processor.uiPeakMode.exchange (peak);
        userChangedUiSetting();
        trimMeterRow->setMeterMode (peak);
    };

    addChildComponent (settingsMenu);
    settingsMenu.typeface = lookAndFeel->playRegular;
    topBar->onSettingsClicked = [this] { showSettingsMenu(); };
    addChildComponent (presetMenu);
    presetMenu.typeface = lookAndFeel->playRegular;
    topBar->onPresetMenuRequested = [this] { showPresetMenu(); };
    topBar->onHelpModeChanged = [this] (bool on) { setHelpMode (on); };

    // Read before the first sizing, because both the window height and the layout depend on them.
    curveExpanded = processor.uiEqCurveExpanded.load();
    knobsVisible = processor.uiEqKnobVisible.load();
    help.languageJa = processor.uiLanguageJa.load();
    lastMono = processor.getTotalNumInputChannels() < 2;
    topBar->setMonoMode (lastMono);
    micLinePanel->setMonoMode (lastMono);

    eqCurveButton.getProperties().set (props::noBorder, true);
    eqCurveButton.onClick = [this] {
        toggleEQFreqView();
        userChangedUiSetting();
    };
    addAndMakeVisible (eqCurveButton);
    eqKnobsButton.getProperties().set (props::noBorder, true);
    eqKnobsButton.getProperties().set (props::noTopDivider, true);
    eqKnobsButton.onClick = [this] {
        toggleEQPanel();
        userChangedUiSetting();
    };
    addChildComponent (eqKnobsButton);
    setBarButtonTexts();

    // The EQ panel, the top bar and the curve edit the channel chosen in the stereo controls.
    micLinePanel->onActiveChannelChanged = [this] (int channel) {
        eqPanel->setActiveEqChannel (channel);
        topBar->setActiveEqChannel (channel);
        eqFreqView->setEqDisplay (channel, micLinePanel->isStereoLinked());
    };
    eqPanel->setActiveEqChannel (editedChannel());
    topBar->setActiveEqChannel (editedChannel());
    eqFreqView->setEqDisplay (editedChannel(), stereoLinked());
    // A mute toggled in one view shows in the other.
    eqPanel->onBandMuteToggled = [this] { eqFreqView->triggerAsyncUpdate(); };
    eqFreqView->onBandMuteToggled = [this] { eqPanel->refreshEqGainBypassUI(); };
    // Swapping makes sense only with unlinked channels; setActiveCh gets the other one of 0 and 1.
    eqFreqView->onChannelSwapRequested = [this] {
        if (! micLinePanel->isStereoLinked())
            micLinePanel->setActiveCh (micLinePanel->activeCh == 0 ? 1 : 0);
    };
    micLinePanel->onAnalogExpansionMuteToggled = [this] { eqFreqView->triggerAsyncUpdate(); };
    // The safe pointer turns the callback into a no-op once the view is gone, and the async update
    // moves the redraw to the message thread.
    processor.onEqChanged = [safe = juce::Component::SafePointer<EQFreqView> (eqFreqView.get())] {
        if (safe != nullptr)
            safe->triggerAsyncUpdate();
    };

    buildHelpTexts();
    updateConstrainer();
    auto corner = std::make_unique<CaptureOnReleaseCorner> (this, &constrainer);
    corner->onRelease = [this] { userChangedUiSetting(); };
    resizeCorner = std::move (corner);
    addAndMakeVisible (*resizeCorner);

    // The host may resize the window, but JUCE's own corner stays off because resizeCorner takes
    // that role and also records the change on release.
    setResizable (true, false);
    // Read before sizing, since resized writes the resulting percentage back to the same field.
    const int percent = processor.uiScalePercent.load();
    setSizeWithinDisplay (EditorLayout::sizeForPercent (percent, curveExpanded, knobsVisible), percent);

    applyDisplayState();
    processor.presets.addListener (this);
    startTimerHz (30);
}

// Callbacks into the editor are cut before anything is closed, so that dismissing a menu or the
// About box runs no close handler on a half-destroyed editor. The look and feel is detached at the
// end because JUCE requires that before the object is deleted.
ThalrenEQEditor::~ThalrenEQEditor()
{
    processor.presets.removeListener (this);
    processor.onEqChanged = nullptr;
    stopTimer();
    settingsMenu.onClose = nullptr;
    presetMenu.onClose = nullptr;
    // Nothing the editor opened outlives it: the About box, the menus, the file dialogs.
    aboutDialog.onClose = nullptr;
    aboutDialog.close();
    settingsMenu.dismiss();
    presetMenu.dismiss();
    topBar->fileDialog.close();
    setLookAndFeel (nullptr);
}

bool ThalrenEQEditor::stereoLinked() const
{
    return micLinePanel->isStereoLinked();
}

int ThalrenEQEditor::editedChannel() const
{
    return micLinePanel->activeCh;
}

// Each handler stores the value, records the change and then updates the view. The stored numbers
// are the indices that applyDisplayState turns back into orders and slopes.
void ThalrenEQEditor::wireCurveViewAndBottomBar()
{
    bottomBar->onFftToggled = [this] (bool on) {
        processor.uiFftEnabled.exchange (on);
        userChangedUiSetting();
        eqFreqView->setFFTEnabled (on);
        // The audio side feeds the analyser only if it is switched on and the curve is open; the
        // timer refreshes the same flag.
        processor.fftFeedActive.store (on && curveExpanded, std::memory_order_relaxed);
    };
    bottomBar->onDbScaleChanged = [this] (int db) {
        processor.uiDbScale.exchange (db);
        userChangedUiSetting();
        eqFreqView->setDbScale (db);
    };
    eqFreqView->onFftViewCycleChanged = [this] (int view, bool byUser) {
        processor.uiFftViewCycle.exchange (view);
        // The cache follows here, so applyDisplayState does not take the view's own change for a
        // restored one. Changes not made by the user are stored but not recorded.
        displayCache.fftViewCycle = view;
        if (byUser)
            userChangedUiSetting();
    };
    bottomBar->onFftOrderChanged = [this] (int order) {
        // Orders up to 11 give index 0, 12 gives 1 and 13 or more gives 2.
        processor.uiFftSize.exchange (order <= 10 ? 0 : (order <= 12 ? order - 11 : 2));
        userChangedUiSetting();
        eqFreqView->setFftOrder (order);
    };
    bottomBar->onOctCorrSlopeChanged = [this] (float slope) {
        // Zero or less gives index 0, a slope below 4 gives 1, for example 3, and 4 or more gives
        // 2.
        processor.uiOctCorr.exchange (slope <= 0.0f ? 0 : (slope < 4.0f ? 1 : 2));
        userChangedUiSetting();
        eqFreqView->setOctCorrSlope (slope);
    };
}

// Call this after the new value is in the processor's ui field, and only for changes made by the
// user: restoring a state must not count as an edit.
void ThalrenEQEditor::userChangedUiSetting()
{
    processor.captureSessionUi();
    processor.markNonParameterStateChanged();
}

void ThalrenEQEditor::setBarButtonTexts()
{
    eqCurveButton.setButtonText ((curveExpanded ? kUp : kDown) + "EQ Curve");
    eqKnobsButton.setButtonText ((knobsVisible ? kUp : kDown) + "EQ Knobs");
}

// Takes a snapshot of the child bounds for the background painter. A missing panel leaves its
// default bounds and its present flag unset.
ChromeGeometry ThalrenEQEditor::chromeGeometry() const
{
    ChromeGeometry g;
    g.width = getWidth();
    g.height = getHeight();
    g.knobsVisible = knobsVisible;
    g.compactLayout = compactLayout;
    g.topBarBottom = topBar != nullptr ? topBar->getBottom() : 0;
    if (trimMeterRow != nullptr)
        g.trimMeterRow = trimMeterRow->getBounds();
    if (micLinePanel != nullptr)
    {
        g.micLinePanelPresent = true;
        g.micLinePanel = micLinePanel->getBounds();
    }
    if (eqPanel != nullptr)
    {
        g.eqPanelPresent = true;
        g.eqPanel = eqPanel->getBounds();
        g.eqPanelVisible = eqPanel->isVisible();
    }
    g.eqCurveButton = eqCurveButton.getBounds();
    g.eqCurveButtonVisible = eqCurveButton.isVisible();
    g.eqKnobsButton = eqKnobsButton.getBounds();
    g.eqKnobsButtonVisible = eqKnobsButton.isVisible();
    return g;
}

void ThalrenEQEditor::paint (juce::Graphics& g)
{
    chrome.paint (g, *this, chromeGeometry());
}

void ThalrenEQEditor::paintOverChildren (juce::Graphics& g)
{
    // The About box covers the window; a band fading out must not draw over it.
    if (! aboutDialog.isVisible())
        help.paintOverChildren (g);
}

void ThalrenEQEditor::mouseMove (const juce::MouseEvent& e)
{
    help.mouseMove (e);
}

// Listening with nested children lets mouseMove receive moves over a panel's inner controls, with
// eventComponent naming the control that was hit; findTarget climbs from there. The panels must
// exist before this runs.
void ThalrenEQEditor::buildHelpTexts()
{
    topBar->registerHelpTargets (help.helpTargets);
    trimMeterRow->registerHelpTargets (help.helpTargets);
    eqPanel->registerHelpTargets (help.helpTargets);
    micLinePanel->registerHelpTargets (help.helpTargets);
    bottomBar->registerHelpTargets (help.helpTargets);
    for (juce::Component* c :
         { static_cast<juce::Component*> (topBar.get()), static_cast<juce::Component*> (trimMeterRow.get()),
           static_cast<juce::Component*> (micLinePanel.get()), static_cast<juce::Component*> (eqPanel.get()),
           static_cast<juce::Component*> (bottomBar.get()) })
        c->addMouseListener (this, true);
    eqCurveButton.addMouseListener (this, false);
    eqKnobsButton.addMouseListener (this, false);
}

void ThalrenEQEditor::setHelpMode (bool on)
{
    help.setHelpMode (on);
    processor.uiHelpMode.exchange (on);
    displayCache.help = on;
    userChangedUiSetting();
    topBar->syncHelpBtnState (on);
}

// Lays out the children for the current size and flags. It is also called directly by the toggles,
// so it must work when the size has not changed.
void ThalrenEQEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    chrome.prepare (*this, w, h);
    // This overwrites the stored scale at each resize; code that needs the restored value has to
    // read it before changing the size.
    processor.uiScalePercent.exchange (screenFit.percentAfterResize (w));
    // A width of kDesignWidth gives 1; the drawing scale stays within 0.75 and 2 even if the
    // window does not.
    lookAndFeel->uiScale = juce::jlimit (0.75f, 2.0f, (float) w * (1.0f / (float) kDesignWidth));

    const auto layout = EditorLayout::compute (w, h, curveExpanded, knobsVisible);
    compactLayout = layout.kind == EditorLayout::Kind::compact;
    topBar->setBounds (layout.topBar);
    trimMeterRow->setBounds (layout.trimMeterRow);
    micLinePanel->setBounds (layout.micLinePanel);
    eqPanel->setVisible (true);
    eqPanel->setCompactControlsOnly (compactLayout);
    eqPanel->setBounds (layout.eqPanel);
    if (compactLayout)
    {
        // Only the panel's row of text buttons shows, over the lower part of MicLinePanel;
        // the buttons take the clicks there, the panel body does not.
        eqPanel->toFront (false);
        eqPanel->setInterceptsMouseClicks (false, true);
    }
    else
        eqPanel->setInterceptsMouseClicks (true, true);

    eqKnobsButton.setVisible (layout.eqKnobsButtonVisible);
    eqKnobsButton.setBounds (layout.eqKnobsButton);
    eqCurveButton.setVisible (layout.eqCurveButtonVisible);
    eqCurveButton.setBounds (layout.eqCurveButton);
    eqFreqView->setVisible (layout.eqFreqViewVisible);
    eqFreqView->setBounds (layout.eqFreqView);
    bottomBar->setBounds (layout.bottomBar);
    resizeCorner->setBounds (layout.resizeCorner);
    // Raised after the EQ panel, which comes to the front in the compact layout and could
    // otherwise cover the corner.
    resizeCorner->toFront (false);

    // A menu must not float at a stale position.
    settingsMenu.dismiss();
    presetMenu.dismiss();

    if (aboutDialog.isVisible())
    {
        aboutDialog.setBounds (getLocalBounds());
        aboutDialog.toFront (false);
    }

    // Runs last, once the children are placed for the size the window has now.
    deferredHeightCorrection (w, h);
}

// Asks for a better height when the window does not fit the layout. The collapsed layout has one
// height per width, 1029 at 1710 pixels; the curve layouts have only a minimum, at that width 1257
// with the knobs and 828 without, and may be taller.
void ThalrenEQEditor::deferredHeightCorrection (int w, int h)
{
    const auto post = [this, w] (int target) {
        // The same request is posted once only. A host that refuses the height would otherwise
        // cause an endless exchange of resizes.
        if (pendingSizeFix == juce::Point<int> (w, target))
            return;
        pendingSizeFix = { w, target };
        // setSize here would re-enter resized, so it waits for the message loop. By then the
        // editor may be gone or have another width or layout, which is why the callback tests all
        // of this again.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ThalrenEQEditor> (this), w, target] {
            if (safe == nullptr || safe->getWidth() != w)
                return;
            if (! safe->curveExpanded && std::abs (safe->getHeight() - target) > 1)
                safe->setSize (w, target);
            else if (safe->curveExpanded && safe->getHeight() < target - 1)
                safe->setSize (w, target);
        });
    };

    if (! curveExpanded)
    {
        const int target = juce::roundToInt ((double) w * 686.0 / (double) kDesignWidth);
        // One pixel of rounding difference is accepted; clearing the pending request lets the same
        // correction be posted again later.
        if (std::abs (h - target) < 2)
            pendingSizeFix = {};
        else
            post (target);
    }
    else
    {
        const int target = juce::roundToInt ((float) w * (1.0f / (float) kDesignWidth) * (float) expandedMinDesignH());
        if (h >= target - 1)
            pendingSizeFix = {};
        else
            post (target);
    }
}

// Runs after each change of curveExpanded or knobsVisible and before applyLayoutSize, so that the
// limits belong to the layout whose size is requested.
void ThalrenEQEditor::updateConstrainer()
{
    constrainer.configure (curveExpanded, knobsVisible);
    setConstrainer (&constrainer);
}

// Keeps the scale and changes the height: 1710 pixels is 1.5 times the design width, so a design
// height of 1044 asks for 1566.
void ThalrenEQEditor::applyLayoutSize()
{
    // A window shrunk to fit the display grows back towards the user's scale where the new layout lets it.
    const int w = screenFit.widthWanted (getWidth());
    setSizeWithinDisplay (
        { w, juce::roundToInt ((float) w * (1.0f / (float) kDesignWidth) * (float) currentDesignHeight()) },
        screenFit.percentShownBy (getWidth()));
}

void ThalrenEQEditor::setSizeWithinDisplay (juce::Point<int> wanted, int percent)
{
    const auto size = screenFit.sizeToAskFor (*this, wanted, percent, curveExpanded, knobsVisible);
    setSize (size.x, size.y);
}

// Does not record a user change itself: the button's handler does that, while
// applyRestoredUiSettings uses the same toggle for restored states.
void ThalrenEQEditor::toggleEQFreqView()
{
    curveExpanded = ! curveExpanded;
    processor.uiEqCurveExpanded.exchange (curveExpanded);
    if (! curveExpanded)
    {
        // Hiding the curve always brings the knobs back: (hidden, hidden) never exists.
        knobsVisible = true;
        processor.uiEqKnobVisible.exchange (true);
    }
    processor.fftFeedActive.store (curveExpanded && eqFreqView->isFftEnabled(), std::memory_order_relaxed);
    setBarButtonTexts();
    updateConstrainer();
    applyLayoutSize();
    // setSize does not call resized when the size stays the same, so the new layout is applied
    // explicitly.
    resized();
    repaint();
}

void ThalrenEQEditor::toggleEQPanel()
{
    knobsVisible = ! knobsVisible;
    processor.uiEqKnobVisible.exchange (knobsVisible);
    setBarButtonTexts();
    updateConstrainer();
    applyLayoutSize();
    // The host may refuse the size, but the layout must change.
    resized();
    repaint();
}

// Passes the stored display settings to the views when they differ from displayCache. Comparing
// the clamped indices keeps an out-of-range stored value from looking like a new change each time.
void ThalrenEQEditor::applyDisplayState()
{
    const bool helpOn = processor.uiHelpMode.load(), peak = processor.uiPeakMode.load(),
               fft = processor.uiFftEnabled.load();
    const int sizeIndex = juce::jlimit (0, 2, processor.uiFftSize.load()),
              octIndex = juce::jlimit (0, 2, processor.uiOctCorr.load()), db = processor.uiDbScale.load(),
              view = juce::jlimit (0, 2, processor.uiFftViewCycle.load());
    auto& c = displayCache;
    if (c.help == helpOn && c.peak == peak && c.fftEnabled == fft && c.fftSizeIndex == sizeIndex
        && c.octCorrIndex == octIndex && c.dbScale == db && c.fftViewCycle == view)
        return;

    // The bars, the trim row and the curve view take these without calling back.
    bottomBar->applyStoredDisplayState (fft, sizeIndex, octIndex, db);
    eqFreqView->setFFTEnabled (fft);
    // The clamping above keeps both table lookups within their three entries.
    eqFreqView->setFftOrder (kFftOrders[sizeIndex]);
    eqFreqView->setOctCorrSlope (kOctCorrSlopes[octIndex]);
    eqFreqView->setDbScale (db);
    eqFreqView->setFftViewCycle (view);

    topBar->syncMeterModeState (peak);
    trimMeterRow->setMeterMode (peak);
    help.helpMode = helpOn;
    topBar->syncHelpBtnState (helpOn);
    if (! helpOn)
    {
        // Hides the band at once, as HelpOverlay::setHelpMode does, but without recording a user
        // change.
        help.hoveredComponent = nullptr;
        help.hoverTicks = 0;
        if (help.helpAlpha > 0.0f)
        {
            help.helpAlpha = 0.0f;
            repaint();
        }
    }
    processor.fftFeedActive.store (curveExpanded && fft, std::memory_order_relaxed);
    // Updated last, to exactly the values that were applied.
    c = { helpOn, peak, fft, sizeIndex, octIndex, db, view };
}

void ThalrenEQEditor::presetStateReplaced()
{
    // The menu is tested first: while it is open the exchange does not run, the flag stays set and
    // the timer rebuilds the list later.
    if (! presetMenu.isVisible() && processor.presets.presetListDirty.exchange (false))
        topBar->rebuildPresetList();
    topBar->refreshSlotDisplay();

    // Mutes and "Edit While Bypassed" decide which controls are enabled or drawn dimmed.
    eqPanel->refreshEqGainBypassUI();
    micLinePanel->refreshNlMuteUI();
    bottomBar->refreshLecfMuteUI();
    eqFreqView->rebuildCurve();
    eqFreqView->repaint();

    applyRestoredUiSettings();
}

// Settings restored with a state (no session capture: the user did not change them).
void ThalrenEQEditor::applyRestoredUiSettings()
{
    help.setLanguage (processor.uiLanguageJa.load());

    // Read before the layout switches: their resize writes the window's current scale back.
    const int percent = processor.uiScalePercent.load();
    // The curve goes first because closing it forces the knobs visible and stores that, so the
    // test below compares with the corrected value.
    if (processor.uiEqCurveExpanded.load() != curveExpanded)
        toggleEQFreqView();
    if (processor.uiEqKnobVisible.load() != knobsVisible)
        toggleEQPanel();

    // Only a scale that differs from the one shown resizes the window; the new layout's height was
    // already requested by the toggles.
    if (percent != screenFit.percentShownBy (getWidth()))
        setSizeWithinDisplay (EditorLayout::sizeForPercent (percent, curveExpanded, knobsVisible), percent);

    // The editor's own callbacks do not keep the cache, so everything is applied again.
    displayCache = {};
    applyDisplayState();
}

void ThalrenEQEditor::timerCallback()
{
    ++timerTicks;

    // 1. Preset list: never rebuilt under an open preset menu (the flag stays set).
    if (! presetMenu.isVisible() && processor.presets.presetListDirty.exchange (false))
        topBar->rebuildPresetList();

    // 2. Undo: parameter moves within half a second undo together.
    if (undoTick++ > 13)
    {
        // The counter passes 13 on the 15th tick, half a second at 30 Hz. The boundary is fixed in
        // time, so one drag across it becomes two undo steps.
        undoTick = 0;
        processor.undoManager.beginNewTransaction();
    }

    // 3. Processing load and the GPU state, three times a second.
    cpuPercent = processor.cpuLoad.load (std::memory_order_relaxed) * 100.0f;
    if (cpuTick++ > 8)
    {
        // Reached on every tenth tick.
        cpuTick = 0;
        // States are 0 for switched off, 1 for requested but not running, 2 for running and 3 for
        // fallen back; the fallback is tested before the active engine and wins.
        if (! uiParamOn (processor.apvts, Param::gpuProcessing))
            gpuUiState = 0;
        else if (processor.isGpuFallbackLatched())
            gpuUiState = 3;
        else
            gpuUiState = processor.isGpuEngineActive() ? 2 : 1;
        bottomBar->setCpuUsage (cpuPercent);
        bottomBar->setGpuUiState ((BottomBar::GpuUi) gpuUiState);
    }

    // 4., 5. Meters every tick, their number labels every third; measurement buttons.
    trimMeterRow->updateMeters();
    if (numbersTick++ > 1)
    {
        numbersTick = 0;
        trimMeterRow->updateNumberLabels();
    }
    micLinePanel->updateMeasurementButtons();

    // 6. Mono.
    if (const bool mono = processor.getTotalNumInputChannels() < 2; mono != lastMono)
    {
        // Remembered so that the panels are told only when the channel count crosses between mono
        // and stereo.
        lastMono = mono;
        topBar->setMonoMode (mono);
        micLinePanel->setMonoMode (mono);
    }

    // 7. Analyser channel context.
    eqFreqView->setFftChannelContext (processor.getTotalNumInputChannels() < 2,
                                      uiParamOn (processor.apvts, Param::msStereoMode), stereoLinked(),
                                      editedChannel());

    // 8. Analyser: fed only while the curve view shows it.
    const bool analyse = curveExpanded && eqFreqView->isFftEnabled();
    processor.fftFeedActive.store (analyse, std::memory_order_relaxed);
    if (analyse)
        eqFreqView->updateFFT();

    // 9. Clipper gain reduction, held 0.4 s then falling 40 dB/s. The audio thread keeps the
    // largest reduction since the last read; taking it by exchange loses none written between
    // the read and the reset.
    const float peak = juce::jmax (processor.clipReductionPeak[0].exchange (0.0f),
                                   processor.clipReductionPeak[1].exchange (0.0f));
    // The peak is the share of the level removed: 0.5 leaves half, about 6 dB. The inner limit
    // keeps the logarithm finite, so a peak of 1 reads 120 dB.
    const float db = peak <= 0.00001f ? 0.0f : -20.0f * std::log10 (juce::jmax (1.0f - peak, 0.000001f));
    // Only a larger value restarts the hold of 12 ticks; an equal one lets it run on.
    if (db > grHeldDb)
    {
        grHeldDb = db;
        grHoldTicks = 12;
        grShownDb = db;
    }
    else if (grHoldTicks < 1)
    {
        // 1.333 dB a tick is 40 dB a second, and the fall stops at zero.
        grHeldDb = juce::jmax (grHeldDb - 1.3333334f, 0.0f);
        grShownDb = grHeldDb;
    }
    else
    {
        --grHoldTicks;
        grShownDb = grHeldDb;
    }
    // The bar is full at 6 dB while the number goes on: 3 dB gives half a bar, 9 dB a full bar
    // labelled 9.
    bottomBar->setClipperGR (juce::jlimit (0.0f, 1.0f, grShownDb / 6.0f), grShownDb);

    // 10. Help fade.
    help.timerStep();
}

} // namespace korvid

// Defined with the editor rather than the processor, so the audio side never includes the UI.
juce::AudioProcessorEditor* korvid::ThalrenEQProcessor::createEditor()
{
    // The caller takes ownership; the editor keeps a reference to the processor and must be
    // deleted before it.
    return new ThalrenEQEditor (*this);
}
