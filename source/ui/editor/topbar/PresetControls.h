#pragma once

#include "ui/editor/PresetList.h"
#include "ui/editor/TopBarFileDialog.h"
#include "ui/editor/topbar/BarSlots.h"
#include "ui/toolkit/ClickComboBox.h"
#include "ui/toolkit/OptionsMenu.h"

#include <functional>
#include <vector>

namespace korvid
{

class ThalrenEQProcessor;

// The preset box with its save and load buttons, and the list behind them: the box's items,
// the files they stand for and the menu tree, read from the user's preset folder. Choosing
// a preset keeps the processor's note of the current preset and of the active slot's one.
class PresetControls : public juce::Component
{
public:
    explicit PresetControls (ThalrenEQProcessor&);
    ~PresetControls() override;

    static int widthFor (const BarSlots&);

    // A click on the box asks for the preset menu.
    std::function<void()> onMenuRequested;

    std::vector<OptionsMenu::Item> presetMenuItems;
    ClickComboBox presetBox;
    std::vector<juce::File> presetFiles;
    juce::TextButton saveButton { "S" };
    juce::TextButton loadButton { "L" };
    // The file dialogs of the save and load buttons (closed with the bar).
    TopBarFileDialog fileDialog;

    void rebuildPresetList();
    std::vector<OptionsMenu::Item> scanPresetDir (const juce::File& folder, const juce::String& prefix, int& nextId);
    void applyPresetSelection (int id);
    // The box shows the preset the given slot holds.
    void showSlotPreset (bool slotB);

    // Takes the slot at x on a bar of the given grid and height, and places the controls in it.
    void layOut (const BarSlots&, int x, int height);

private:
    ThalrenEQProcessor& processor;

    juce::Component* dialogParent();
    void openSaveDialog();
    void openLoadDialog();
    std::vector<OptionsMenu::Item> toMenuRows (const std::vector<PresetFolderScan::Row>& rows);
    int boxIdForText (const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetControls)
};

} // namespace korvid
