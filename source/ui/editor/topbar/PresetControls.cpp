/*
 * Fills the preset box and the menu tree from one scan of the user's preset folder, and loads what
 * is picked in either. Both routes end in applyPresetSelection, which turns an id into a file or a
 * built-in default and hands the processor a label with it. File ids are only positions in the
 * latest scan, so after a rebuild or a slot change a preset is found again by its text. The box is
 * set without notification throughout, so that showing a preset does not load it.
 */
#include "ui/editor/topbar/PresetControls.h"

#include "processor/PluginProcessor.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{
namespace
{
const char* kUserDefault = "User Default";
const char* kFactoryDefault = "Factory Default";
} // namespace

PresetControls::PresetControls (ThalrenEQProcessor& p)
    : processor (p)
{
    setInterceptsMouseClicks (false, true);
    for (auto* b : { &saveButton, &loadButton })
    {
        addAndMakeVisible (*b);
        styleBarButton (*b);
        // The name takes the text before the next line clears it.
        b->setName (b->getButtonText());
        b->setButtonText ({});
    }

    addAndMakeVisible (presetBox);
    presetBox.setColour (juce::ComboBox::backgroundColourId, colours::barBackground);
    presetBox.setColour (juce::ComboBox::outlineColourId, colours::accent);
    presetBox.getProperties().set (props::fontHeightOverride, 14);
    rebuildPresetList();
    presetBox.onChange = [this] { applyPresetSelection (presetBox.getSelectedId()); };
    presetBox.onClick = [this] {
        if (onMenuRequested != nullptr)
            onMenuRequested();
    };

    fileDialog.onUnreadableName = [this] { processor.warnUnreadableFileName(); };
    saveButton.onClick = [this] { openSaveDialog(); };
    loadButton.onClick = [this] { openLoadDialog(); };
}

PresetControls::~PresetControls()
{
    // The dialog's callbacks capture this, so it is closed while the members they use still exist.
    fileDialog.close();
}

int PresetControls::widthFor (const BarSlots& s)
{
    return s.pad + 2 * s.button + s.R (200);
}

void PresetControls::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    // From the left: the box, a pad, then save and load side by side, which adds up to widthFor.
    const int box = s.R (200);
    s.place (presetBox, 0, box);
    s.place (saveButton, s.pad + box, s.button);
    s.place (loadButton, s.pad + box + s.button, s.button);
}

//==============================================================================
juce::Component* PresetControls::dialogParent()
{
    // The editor itself (in a host the top-level component is the host wrapper's).
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return getTopLevelComponent();
}

void PresetControls::openSaveDialog()
{
    auto* parent = dialogParent();
    const auto dir = processor.getUserPresetDirectory();
    // Created first, so that the dialog can start in the preset folder even before anything was
    // saved there.
    dir.createDirectory();
    fileDialog.launch (TopBarFileDialog::Mode::save, parent != nullptr ? *parent : *this, dir,
                       [this] (const juce::File& chosen) { processor.savePresetAs (chosen); });
}

void PresetControls::openLoadDialog()
{
    auto* parent = dialogParent();
    const auto dir = processor.getUserPresetDirectory();
    // Loading does not create the folder: while it is missing, the dialog starts in the user's
    // documents.
    const auto start = dir.isDirectory() ? dir : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    fileDialog.launch (TopBarFileDialog::Mode::load, parent != nullptr ? *parent : *this, start,
                       [this] (const juce::File& chosen) { processor.loadPresetFromPath (chosen, false, true); });
}

//==============================================================================
int PresetControls::boxIdForText (const juce::String& text) const
{
    // The first item with this text wins. No item can have the id 0, so 0 is free to mean that
    // none matched.
    for (int i = 0; i < presetBox.getNumItems(); ++i)
        if (presetBox.getItemText (i) == text)
            return presetBox.getItemId (i);
    return 0;
}

std::vector<OptionsMenu::Item> PresetControls::toMenuRows (const std::vector<PresetFolderScan::Row>& rows)
{
    std::vector<OptionsMenu::Item> items;
    for (const auto& row : rows)
    {
        OptionsMenu::Item item;
        item.text = row.text;
        if (row.isSection())
        {
            item.kind = OptionsMenu::Item::Kind::section;
            // Sections nest: the same conversion runs on the children, to whatever depth the rows
            // have.
            item.children = toMenuRows (row.children);
        }
        else
        {
            item.kind = OptionsMenu::Item::Kind::action;
            item.group = row.id;
            // The menu item may outlive this group; the safe pointer then turns null and the
            // action does nothing.
            item.action = [safe = juce::Component::SafePointer<PresetControls> (this), id = row.id] {
                if (safe == nullptr)
                    return;
                // The box is set silently and the load called directly. Left to the box's change
                // message, picking the row that is already selected would not load it again.
                safe->presetBox.setSelectedId (id, juce::dontSendNotification);
                safe->applyPresetSelection (id);
            };
        }
        items.push_back (std::move (item));
    }
    return items;
}

std::vector<OptionsMenu::Item> PresetControls::scanPresetDir (const juce::File& folder, const juce::String& prefix,
                                                              int& nextId)
{
    PresetFolderScan scan;
    const auto rows = scan.scan (folder, prefix, nextId);
    // applyPresetSelection looks a file up at id - kPresetIdFirstFile. The entries must therefore
    // come in the order of their ids, starting there and without gaps, or a row would load another
    // row's file.
    for (const auto& entry : scan.getEntries())
    {
        presetFiles.push_back (entry.file);
        presetBox.addItem (entry.boxText, entry.id);
    }
    return toMenuRows (rows);
}

void PresetControls::rebuildPresetList()
{
    // Both are read before the box is cleared: the text finds the preset in the new list, and the
    // old id tells whether it moved.
    const int prevId = presetBox.getSelectedId();
    const auto prevText = presetBox.getText();

    presetBox.clear (juce::dontSendNotification);
    presetFiles.clear();
    presetMenuItems.clear();

    presetBox.addItem (kUserDefault, kPresetIdUserDefault);
    presetBox.addItem (kFactoryDefault, kPresetIdFactoryDefault);
    for (const auto& [text, id] : { std::pair<const char*, int> { kUserDefault, kPresetIdUserDefault },
                                    std::pair<const char*, int> { kFactoryDefault, kPresetIdFactoryDefault } })
    {
        // The two built-in rows go through the same conversion as the files, so they get the same
        // guarded action.
        auto rows = toMenuRows ({ PresetFolderScan::Row { text, id, {} } });
        presetMenuItems.push_back (std::move (rows.front()));
    }

    const auto folder = processor.getUserPresetDirectory();
    if (folder.isDirectory())
    {
        int nextId = kPresetIdFirstFile;
        auto rows = scanPresetDir (folder, {}, nextId);
        // The separator is added only when rows follow it; with an empty or missing folder the
        // menu ends after the two defaults.
        if (! rows.empty())
        {
            OptionsMenu::Item separator;
            separator.kind = OptionsMenu::Item::Kind::separator;
            presetMenuItems.push_back (std::move (separator));
            for (auto& row : rows)
                presetMenuItems.push_back (std::move (row));
        }
    }

    if (prevId > 0 && prevText.isNotEmpty())
    {
        const int m = boxIdForText (prevText);
        if (m != 0)
        {
            // The preset is still the loaded one, only its id may differ. If it was third among
            // the files and a new file now scans ahead of it, its id goes from kPresetIdFirstFile
            // + 2 to + 3, and the processor's note has to follow.
            presetBox.setSelectedId (m, juce::dontSendNotification);
            if (m != prevId)
                processor.presets.setLivePreset (m, prevText);
        }
        else
        {
            // The preset is gone: its old id would now name another file and tick the
            // wrong row, so nothing is current.
            processor.presets.forgetLivePreset (prevId);
        }
    }
}

void PresetControls::applyPresetSelection (int id)
{
    // The preset's id and name go to the slot the host has chosen when the load lands there
    // (after a switch the host asked for, which shows its own slot's preset meanwhile), so the
    // name is the picked row's, read first.
    const PresetLabel label { id, presetBox.getItemText (presetBox.indexOfItemId (id)) };
    // Read before the load, which may change the current id; a failed load needs the old one to
    // put the box back.
    const int previous = processor.presets.currentPresetId.load();
    presetBox.setSelectedId (id, juce::dontSendNotification);

    bool loaded = true;
    if (id >= kPresetIdFirstFile)
    {
        // Ids count up from the first file's: kPresetIdFirstFile + 3 is presetFiles[3]. The bounds
        // check keeps an id beyond the list from reading past its end.
        const auto index = (size_t) (id - kPresetIdFirstFile);
        if (index < presetFiles.size())
            loaded = processor.loadPresetFromPath (presetFiles[index], false, true, label);
    }
    else if (id == kPresetIdFactoryDefault)
        processor.applyFactoryPreset ({}, label);
    else if (id == kPresetIdUserDefault)
        loaded = processor.loadPresetFromPath (
            processor.getUserPresetDirectory().getChildFile (juce::String (kUserDefault) + ".plpd"), true, true, label);

    // The parameters are untouched by a failed load: the box goes back to what is loaded (the
    // processor has shown its warning).
    if (! loaded)
        presetBox.setSelectedId (previous, juce::dontSendNotification);
}

void PresetControls::showSlotPreset (bool slotB)
{
    // The slot's preset is kept by name, slot A at 0 and slot B at 1, because an id may have
    // changed since the slot was filled.
    const auto name = processor.presets.getSlotPresetName (slotB ? 1 : 0);
    if (name.isEmpty())
    {
        // A slot without a name falls back to the processor's current preset id.
        presetBox.setSelectedId (processor.presets.currentPresetId.load(), juce::dontSendNotification);
        return;
    }
    const int c = boxIdForText (name);
    if (c == 0)
    {
        // The named preset is not in the list, so the box selects nothing rather than a wrong row;
        // the processor's note is left as it is.
        presetBox.setSelectedId (0, juce::dontSendNotification);
        return;
    }
    // The name may now have another id than the processor holds, so its note is brought in line
    // before the box shows it.
    if (c >= 1 && c != processor.presets.currentPresetId.load())
        processor.presets.setLivePreset (c, name);
    presetBox.setSelectedId (c, juce::dontSendNotification);
}

} // namespace korvid
