#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/editor/HelpOverlay.h"
#include "ui/editor/PresetList.h"
#include "ui/editor/TopBarFileDialog.h"
#include "ui/toolkit/ClickComboBox.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/FlashButton.h"
#include "ui/toolkit/OptionsMenu.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/SlideToggle.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvid
{

class ThalrenEQProcessor;

// The strip of controls along the top of the editor: bypass, polarity, undo and redo, the
// preset box with save and load, the A/B slots with their copy button, the meter mode, the
// non-linear stage's mode (Standard, Hybrid, Boost Hybrid) with the model tier and the
// oversampling, the stereo mode with the channel copy, the help switch and the gear.
// Everything it shows mirrors the processor: parameter attachments keep the controls in
// step with automation, undo and state loading.
class TopBar : public juce::Component
{
public:
    explicit TopBar (ThalrenEQProcessor&);
    ~TopBar() override;

    std::function<void()> onSettingsClicked;
    std::function<void (bool)> onMeterModeChanged; // true: Peak
    std::function<void()> onPresetMenuRequested;

    ThalrenEQProcessor& processor;
    std::vector<OptionsMenu::Item> presetMenuItems;

    juce::TextButton bypassButton { juce::String::fromUTF8 ("BYP") };
    juce::TextButton polarityButton { juce::String::fromUTF8 (u8"Ø") };
    juce::TextButton undoButton { juce::String::fromUTF8 (u8"↶") };
    juce::TextButton redoButton { juce::String::fromUTF8 (u8"↷") };
    ClickComboBox presetBox;
    std::vector<juce::File> presetFiles;
    juce::TextButton saveButton { "S" };
    juce::TextButton loadButton { "L" };
    SlideToggle abToggle;
    FlashButton copyAbButton { "A>B" };
    SlideToggle meterModeToggle;
    SlideToggle modeToggle;
    SlideToggle stereoModeToggle;
    FlashButton copyChannelButton { "L>R" };
    CycleButton oversampleButton { "1x" };
    CycleButton tierButton { "Hi" };
    juce::TextButton helpButton { "?" };
    juce::TextButton settingsButton { juce::String::fromUTF8 (u8"⚙") };

    ButtonBinding bypassAttachment, polarityAttachment;
    CallbackBinding tierAttachment, v10Attachment;
    bool v10Locked = false;
    int tierIndex = 0;
    CallbackBinding modeAttachment, hybridModeAttachment, msStereoAttachment, stereoLinkAttachment,
        oversampleAttachment, presetAbAttachment;
    bool editingSecondChannel = false;

    // The preset list (box, files and menu tree) from the user's preset folder.
    void rebuildPresetList();
    std::vector<OptionsMenu::Item> scanPresetDir (const juce::File& folder, const juce::String& prefix, int& nextId);
    void applyPresetSelection (int id);

    void setMonoMode (bool mono);
    void setActiveEqChannel (int channel);
    void registerHelpTargets (HelpTargetMap& targets);
    void syncMeterModeState (bool peak);
    void syncHelpBtnState (bool on);
    // The A/B toggle, the copy label and the preset box from the processor's slots.
    void refreshSlotDisplay();

    // The file dialogs of the save and load buttons (closed with the bar).
    TopBarFileDialog fileDialog;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void updateCopyLabel();
    void applyHybridTierAppearance (int index);
    void applyOsAppearance (int index);
    void refreshAbControls (bool slotB);
    void refreshModeToggle();
    void chooseMode (int position);
    void switchAbSlot();
    void copyChannel();
    void cycleParameter (Param param, int step, void (TopBar::*appearance) (int));
    juce::Component* dialogParent();
    void openSaveDialog();
    void openLoadDialog();
    std::vector<OptionsMenu::Item> toMenuRows (const std::vector<PresetFolderScan::Row>& rows);
    int boxIdForText (const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace korvid
