#include "ui/editor/topbar/SlotControls.h"

#include "processor/PluginProcessor.h"
#include "ui/toolkit/CustomLookAndFeel.h"

namespace korvid
{
namespace
{
constexpr BarPair kRow { 60.0f, 0.0f, 45.0f };
} // namespace

SlotControls::SlotControls (ThalrenEQProcessor& p, std::function<void()> showActive)
    : processor (p),
      showActiveSlot (std::move (showActive))
{
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (copyAbButton);
    styleBarButton (copyAbButton);
    addAndMakeVisible (abToggle);
    setTwoLabels (abToggle, "A", "B");
    abToggle.jumpTo (0);

    // The processor switches and tells the host; its message refreshes the bar.
    abToggle.onClick = [this] { processor.switchPreset (! processor.presets.chosenSlotOnB()); };
    showActiveSlot();
    // The processor follows the parameter itself (one switch whatever asked for it); the
    // bar only shows the slot that is active.
    presetAbAttachment = bindCallback (
        processor.apvts, Param::presetAB, [this] (float) { showActiveSlot(); }, &processor.undoManager);
    if (presetAbAttachment != nullptr)
        presetAbAttachment->sendInitialUpdate();

    copyAbButton.getProperties().set (props::fontHeightOverride, 14);
    copyAbButton.onClick = [this] {
        processor.runPendingSlotSwitch();
        if (processor.presets.activeABSlot.load())
            processor.copyPresetBToA();
        else
            processor.copyPresetAToB();
    };
}

int SlotControls::widthFor (const BarSlots& s)
{
    return kRow.width (s);
}

void SlotControls::showSlot (bool slotB)
{
    abToggle.glideTo (juce::jmin (abToggle.numPositions - 1, slotB ? 1 : 0));
    copyAbButton.setButtonText (slotB ? "B > A" : "A > B");
}

void SlotControls::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    styleToggleText (abToggle, s);
    kRow.place (s, abToggle, copyAbButton);
}

} // namespace korvid
