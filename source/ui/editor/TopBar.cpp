/*
 * Builds the editor's top strip from control groups, lays them out from both ends and draws the
 * icons over them. Requests for the preset menu, help and settings are passed from the groups to
 * the editor through the bar's callbacks, while the meter mode toggle belongs to the bar and is
 * handled here. State comes back the other way: refreshSlotDisplay reads the processor's active
 * slot, and the two sync methods take the value from their caller.
 */
#include "ui/editor/TopBar.h"

#include "processor/PluginProcessor.h"
#include "ui/toolkit/BarIcons.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{

// The slot group is given refreshSlotDisplay as its callback because a slot change also concerns
// the preset box, which lives in another group.
TopBar::TopBar (ThalrenEQProcessor& p)
    : processor (p),
      switches (p),
      presetControls (p),
      slotControls (p, [this] { refreshSlotDisplay(); }),
      stageControls (p),
      stereoControls (p),
      oversampleControl (p),
      helpAndGear()
{
    setName ("TopBar");
    for (auto* group :
         std::initializer_list<juce::Component*> { &switches, &presetControls, &slotControls, &stageControls,
                                                   &stereoControls, &oversampleControl, &helpAndGear })
        addAndMakeVisible (*group);

    // The handlers look up the bar's own callback when they fire, so the editor can assign it
    // after construction, and an unset one is skipped.
    presetControls.onMenuRequested = [this] {
        if (onPresetMenuRequested != nullptr)
            onPresetMenuRequested();
    };
    helpAndGear.onHelpToggled = [this] (bool on) {
        if (onHelpModeChanged != nullptr)
            onHelpModeChanged (on);
    };
    helpAndGear.onSettingsClicked = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };

    addAndMakeVisible (meterModeToggle);
    setTwoLabels (meterModeToggle, "Peak", "RMS");
    setStopColours (meterModeToggle, colours::toggleStops[0], colours::toggleStops[1], colours::toggleStops[1]);
    meterModeToggle.jumpTo (1);
    meterModeToggle.onClick = [this] {
        // Read before the toggle moves: from 1 (RMS) it glides to 0 and reports true for Peak,
        // from 0 it glides to 1 and reports false.
        const int old = meterModeToggle.targetPosition;
        meterModeToggle.glideTo (juce::jlimit (0, meterModeToggle.numPositions - 1, 1 - old));
        if (onMeterModeChanged != nullptr)
            onMeterModeChanged (old != 0);
    };
}

void TopBar::refreshSlotDisplay()
{
    // Read once, so both groups show the same slot even if it changes in between.
    const bool slotB = processor.presets.activeABSlot.load();
    slotControls.showSlot (slotB);
    presetControls.showSlotPreset (slotB);
}

void TopBar::syncMeterModeState (bool peak)
{
    // Peak is position 0 and RMS position 1, so true maps to 0.
    meterModeToggle.jumpTo (peak ? 0 : 1);
}

void TopBar::syncHelpBtnState (bool on)
{
    // Sends no notification, so a state set from outside is not reported back as a click.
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
    // A control whose key has no text gets no entry; the others overwrite what the map held for
    // them.
    const auto& texts = HelpTexts::get();
    for (const auto& [component, key] : entries)
        if (const auto it = texts.find (key); it != texts.end())
            targets[component] = it->second;
}

//==============================================================================
// The left groups run from the left edge and the right ones from the right edge, a pad
// between groups; the meter mode follows the A/B copy after a wider gap.
void TopBar::resized()
{
    const BarSlots s (getWidth());
    const int h = getHeight();

    int x = s.pad;
    switches.layOut (s, x, h);
    x += BarSwitches::widthFor (s) + s.pad;
    presetControls.layOut (s, x, h);
    x += PresetControls::widthFor (s) + s.pad;
    slotControls.layOut (s, x, h);
    x += SlotControls::widthFor (s) + s.R (18);
    styleToggleText (meterModeToggle, s);
    s.place (meterModeToggle, x, s.R (84));

    // Here right is the left edge of the group being placed, so each width is subtracted before
    // layOut, whereas x on the left side advances after it.
    int right = s.width - s.pad;
    right -= HelpAndGear::widthFor (s);
    helpAndGear.layOut (s, right, h);
    right -= OversampleControl::widthFor (s);
    oversampleControl.layOut (s, right, h);
    right -= s.R (12) + StereoControls::widthFor (s);
    stereoControls.layOut (s, right, h);
    right -= s.R (12) + StageControls::widthFor (s);
    stageControls.layOut (s, right, h);
}

void TopBar::paint (juce::Graphics& g)
{
    g.fillAll (colours::barBackground);
    g.setColour (colours::accent.withAlpha (0.7f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void TopBar::paintOverChildren (juce::Graphics& g)
{
    const float k = BarIcons::iconScale (*this);
    // The buttons are children of their groups, so their own bounds are relative to the group and
    // must be converted to the bar's coordinates.
    const auto inBar = [this] (const juce::Component& c) { return getLocalArea (&c, c.getLocalBounds()); };
    BarIcons::drawPower (g, inBar (bypassButton), bypassButton.getToggleState(), k);
    BarIcons::drawPolarity (g, inBar (polarityButton), polarityButton.getToggleState(), k);
    BarIcons::drawTray (g, inBar (saveButton), saveButton.getToggleState(), k, true);
    BarIcons::drawTray (g, inBar (loadButton), loadButton.getToggleState(), k, false);
    BarIcons::drawGear (g, inBar (settingsButton), settingsButton.getToggleState(), k);
    BarIcons::drawUndo (g, inBar (undoButton), undoButton.getToggleState(), k);
    BarIcons::drawRedo (g, inBar (redoButton), redoButton.getToggleState(), k);

    // The help switch shows a "?" in the bar's text face.
    auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    // Under another look-and-feel the cast gives null, and makeFont is handed a null typeface.
    g.setFont (makeFont (laf != nullptr ? laf->playRegular : nullptr, BarSlots (getWidth()).fontHeight()));
    g.setColour (colours::text);
    g.drawText ("?", inBar (helpButton), juce::Justification::centred, false);
}

} // namespace korvid
