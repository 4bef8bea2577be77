#include "ui/editor/TopBar.h"

#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "processor/PluginProcessorParams.h"
#include "ui/editor/PluginEditor.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/UiScale.h"

namespace korvid
{
namespace
{
void setLabels (SlideToggle& t, const juce::String& a, const juce::String& b)
{
    t.labels[0] = a;
    t.labels[1] = b;
    t.labels[2] = {};
    t.numPositions = 2;
}

void setStops (SlideToggle& t, juce::Colour c0, juce::Colour c1, juce::Colour c2)
{
    t.stopColours[0] = c0;
    t.stopColours[1] = c1;
    t.stopColours[2] = c2;
    t.textColour = colours::text;
    t.repaint();
}

CallbackBinding attach (ThalrenEQProcessor& p, Param param, std::function<void (float)> fn)
{
    return bindCallback (p.apvts, param, std::move (fn), &p.undoManager);
}

float plainValue (ThalrenEQProcessor& p, Param param)
{
    auto* parameter = p.apvts.getParameter (paramId (param));
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

int activeSlot (ThalrenEQProcessor& p)
{
    return p.presets.activeSlot();
}

const char* kUserDefault = "User Default";
const char* kFactoryDefault = "Factory Default";
} // namespace

TopBar::TopBar (ThalrenEQProcessor& p)
    : processor (p)
{
    setName ("TopBar");
    // 1.–4. The ten buttons: colours, the blue frame, toggling; eight of them show icons.
    for (auto* b : { &bypassButton, &polarityButton, &undoButton, &redoButton, &saveButton, &loadButton,
                     static_cast<juce::TextButton*> (&copyAbButton),
                     static_cast<juce::TextButton*> (&copyChannelButton), &helpButton, &settingsButton })
    {
        addAndMakeVisible (*b);
        b->setColour (juce::TextButton::buttonColourId, colours::button);
        b->setColour (juce::TextButton::buttonOnColourId, colours::accent);
        b->setColour (juce::TextButton::textColourOffId, colours::text);
        b->setColour (juce::TextButton::textColourOnId, colours::darkText);
        b->getProperties().set (props::blueBorder, true);
    }
    for (auto* b : { &bypassButton, &polarityButton, &undoButton, &redoButton, &saveButton, &loadButton, &helpButton,
                     &settingsButton })
        b->setName (b->getButtonText());
    bypassButton.setClickingTogglesState (true);
    polarityButton.setClickingTogglesState (true);
    helpButton.setClickingTogglesState (true);
    helpButton.onClick = [this] {
        if (auto* editor = dynamic_cast<ThalrenEQEditor*> (getParentComponent()))
            editor->setHelpMode (helpButton.getToggleState());
    };
    for (auto* b : { &bypassButton, &polarityButton, &undoButton, &redoButton, &saveButton, &loadButton, &helpButton,
                     &settingsButton })
        b->setButtonText ({});

    // 5. Undo and redo.
    undoButton.onClick = [this] { processor.undoManager.undo(); };
    redoButton.onClick = [this] { processor.undoManager.redo(); };

    // 6. The preset box: a click opens the editor's preset menu.
    addAndMakeVisible (presetBox);
    presetBox.setColour (juce::ComboBox::backgroundColourId, colours::barBackground);
    presetBox.setColour (juce::ComboBox::outlineColourId, colours::accent);
    presetBox.getProperties().set (props::fontHeightOverride, 14);
    rebuildPresetList();
    presetBox.onChange = [this] { applyPresetSelection (presetBox.getSelectedId()); };
    presetBox.onClick = [this] {
        if (onPresetMenuRequested != nullptr)
            onPresetMenuRequested();
    };

    // 7. Save and load dialogs.
    saveButton.onClick = [this] { openSaveDialog(); };
    loadButton.onClick = [this] { openLoadDialog(); };

    // 8. A/B.
    addAndMakeVisible (abToggle);
    setLabels (abToggle, "A", "B");
    abToggle.jumpTo (0);

    // 9. Peak / RMS and the gear.
    addAndMakeVisible (meterModeToggle);
    setLabels (meterModeToggle, "Peak", "RMS");
    setStops (meterModeToggle, colours::toggleStops[0], colours::toggleStops[1], colours::toggleStops[1]);
    meterModeToggle.jumpTo (1);
    meterModeToggle.onClick = [this] {
        const int old = meterModeToggle.targetPosition;
        meterModeToggle.glideTo (juce::jlimit (0, meterModeToggle.numPositions - 1, 1 - old));
        if (onMeterModeChanged != nullptr)
            onMeterModeChanged (old != 0);
    };
    settingsButton.onClick = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };

    // 10. Bypass and polarity.
    bypassAttachment = bindButton (processor.apvts, Param::bypass, bypassButton);
    polarityAttachment = bindButton (processor.apvts, Param::polarity, polarityButton);

    // 11. Standard / Hybrid (Boost Hybrid).
    addAndMakeVisible (modeToggle);
    setLabels (modeToggle, "Standard", "Hybrid");
    setStops (modeToggle, colours::toggleStops[0], colours::accent, colours::accent);
    modeToggle.jumpTo (1);
    if (processor.apvts.getParameter (paramId (Param::mode)) != nullptr
        && processor.apvts.getParameter (paramId (Param::hybridMode)) != nullptr)
    {
        modeAttachment = attach (processor, Param::mode, [this] (float) { refreshModeToggle(); });
        hybridModeAttachment = attach (processor, Param::hybridMode, [this] (float) { refreshModeToggle(); });
        modeAttachment->sendInitialUpdate();
        hybridModeAttachment->sendInitialUpdate();
        modeToggle.onChange = [this] (int position) { chooseMode (position); };
    }

    // 12. Channel copy, only while the channels are not linked.
    copyChannelButton.getProperties().set (props::fontHeightOverride, 14);
    copyChannelButton.onClick = [this] { copyChannel(); };
    stereoLinkAttachment = attach (processor, Param::stereoLink,
                                   [this] (float v) { copyChannelButton.setEnabled (v <= 0.5f); });
    if (stereoLinkAttachment != nullptr)
        stereoLinkAttachment->sendInitialUpdate();

    // 13. L/R or M/S.
    addAndMakeVisible (stereoModeToggle);
    setLabels (stereoModeToggle, "L/R", "M/S");
    setStops (stereoModeToggle, colours::toggleStops[0], colours::engagedMode, colours::engagedMode);
    stereoModeToggle.jumpTo (0);
    msStereoAttachment = attach (processor, Param::msStereoMode, [this] (float v) {
        stereoModeToggle.jumpTo (juce::jmin (stereoModeToggle.numPositions - 1, v > 0.5f ? 1 : 0));
        updateCopyLabel();
    });
    if (msStereoAttachment != nullptr)
    {
        msStereoAttachment->sendInitialUpdate();
        stereoModeToggle.onClick = [this] {
            const int old = stereoModeToggle.targetPosition;
            stereoModeToggle.glideTo (1 - old);
            msStereoAttachment->setValueAsCompleteGesture (old != 0 ? 0.0f : 1.0f);
            updateCopyLabel();
        };
    }

    // 14. Oversampling and the model tier.
    for (auto* b : { &oversampleButton, &tierButton })
    {
        addAndMakeVisible (*b);
        b->setClickingTogglesState (false);
        b->getProperties().set (props::slideToggleButton, true);
        b->getProperties().set (props::fontHeightOverride, 13);
        b->setColour (juce::TextButton::buttonColourId, colours::barBackground);
        b->setColour (juce::TextButton::buttonOnColourId, colours::barBackground);
    }
    oversampleAttachment = attach (processor, Param::oversample,
                                   [this] (float v) { applyOsAppearance (juce::jlimit (0, 2, juce::roundToInt (v))); });
    if (oversampleAttachment != nullptr)
    {
        oversampleButton.onCycle = [this] (int step) {
            cycleParameter (Param::oversample, step, &TopBar::applyOsAppearance);
        };
        oversampleAttachment->sendInitialUpdate();
    }
    tierAttachment = attach (processor, Param::hybridTier, [this] (float v) {
        applyHybridTierAppearance (juce::jlimit (0, 2, juce::roundToInt (v)));
    });
    if (tierAttachment != nullptr)
    {
        tierButton.onCycle = [this] (int step) {
            cycleParameter (Param::hybridTier, step, &TopBar::applyHybridTierAppearance);
        };
        tierAttachment->sendInitialUpdate();
    }
    v10Attachment = attach (processor, Param::v10Mode, [this] (float v) {
        v10Locked = v > 0.5f;
        applyHybridTierAppearance (tierIndex);
    });
    if (v10Attachment != nullptr)
        v10Attachment->sendInitialUpdate();

    // 15. The A/B slot switch and its parameter.
    abToggle.onClick = [this] { switchAbSlot(); };
    refreshSlotDisplay();
    // The processor follows the parameter itself (one switch whatever asked for it); the
    // bar only shows the slot that is active.
    presetAbAttachment = attach (processor, Param::presetAB, [this] (float) { refreshSlotDisplay(); });
    if (presetAbAttachment != nullptr)
        presetAbAttachment->sendInitialUpdate();

    // 16. A/B copy.
    copyAbButton.getProperties().set (props::fontHeightOverride, 14);
    copyAbButton.onClick = [this] {
        if (processor.presets.activeABSlot.load())
            processor.copyPresetBToA();
        else
            processor.copyPresetAToB();
    };
}

TopBar::~TopBar()
{
    fileDialog.close();
    presetAbAttachment.reset();
    oversampleAttachment.reset();
    stereoLinkAttachment.reset();
    msStereoAttachment.reset();
    hybridModeAttachment.reset();
    modeAttachment.reset();
    v10Attachment.reset();
    tierAttachment.reset();
    polarityAttachment.reset();
    bypassAttachment.reset();
}

//==============================================================================
void TopBar::chooseMode (int position)
{
    const int p = juce::jlimit (0, modeToggle.numPositions - 1, position);
    if (p != modeToggle.targetPosition)
        modeToggle.glideTo (p);
    if (p == 0)
    {
        modeAttachment->setValueAsCompleteGesture (0.0f);
        return;
    }
    const int m = juce::roundToInt (plainValue (processor, Param::mode));
    const int h = juce::roundToInt (plainValue (processor, Param::hybridMode));
    modeAttachment->setValueAsCompleteGesture (1.0f);
    if (m != 0)
        hybridModeAttachment->setValueAsCompleteGesture (h == 1 ? 2.0f : 1.0f);
    else if (h == 0)
        hybridModeAttachment->setValueAsCompleteGesture (1.0f);
}

void TopBar::refreshModeToggle()
{
    const float m = plainValue (processor, Param::mode);
    const bool boost = juce::roundToInt (plainValue (processor, Param::hybridMode)) == 2;
    setLabels (modeToggle, "Standard", boost ? "Boost Hybrid" : "Hybrid");
    setStops (modeToggle, colours::toggleStops[0], boost ? colours::heaviestSetting : colours::accent,
              boost ? colours::heaviestSetting : colours::accent);
    modeToggle.jumpTo (juce::jmin (modeToggle.numPositions - 1, juce::roundToInt (m) != 0 ? 1 : 0));
}

// The processor switches and tells the host; its message refreshes the bar.
void TopBar::switchAbSlot()
{
    processor.switchPreset (! processor.presets.activeABSlot.load());
}

void TopBar::refreshSlotDisplay()
{
    refreshAbControls (processor.presets.activeABSlot.load());
}

void TopBar::refreshAbControls (bool slotB)
{
    abToggle.glideTo (juce::jmin (abToggle.numPositions - 1, slotB ? 1 : 0));
    copyAbButton.setButtonText (slotB ? "B > A" : "A > B");

    const auto name = processor.presets.getSlotPresetName (slotB ? 1 : 0);
    if (name.isEmpty())
    {
        presetBox.setSelectedId (processor.presets.currentPresetId.load(), juce::dontSendNotification);
        return;
    }
    const int c = boxIdForText (name);
    if (c == 0)
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
        return;
    }
    if (c >= 1 && c != processor.presets.currentPresetId.load())
    {
        const int slot = activeSlot (processor);
        processor.presets.currentPresetId = c;
        processor.presets.abSlotPresetId[slot] = c;
        processor.presets.setSlotPresetName (slot, name);
    }
    presetBox.setSelectedId (c, juce::dontSendNotification);
}

void TopBar::copyChannel()
{
    PresetSlots::Replacement replacement (processor.presets);
    replacement.markReplaced();
    processor.undoManager.beginNewTransaction();
    for (const auto& [base, second] : kEqBaseBPairs)
    {
        auto* from = processor.apvts.getParameter (paramId (editingSecondChannel ? second : base));
        auto* to = processor.apvts.getParameter (paramId (editingSecondChannel ? base : second));
        if (from == nullptr || to == nullptr)
            continue;
        setAsHostGesture (*to, from->getValue());
    }
}

void TopBar::cycleParameter (Param param, int step, void (TopBar::*appearance) (int))
{
    auto* parameter = processor.apvts.getParameter (paramId (param));
    if (parameter == nullptr)
        return;
    const int c = juce::jlimit (0, 2, juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue())));
    int n = (c + step) % 3;
    if (n < 0)
        n += 3;
    setAsHostGesture (*parameter, parameter->convertTo0to1 ((float) n));
    (this->*appearance) (n);
}

void TopBar::updateCopyLabel()
{
    auto* ms = processor.apvts.getParameter (paramId (Param::msStereoMode));
    const bool midSide = ms != nullptr && ms->getValue() > 0.5f;
    copyChannelButton.setButtonText (midSide ? (editingSecondChannel ? "S>M" : "M>S")
                                             : (editingSecondChannel ? "R>L" : "L>R"));
}

void TopBar::applyOsAppearance (int index)
{
    const int i = juce::jlimit (0, 2, index);
    static const char* texts[] = { "1x", "2x", "4x" };
    oversampleButton.setButtonText (texts[i]);
    const auto colour = i == 2 ? colours::heaviestSetting
        : i == 1               ? colours::toggleStops[0]
                               : colours::text.withAlpha (0.5f);
    oversampleButton.setColour (juce::TextButton::textColourOffId, colour);
    oversampleButton.setColour (juce::TextButton::textColourOnId, colour);
}

void TopBar::applyHybridTierAppearance (int index)
{
    tierIndex = juce::jlimit (0, 2, index);
    tierButton.setEnabled (! v10Locked);
    const int shown = v10Locked ? 0 : tierIndex;
    tierButton.setButtonText (shown == 2 ? "Ex" : "Hi");
    const auto colour = shown == 2 ? colours::engagedMode : shown == 1 ? colours::toggleStops[0] : colours::plainTier;
    tierButton.setColour (juce::TextButton::textColourOffId, colour);
    tierButton.setColour (juce::TextButton::textColourOnId, colour);
}

void TopBar::setMonoMode (bool mono)
{
    stereoModeToggle.setEnabled (! mono);
}

void TopBar::setActiveEqChannel (int channel)
{
    editingSecondChannel = channel > 0;
    updateCopyLabel();
}

void TopBar::syncMeterModeState (bool peak)
{
    meterModeToggle.jumpTo (peak ? 0 : 1);
}

void TopBar::syncHelpBtnState (bool on)
{
    helpButton.setToggleState (on, juce::dontSendNotification);
}

void TopBar::registerHelpTargets (HelpTargetMap& targets)
{
    const std::pair<juce::Component*, const char*> entries[] = {
        { &bypassButton, paramId (Param::bypass) },
        { &polarityButton, paramId (Param::polarity) },
        { &helpButton, "helpToggle" },
        { &oversampleButton, paramId (Param::oversample) },
        { &tierButton, paramId (Param::hybridTier) },
        { &modeToggle, paramId (Param::mode) },
        { &abToggle, paramId (Param::presetAB) },
        { &presetBox, "preset" },
        { &saveButton, "presetSave" },
        { &loadButton, "presetLoad" },
        { &copyAbButton, "copyAB" },
        { &copyChannelButton, "copyLR" },
        { &stereoModeToggle, paramId (Param::msStereoMode) },
        { &meterModeToggle, "meterMode" },
        { &undoButton, "undo" },
        { &redoButton, "redo" },
        { &settingsButton, "settings" },
    };
    const auto& texts = HelpTexts::get();
    for (const auto& [component, key] : entries)
        if (const auto it = texts.find (key); it != texts.end())
            targets[component] = it->second;
}

//==============================================================================
juce::Component* TopBar::dialogParent()
{
    // The editor itself (in a host the top-level component is the host wrapper's).
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return getTopLevelComponent();
}

void TopBar::openSaveDialog()
{
    auto* parent = dialogParent();
    const auto dir = processor.getUserPresetDirectory();
    dir.createDirectory();
    fileDialog.launch (TopBarFileDialog::Mode::save, parent != nullptr ? *parent : *this, dir,
                       [this] (const juce::File& chosen) { processor.savePresetAs (chosen); });
}

void TopBar::openLoadDialog()
{
    auto* parent = dialogParent();
    const auto dir = processor.getUserPresetDirectory();
    const auto start = dir.isDirectory() ? dir : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    fileDialog.launch (TopBarFileDialog::Mode::load, parent != nullptr ? *parent : *this, start,
                       [this] (const juce::File& chosen) { processor.loadPresetFromPath (chosen, false, true); });
}

//==============================================================================
int TopBar::boxIdForText (const juce::String& text) const
{
    for (int i = 0; i < presetBox.getNumItems(); ++i)
        if (presetBox.getItemText (i) == text)
            return presetBox.getItemId (i);
    return 0;
}

std::vector<OptionsMenu::Item> TopBar::toMenuRows (const std::vector<PresetFolderScan::Row>& rows)
{
    std::vector<OptionsMenu::Item> items;
    for (const auto& row : rows)
    {
        OptionsMenu::Item item;
        item.text = row.text;
        if (row.isSection())
        {
            item.kind = OptionsMenu::Item::Kind::section;
            item.children = toMenuRows (row.children);
        }
        else
        {
            item.kind = OptionsMenu::Item::Kind::action;
            item.group = row.id;
            item.action = [safe = juce::Component::SafePointer<TopBar> (this), id = row.id] {
                if (safe == nullptr)
                    return;
                safe->presetBox.setSelectedId (id, juce::dontSendNotification);
                safe->applyPresetSelection (id);
            };
        }
        items.push_back (std::move (item));
    }
    return items;
}

std::vector<OptionsMenu::Item> TopBar::scanPresetDir (const juce::File& folder, const juce::String& prefix, int& nextId)
{
    PresetFolderScan scan;
    const auto rows = scan.scan (folder, prefix, nextId);
    for (const auto& entry : scan.getEntries())
    {
        presetFiles.push_back (entry.file);
        presetBox.addItem (entry.boxText, entry.id);
    }
    return toMenuRows (rows);
}

void TopBar::rebuildPresetList()
{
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
        auto rows = toMenuRows ({ PresetFolderScan::Row { text, id, {} } });
        presetMenuItems.push_back (std::move (rows.front()));
    }

    const auto folder = processor.getUserPresetDirectory();
    if (folder.isDirectory())
    {
        int nextId = kPresetIdFirstFile;
        auto rows = scanPresetDir (folder, {}, nextId);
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
        const int slot = activeSlot (processor);
        const int m = boxIdForText (prevText);
        if (m != 0)
        {
            presetBox.setSelectedId (m, juce::dontSendNotification);
            if (m != prevId)
            {
                processor.presets.currentPresetId = m;
                processor.presets.abSlotPresetId[slot] = m;
                processor.presets.setSlotPresetName (slot, prevText);
            }
        }
        else if (processor.presets.currentPresetId.load() == prevId)
        {
            // The preset is gone: its old id would now name another file and tick the
            // wrong row, so nothing is current.
            processor.presets.currentPresetId = 0;
            processor.presets.abSlotPresetId[slot] = 0;
        }
    }
}

void TopBar::applyPresetSelection (int id)
{
    const int slot = activeSlot (processor);
    const int prevId = processor.presets.currentPresetId.load();
    const int prevSlotId = processor.presets.abSlotPresetId[slot].load();
    const auto prevSlotName = processor.presets.getSlotPresetName (slot);

    processor.presets.currentPresetId = id;
    processor.presets.abSlotPresetId[slot] = id;
    if (const auto text = presetBox.getText(); text.isNotEmpty())
        processor.presets.setSlotPresetName (slot, text);

    bool loaded = true;
    if (id >= kPresetIdFirstFile)
    {
        const auto index = (size_t) (id - kPresetIdFirstFile);
        if (index < presetFiles.size())
            loaded = processor.loadPresetFromPath (presetFiles[index], false, true);
    }
    else if (id == kPresetIdFactoryDefault)
        processor.applyFactoryPreset ({});
    else if (id == kPresetIdUserDefault)
        loaded = processor.loadPresetFromPath (
            processor.getUserPresetDirectory().getChildFile (juce::String (kUserDefault) + ".plpd"), true, true);

    if (! loaded)
    {
        // The parameters are untouched by a failed load: the box and the bookkeeping go back
        // to what is loaded (the processor has shown its warning).
        presetBox.setSelectedId (prevId, juce::dontSendNotification);
        processor.presets.currentPresetId = prevId;
        processor.presets.abSlotPresetId[slot] = prevSlotId;
        processor.presets.setSlotPresetName (slot, prevSlotName);
    }
}

//==============================================================================
void TopBar::resized()
{
    const int W = getWidth();
    const auto R = [W] (float v) { return designToPixels (v, W); };

    auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    const float fontHeight = juce::jlimit (9.0f, 28.0f, (float) W * 14.0f / (float) kDesignWidth);
    for (auto* t : { &abToggle, &meterModeToggle, &modeToggle, &stereoModeToggle })
    {
        if (laf != nullptr)
            t->typeface = laf->playRegular;
        t->fontHeight = fontHeight;
        t->repaint();
    }

    const int p = R (8), g = R (2), b = R (36), y = R (6), h = R (28);
    const auto place = [g, y, h] (juce::Component& c, int slotStart, int slotWidth) {
        c.setBounds (slotStart + g, y, slotWidth - 2 * g, h);
    };

    place (bypassButton, p, b);
    place (polarityButton, p + b, b);
    place (undoButton, 2 * p + 2 * b, b);
    place (redoButton, 2 * p + 3 * b, b);
    place (presetBox, 3 * p + 4 * b, R (200));
    place (saveButton, 4 * p + 4 * b + R (200), b);
    place (loadButton, 4 * p + 5 * b + R (200), b);
    const int ab = 5 * p + 6 * b + R (200);
    place (abToggle, ab, R (60));
    const int copyAb = ab + R (60);
    place (copyAbButton, copyAb, R (45));
    place (meterModeToggle, copyAb + R (45) + R (18), R (84));

    const int q = W - p - R (30);
    place (settingsButton, q, R (30));
    place (helpButton, q - R (30), R (30));
    const int os = q - R (30) - R (38);
    place (oversampleButton, os, R (38));
    const int copyCh = os - R (12) - R (48);
    place (copyChannelButton, copyCh, R (48));
    const int stereo = copyCh - R (6) - R (64);
    place (stereoModeToggle, stereo, R (64));
    const int mode = stereo - R (12) - R (180);
    place (modeToggle, mode, R (180));
    place (tierButton, mode - R (4) - R (30), R (30));
}

void TopBar::paint (juce::Graphics& g)
{
    g.fillAll (colours::barBackground);
    g.setColour (colours::accent.withAlpha (0.7f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void TopBar::paintOverChildren (juce::Graphics& g)
{
    auto* top = getTopLevelComponent();
    const float k = top != nullptr && top->getWidth() > 0
        ? juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / (float) kDesignWidth)
        : 1.0f;
    const float t = 1.5f * k;
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto iconColour = [] (const juce::Button& b) {
        return b.getToggleState() ? juce::Colours::white : colours::text;
    };
    const auto centre = [] (const juce::Component& c) { return c.getBounds().toFloat().getCentre(); };
    // The icon size limits grow with the window (at 100 % they are 10 and 18 pixels), so the
    // icons keep their proportion to the buttons at large sizes.
    const auto size = [k] (const juce::Component& c) {
        return juce::jlimit (10.0f * k, 18.0f * k, 0.52f * (float) c.getHeight());
    };

    // Power symbol.
    {
        const auto c = centre (bypassButton);
        const float s = size (bypassButton);
        juce::Path p;
        p.addCentredArc (c.x, c.y, 0.45f * s, 0.45f * s, 0.0f, 1.0995574f, 5.183628f, true);
        p.startNewSubPath (c.x, c.y - 0.5175f * s);
        p.lineTo (c.x, c.y - 0.09f * s);
        g.setColour (iconColour (bypassButton));
        g.strokePath (p, stroke);
    }
    // Polarity: a slashed circle.
    {
        const auto c = centre (polarityButton);
        const float s = size (polarityButton);
        juce::Path p;
        p.addEllipse (c.x - 0.42f * s, c.y - 0.42f * s, 0.84f * s, 0.84f * s);
        p.startNewSubPath (c.x - 0.29694f * s, c.y + 0.29694f * s);
        p.lineTo (c.x + 0.29694f * s, c.y - 0.29694f * s);
        g.setColour (iconColour (polarityButton));
        g.strokePath (p, stroke);
    }
    // Save and load: an arrow into or out of a tray.
    for (const bool save : { true, false })
    {
        const auto& button = save ? saveButton : loadButton;
        const auto c = centre (button);
        const float s = size (button);
        const float trayTop = c.y - s * 0.5f, left = c.x - s * 0.5f;
        juce::Path p;
        if (save)
        {
            p.startNewSubPath (c.x, trayTop + 0.1f * s);
            p.lineTo (c.x, trayTop + 0.6f * s);
            p.startNewSubPath (c.x - 0.3f * s, trayTop + 0.3f * s);
            p.lineTo (c.x, trayTop + 0.6f * s);
            p.lineTo (c.x + 0.3f * s, trayTop + 0.3f * s);
        }
        else
        {
            p.startNewSubPath (c.x, trayTop + 0.6f * s);
            p.lineTo (c.x, trayTop + 0.1f * s);
            p.startNewSubPath (c.x - 0.3f * s, trayTop + 0.4f * s);
            p.lineTo (c.x, trayTop + 0.1f * s);
            p.lineTo (c.x + 0.3f * s, trayTop + 0.4f * s);
        }
        p.startNewSubPath (left + 0.15f * s, trayTop + 0.7f * s);
        p.lineTo (left + 0.15f * s, trayTop + 0.95f * s);
        p.lineTo (left + 0.85f * s, trayTop + 0.95f * s);
        p.lineTo (left + 0.85f * s, trayTop + 0.7f * s);
        g.setColour (iconColour (button));
        g.strokePath (p, stroke);
    }
    // Gear: 24 corners and a hub.
    {
        const auto c = centre (settingsButton);
        const float s = size (settingsButton);
        const float r0 = 0.312f * s, r1 = 0.48f * s;
        juce::Path p;
        bool first = true;
        for (int corner = 0; corner < 6; ++corner)
        {
            const float a = -90.0f + 60.0f * (float) corner;
            for (const auto& [radius, offset] :
                 { std::pair<float, float> { r0, 0.0f }, { r1, 18.0f }, { r1, 30.0f }, { r0, 42.0f } })
            {
                const float rad = juce::degreesToRadians (a + offset);
                const juce::Point<float> pt { c.x + radius * std::cos (rad), c.y + radius * std::sin (rad) };
                if (first)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);
                first = false;
            }
        }
        p.closeSubPath();
        p.addEllipse (c.x - 0.1536f * s, c.y - 0.1536f * s, 0.3072f * s, 0.3072f * s);
        g.setColour (iconColour (settingsButton));
        g.strokePath (p, stroke);
    }
    // Undo and redo: filled arrows.
    for (const bool undo : { true, false })
    {
        static const juce::Path undoPath = juce::Drawable::parseSVGPath (
            "M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12-1.88 3.54 0 6.55 2.31 7.6 "
            "5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z");
        static const juce::Path redoPath = juce::Drawable::parseSVGPath (
            "M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16c1.05-3.19 4.05-5.5 7.6-5.5 1.95 "
            "0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z");
        const auto& button = undo ? undoButton : redoButton;
        auto path = undo ? undoPath : redoPath;
        if (path.isEmpty())
            continue;
        const float side = juce::jlimit (12.0f * k, 22.0f * k, 0.62f * (float) button.getHeight());
        const auto square = juce::Rectangle<float> (side, side).withCentre (centre (button));
        path.applyTransform (path.getTransformToScaleToFit (square, true, juce::Justification::centred));
        g.setColour (iconColour (button));
        g.fillPath (path);
    }
    // "?".
    {
        auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
        const float height = juce::jlimit (9.0f, 28.0f, (float) getWidth() * 14.0f / (float) kDesignWidth);
        g.setFont (makeFont (laf != nullptr ? laf->playRegular : nullptr, height));
        g.setColour (colours::text);
        g.drawText ("?", helpButton.getBounds(), juce::Justification::centred, false);
    }
}

} // namespace korvid
