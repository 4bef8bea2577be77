#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/slots/PresetSlots.h"
#include "ui/editor/AboutDialog.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/HelpOverlay.h"
#include "ui/editor/ScreenFit.h"
#include "ui/editor/SizeConstraints.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/MicLinePanel.h"
#include "ui/panels/TrimMeterRow.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/WindowChrome.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/panels/EQFreqView.h"
#include "ui/toolkit/OptionsMenu.h"

#include <memory>

namespace korvid
{

class ThalrenEQProcessor;

// The plug-in window. Owns the whole GUI: the shared look-and-feel, the bars and panels, the
// two full-width bar buttons that show and hide the curve view and the EQ knobs, the two
// option menus and the resize corner. Three layouts (collapsed, expanded, compact) follow
// two UI settings of the processor; every size is a design value for a window kDesignWidth pixels wide.
// A 30 Hz timer keeps meters and readouts moving; the processor's message that its state was
// replaced (PresetSlots) brings in everything else a host restore or a preset changes.
class ThalrenEQEditor
    : public juce::AudioProcessorEditor
    , private juce::Timer
    , private PresetSlots::Listener
{
public:
    using ProportionalMinHeightConstrainer = korvid::ProportionalMinHeightConstrainer;

    explicit ThalrenEQEditor (ThalrenEQProcessor&);
    ~ThalrenEQEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override {}
    void parentHierarchyChanged() override {}
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void updateConstrainer();
    int expandedMinDesignH() const { return EditorLayout::expandedMinDesignHeight (knobsVisible); }
    void toggleEQFreqView();
    void toggleEQPanel();
    void applyDisplayState();
    int currentDesignHeight() const { return EditorLayout::designHeight (curveExpanded, knobsVisible); }

    // A UI setting the user changed: copied into the session snapshot (new instances open
    // the same way) and reported to the host as a change of the saved state.
    void userChangedUiSetting();

    ThalrenEQProcessor& processor;

    // The painted background: texture, shading, rails and wood (the ground cached per layout).
    WindowChrome chrome;
    ChromeGeometry chromeGeometry() const;

    // Declared before every component that uses it, so it outlives them all.
    std::shared_ptr<CustomLookAndFeel> lookAndFeel;

    // The bars and panels, top to bottom.
    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<TrimMeterRow> trimMeterRow;
    std::unique_ptr<MicLinePanel> micLinePanel;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<EQFreqView> eqFreqView;
    std::unique_ptr<BottomBar> bottomBar;

    juce::TextButton eqCurveButton;
    bool curveExpanded = false;
    juce::TextButton eqKnobsButton;
    bool knobsVisible = true;
    bool compactLayout = false;

    OptionsMenu settingsMenu, presetMenu;

    // The gear's menu, the preset box's menu and the About box.
    void showSettingsMenu();
    void showPresetMenu();
    void showAboutDialog();
    std::vector<OptionsMenu::Item> buildSettingsMenuItems();
    void chooseLanguage (bool japanese);
    void chooseWindowSize (int percent);
    AboutDialog aboutDialog;

    // Timer state.
    float cpuPercent = 0.0f;
    int cpuTick = 0;
    float grHeldDb = 0.0f;
    int grHoldTicks = 0;
    float grShownDb = 0.0f; // what the bottom bar's clip meter shows
    int undoTick = 0;
    int numbersTick = 0;
    bool lastMono = false;
    int gpuUiState = 0; // BottomBar::GpuUi: off, pending, active, fallback
    struct DisplayCache
    {
        bool help = false, peak = false, fftEnabled = true;
        int fftSizeIndex = -1, octCorrIndex = -1, dbScale = -1, fftViewCycle = -1;
    } displayCache;
    int timerTicks = 0;

    // Help mode: the registered controls, the hovered one and the band (helpMode,
    // languageJa, helpAlpha, hoverTicks, hoveredComponent and helpTargets live there).
    HelpOverlay help { *this };
    void buildHelpTexts();
    void setHelpMode (bool on);

    ProportionalMinHeightConstrainer constrainer;
    juce::Point<int> pendingSizeFix;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    ScreenFit screenFit;

    static constexpr int kFftOrders[3] = { 11, 12, 13 };
    static constexpr float kOctCorrSlopes[3] = { 0.0f, 3.0f, 4.5f };

    void timerCallback() override;
    // Everything shown that is not a parameter, read again after the processor replaced
    // its state (host restore, preset, user default, slot switch or copy, channel copy).
    void presetStateReplaced() override;
    void stopUpdates() { stopTimer(); }
    void startUpdates() { startTimerHz (30); }

private:
    // The drive/clip/stereo panel decides which channel is edited and whether the channels are
    // linked.
    bool stereoLinked() const;
    int editedChannel() const;
    void wireCurveViewAndBottomBar();

    void setBarButtonTexts();
    void applyRestoredUiSettings();
    void applyLayoutSize();
    // Asks for a size that stands for the scale percent, shrunk to fit the display when needed.
    void setSizeWithinDisplay (juce::Point<int> wanted, int percent);
    void deferredHeightCorrection (int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThalrenEQEditor)
};

} // namespace korvid
