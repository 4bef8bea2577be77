#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/panels/ImageToggleButton.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/InlineValueEditor.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/KnobComponent.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace korvid
{

class ThalrenEQProcessor;

// The four-band equaliser section: per band a frequency knob stacked concentrically over a
// larger gain knob, the two shelf/bell switches, the EQ-in switch and the three Continuous
// buttons. It edits the first channel's band parameters or their "B" twins, follows the
// stepping parameters, relabels the mid bands in "Style A", mutes a band's gain on a right
// click, paints the scale labels round each pair (clickable) and, in continuous-gain mode,
// gain readouts that open a typed editor on a double-click. In the compact layout only a row
// of text buttons remains.
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (ThalrenEQProcessor&);
    ~EQPanel() override;

    void setActiveEqChannel (int channel);
    void setCompactControlsOnly (bool compact);
    void refreshEqGainBypassUI();
    void registerHelpTargets (HelpTargetMap& map);

    // Called after every gain mute toggle (the editor rebuilds the curve).
    std::function<void()> onBandMuteToggled;

    int getActiveEqChannel() const noexcept { return activeEqChannel; }
    bool isCompactControlsOnly() const noexcept { return compactControlsOnly; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The scale label at p: band, kind (0 gain, 1 frequency) and index; false when none.
    bool arcLabelAt (juce::Point<float> p, int& band, int& kind, int& index) const;
    // Centre of a scale label in the panel.
    juce::Point<float> arcLabelPosition (int band, int kind, int index) const;

    void openGainValueEditor (int band);
    void commitGainValueEditor (bool apply);
    juce::TextEditor* getGainValueEditor() const noexcept { return gainEditor.get(); }
    juce::Rectangle<int> getGainValueRect (int band) const { return gainValueRects[(size_t) band]; }
    // Where a band's gain readout goes in continuous-gain mode.
    juce::Rectangle<int> gainReadoutRect (int band) const;

    // Controls by band (0 LF … 3 HF), for the editor's help overlay and for tests.
    KnobComponent& frequencyKnob (int band) { return *freqKnobs[(size_t) band]; }
    KnobComponent& gainKnob (int band) { return *gainKnobs[(size_t) band]; }

    std::array<juce::Rectangle<int>, 4> gainValueRects;
    InlineValueEditor gainEditor;
    int gainEditorBand = -1;

private:
    ThalrenEQProcessor& processor;
    bool compactControlsOnly = false;

public:
    KnobComponent lfFreqKnob { KnobComponent::top }, lfGainKnob { KnobComponent::base };
    KnobComponent lmfFreqKnob { KnobComponent::top }, lmfGainKnob { KnobComponent::base };
    KnobComponent hmfFreqKnob { KnobComponent::top }, hmfGainKnob { KnobComponent::base };
    KnobComponent hfFreqKnob { KnobComponent::top }, hfGainKnob { KnobComponent::base };
    ImageToggleButton lfShelfSwitch, hfShelfSwitch;
    juce::TextButton lfBellButton { "LF Bell" }, hfBellButton { "HF Bell" };
    juce::TextButton contGainButton { "Continuous Gain" }, contFreqButton { "Continuous Frequency" },
        contQButton { "Continuous Q Control" };

private:
    CallbackBinding styleAttachment, contQAttachment;
    int styleIndex = 0;

public:
    ImageToggleButton eqInButton;

private:
    int activeEqChannel = 0;

    struct Binding
    {
        KnobBinding slider;
        ButtonBinding button;
    };
    std::array<Binding, 13> bindingAttachments;

    CallbackBinding stepGainAttachment;
    bool stepGainOn = true;
    CallbackBinding stepFreqAttachment;
    bool stepFreqOn = true;

    int hoverBand = -1, hoverKind = -1, hoverIndex = -1;

    std::array<KnobComponent*, 4> freqKnobs { &lfFreqKnob, &lmfFreqKnob, &hmfFreqKnob, &hfFreqKnob };
    std::array<KnobComponent*, 4> gainKnobs { &lfGainKnob, &lmfGainKnob, &hmfGainKnob, &hfGainKnob };

    // Knobs whose change gesture is open (a press, or a step wrapped in a gesture): the
    // channel is not rebound under them, so a gesture ends on the parameter it began on.
    std::array<bool, 8> gestureOpen {};
    std::optional<int> pendingChannel;

    struct BindingRow
    {
        Param param; // the first channel's
        KnobComponent* knob;
        juce::Button* button;
    };
    std::array<BindingRow, 13> eqBindings();

    void setupKnobs();
    void setupShelfSwitches();
    void setupContButtons();
    void setupEqInButton();
    void rebuildEqSliderAttachments();
    void installStepRanges();
    void wireStepSubscriptions();
    void wireGainBypass();
    void applyStepGain (bool on);
    void applyStepFreq (bool on);
    void applyKnobTextFormatters();
    void onPairValueChange (int band, KnobComponent& changed);
    void flipParameter (Param param);
    void toggleGainMute (int band);
    void noteGesture (int knobIndex, bool open);
    void applyPendingChannel();
    void setKnobValueAsGesture (KnobComponent& knob, double value);
    bool anyGestureOpen() const;

    // Column geometry (design units scaled by the panel width).
    struct Columns
    {
        float cx[4];
        float cy;
        int colX[4], pad, colW, inner, knobTop;
    };
    Columns columns() const;
    void paintEqArcs (juce::Graphics&);
    int designPx (float v) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};

} // namespace korvid
