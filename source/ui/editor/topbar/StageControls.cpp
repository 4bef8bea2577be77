/*
 * Drives the mode toggle and the tier button from four parameters. The toggle has two positions
 * but stands for two parameters, mode and hybridMode, so a change of either redraws it from both,
 * and chooseMode decides which of them a click writes. The tier button steps hybridTier, while
 * v10Mode can lock it without touching the chosen tier.
 */
#include "ui/editor/topbar/StageControls.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/topbar/ChoiceStep.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{
namespace
{
constexpr BarPair kRow { 30.0f, 4.0f, 180.0f };

// Gives the value in the parameter's own range rather than 0 to 1; a missing parameter reads as 0.
float plainValue (ThalrenEQProcessor& p, Param param)
{
    auto* parameter = p.apvts.getParameter (paramId (param));
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}
} // namespace

StageControls::StageControls (ThalrenEQProcessor& p)
    : processor (p)
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (modeToggle);
    setTwoLabels (modeToggle, "Standard", "Hybrid");
    setStopColours (modeToggle, colours::toggleStops[0], colours::accent, colours::accent);
    modeToggle.jumpTo (1);
    // chooseMode and the initial updates use both attachments without a null check, so the toggle
    // is wired only when both parameters exist.
    if (processor.apvts.getParameter (paramId (Param::mode)) != nullptr
        && processor.apvts.getParameter (paramId (Param::hybridMode)) != nullptr)
    {
        // The value passed in is ignored: the label and colours depend on both parameters, so
        // refreshModeToggle reads them itself.
        const auto refresh = [this] (float) { refreshModeToggle(); };
        modeAttachment = bindCallback (processor.apvts, Param::mode, refresh, &processor.undoManager);
        hybridModeAttachment = bindCallback (processor.apvts, Param::hybridMode, refresh, &processor.undoManager);
        modeAttachment->sendInitialUpdate();
        hybridModeAttachment->sendInitialUpdate();
        modeToggle.onChange = [this] (int position) { chooseMode (position); };
    }

    addAndMakeVisible (tierButton);
    styleCycleButton (tierButton);
    tierAttachment = bindCallback (
        processor.apvts, Param::hybridTier,
        [this] (float v) { applyHybridTierAppearance (juce::jlimit (0, 2, juce::roundToInt (v))); },
        &processor.undoManager);
    if (tierAttachment != nullptr)
    {
        tierButton.onCycle = [this] (int step) {
            if (auto* parameter = processor.apvts.getParameter (paramId (Param::hybridTier)))
                applyHybridTierAppearance (stepThreeWayChoice (*parameter, step));
        };
        tierAttachment->sendInitialUpdate();
    }
    v10Attachment = bindCallback (
        processor.apvts, Param::v10Mode,
        [this] (float v) {
        v10Locked = OnOffParameter::isOn (v);
        // The remembered tier is drawn again, so that locking and unlocking show at once.
        applyHybridTierAppearance (tierIndex);
        },
        &processor.undoManager);
    if (v10Attachment != nullptr)
        v10Attachment->sendInitialUpdate();
}

int StageControls::widthFor (const BarSlots& s)
{
    return kRow.width (s);
}

void StageControls::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    styleToggleText (modeToggle, s);
    kRow.place (s, tierButton, modeToggle);
}

void StageControls::chooseMode (int position)
{
    const int p = juce::jlimit (0, modeToggle.numPositions - 1, position);
    if (p != modeToggle.targetPosition)
        modeToggle.glideTo (p);
    if (p == 0)
    {
        // hybridMode is left alone here, which is how the chosen kind survives a stay in Standard.
        modeAttachment->setValueAsCompleteGesture (0.0f);
        return;
    }
    // Both are read before mode is written; afterwards mode would read 1, and arriving from
    // Standard would look like a second click. With mode 0 and hybridMode 2, hybridMode stays 2;
    // with mode 1, it goes from 1 to 2 or from 2 back to 1.
    const int m = juce::roundToInt (plainValue (processor, Param::mode));
    const int h = juce::roundToInt (plainValue (processor, Param::hybridMode));
    modeAttachment->setValueAsCompleteGesture (1.0f);
    // Clicking Hybrid again switches between Hybrid and Boost Hybrid; coming from Standard
    // keeps the Hybrid kind that was chosen before.
    if (m != 0)
        hybridModeAttachment->setValueAsCompleteGesture (h == 1 ? 2.0f : 1.0f);
    else if (h == 0)
        hybridModeAttachment->setValueAsCompleteGesture (1.0f);
}

void StageControls::refreshModeToggle()
{
    const float m = plainValue (processor, Param::mode);
    // Taken whatever the mode is, so even in Standard the second label names the kind a click
    // would bring back.
    const bool boost = juce::roundToInt (plainValue (processor, Param::hybridMode)) == 2;
    setTwoLabels (modeToggle, "Standard", boost ? "Boost Hybrid" : "Hybrid");
    setStopColours (modeToggle, colours::toggleStops[0], boost ? colours::heaviestSetting : colours::accent,
                    boost ? colours::heaviestSetting : colours::accent);
    modeToggle.jumpTo (juce::jmin (modeToggle.numPositions - 1, juce::roundToInt (m) != 0 ? 1 : 0));
}

void StageControls::applyHybridTierAppearance (int index)
{
    tierIndex = juce::jlimit (0, 2, index);
    tierButton.setEnabled (! v10Locked);
    // The lock changes only what is shown: with tier 2 chosen, a locked button reads "Hi" in the
    // plain colour and "Ex" again once unlocked. Tiers 0 and 1 share a text and differ by colour
    // alone.
    const int shown = v10Locked ? 0 : tierIndex;
    tierButton.setButtonText (shown == 2 ? "Ex" : "Hi");
    const auto colour = shown == 2 ? colours::engagedMode : shown == 1 ? colours::toggleStops[0] : colours::plainTier;
    tierButton.setColour (juce::TextButton::textColourOffId, colour);
    tierButton.setColour (juce::TextButton::textColourOnId, colour);
}

} // namespace korvid
