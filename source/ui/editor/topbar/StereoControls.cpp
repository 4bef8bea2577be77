/*
 * Drives the bar's stereo pair: a two-stop mode toggle and a button that copies one channel's EQ
 * to the other. State comes in through two parameter bindings: the link parameter enables or greys
 * the button, and the M/S parameter moves the toggle and rewrites the button's text. A toggle
 * click writes the M/S parameter back as one gesture. The edited channel is pushed in from outside
 * and sets both the text and the copy direction, so the two agree.
 */
#include "ui/editor/topbar/StereoControls.h"

#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"
#include "processor/PluginProcessorParams.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/Palette.h"

namespace korvid
{
namespace
{
constexpr BarPair kRow { 64.0f, 6.0f, 48.0f };
} // namespace

StereoControls::StereoControls (ThalrenEQProcessor& p)
    : processor (p)
{
    // Only the children take clicks; those in the gaps pass through to what lies behind.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (copyChannelButton);
    styleBarButton (copyChannelButton);
    copyChannelButton.getProperties().set (props::fontHeightOverride, 14);
    copyChannelButton.onClick = [this] { copyChannel(); };
    stereoLinkAttachment = bindCallback (
        processor.apvts, Param::stereoLink,
        [this] (float v) { copyChannelButton.setEnabled (! OnOffParameter::isOn (v)); }, &processor.undoManager);
    if (stereoLinkAttachment != nullptr)
        stereoLinkAttachment->sendInitialUpdate();

    addAndMakeVisible (stereoModeToggle);
    setTwoLabels (stereoModeToggle, "L/R", "M/S");
    setStopColours (stereoModeToggle, colours::toggleStops[0], colours::engagedMode, colours::engagedMode);
    stereoModeToggle.jumpTo (0);
    msStereoAttachment = bindCallback (
        processor.apvts, Param::msStereoMode,
        [this] (float v) {
        // On is stop 1, off is stop 0; the limit keeps the index within the toggle's stops.
        stereoModeToggle.jumpTo (juce::jmin (stereoModeToggle.numPositions - 1, OnOffParameter::isOn (v) ? 1 : 0));
        updateCopyLabel();
        },
        &processor.undoManager);
    if (msStereoAttachment != nullptr)
    {
        msStereoAttachment->sendInitialUpdate();
        // Installed only when the binding exists, because the handler dereferences it.
        stereoModeToggle.onClick = [this] {
            // Reads the stop being headed for, so a click in mid-glide reverses it: heading for 1
            // gives stop 0 and writes 0.0.
            const int old = stereoModeToggle.targetPosition;
            stereoModeToggle.glideTo (1 - old);
            msStereoAttachment->setValueAsCompleteGesture (old != 0 ? 0.0f : 1.0f);
            updateCopyLabel();
        };
    }
}

int StereoControls::widthFor (const BarSlots& s)
{
    return kRow.width (s);
}

void StereoControls::layOut (const BarSlots& s, int x, int height)
{
    setBounds (x, 0, widthFor (s), height);
    styleToggleText (stereoModeToggle, s);
    kRow.place (s, stereoModeToggle, copyChannelButton);
}

void StereoControls::setMonoMode (bool mono)
{
    stereoModeToggle.setEnabled (! mono);
}

void StereoControls::setActiveEqChannel (int channel)
{
    editingSecondChannel = channel > 0;
    updateCopyLabel();
}

void StereoControls::updateCopyLabel()
{
    auto* ms = processor.apvts.getParameter (paramId (Param::msStereoMode));
    const bool midSide = ms != nullptr && OnOffParameter::isOn (ms->getValue());
    copyChannelButton.setButtonText (midSide ? (editingSecondChannel ? "S>M" : "M>S")
                                             : (editingSecondChannel ? "R>L" : "L>R"));
}

// The whole copy is one undo step and replaces what the active slot held.
void StereoControls::copyChannel()
{
    // Lives to the end of the function, so it spans all the writes below.
    PresetSlots::Replacement replacement (processor.presets);
    replacement.markReplaced();
    processor.undoManager.beginNewTransaction();
    for (const auto& [base, second] : kEqBaseBPairs)
    {
        auto* from = processor.apvts.getParameter (paramId (editingSecondChannel ? second : base));
        auto* to = processor.apvts.getParameter (paramId (editingSecondChannel ? base : second));
        // A pair lacking either parameter is skipped; the others are still copied.
        if (from == nullptr || to == nullptr)
            continue;
        setAsHostGesture (*to, from->getValue());
    }
}

} // namespace korvid
