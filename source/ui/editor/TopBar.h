#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/editor/HelpOverlay.h"
#include "ui/editor/topbar/BarSwitches.h"
#include "ui/editor/topbar/HelpAndGear.h"
#include "ui/editor/topbar/OversampleControl.h"
#include "ui/editor/topbar/PresetControls.h"
#include "ui/editor/topbar/SlotControls.h"
#include "ui/editor/topbar/StageControls.h"
#include "ui/editor/topbar/StereoControls.h"

#include <functional>
#include <vector>

namespace korvid
{

class ThalrenEQProcessor;

// The strip of controls along the top of the editor, in groups from left to right: bypass,
// polarity, undo and redo; the preset box with save and load; the A/B slots with their copy
// button; the meter mode; then from the right end: the gear and the help switch, the
// oversampling, the stereo mode with the channel copy, and the non-linear stage's mode with
// its model tier. Everything it shows mirrors the processor: parameter bindings keep the
// controls in step with automation, undo and state loading. The bar talks to the editor
// only through its callbacks.
class TopBar : public juce::Component
{
public:
    explicit TopBar (ThalrenEQProcessor&);

    std::function<void()> onSettingsClicked;
    std::function<void (bool)> onMeterModeChanged; // true: Peak
    std::function<void()> onPresetMenuRequested;
    std::function<void (bool)> onHelpModeChanged;

    ThalrenEQProcessor& processor;

    BarSwitches switches;
    PresetControls presetControls;
    SlotControls slotControls;
    SlideToggle meterModeToggle;
    StageControls stageControls;
    StereoControls stereoControls;
    OversampleControl oversampleControl;
    HelpAndGear helpAndGear;

    // The controls by the names the editor and the tests know them by.
    juce::TextButton& bypassButton = switches.bypassButton;
    juce::TextButton& polarityButton = switches.polarityButton;
    juce::TextButton& undoButton = switches.undoButton;
    juce::TextButton& redoButton = switches.redoButton;
    ClickComboBox& presetBox = presetControls.presetBox;
    std::vector<juce::File>& presetFiles = presetControls.presetFiles;
    std::vector<OptionsMenu::Item>& presetMenuItems = presetControls.presetMenuItems;
    juce::TextButton& saveButton = presetControls.saveButton;
    juce::TextButton& loadButton = presetControls.loadButton;
    TopBarFileDialog& fileDialog = presetControls.fileDialog;
    SlideToggle& abToggle = slotControls.abToggle;
    FlashButton& copyAbButton = slotControls.copyAbButton;
    SlideToggle& modeToggle = stageControls.modeToggle;
    CycleButton& tierButton = stageControls.tierButton;
    SlideToggle& stereoModeToggle = stereoControls.stereoModeToggle;
    FlashButton& copyChannelButton = stereoControls.copyChannelButton;
    CycleButton& oversampleButton = oversampleControl.oversampleButton;
    juce::TextButton& helpButton = helpAndGear.helpButton;
    juce::TextButton& settingsButton = helpAndGear.settingsButton;

    void rebuildPresetList() { presetControls.rebuildPresetList(); }
    void setMonoMode (bool mono) { stereoControls.setMonoMode (mono); }
    void setActiveEqChannel (int channel) { stereoControls.setActiveEqChannel (channel); }
    void registerHelpTargets (HelpTargetMap& targets);
    void syncMeterModeState (bool peak);
    void syncHelpBtnState (bool on);
    // The A/B toggle, the copy label and the preset box from the processor's slots.
    void refreshSlotDisplay();

    void paint (juce::Graphics&) override;
    // The icons of the text-less buttons, drawn in the bar's coordinates whatever group holds
    // the button, so each shape lands on the same pixels at every size.
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace korvid
