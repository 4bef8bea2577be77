#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/StyleCycleButton.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvid
{

class ThalrenEQProcessor;

// The row of controls under the meters, in seven columns: the one-touch level measurements
// ("Auto Gain"), the voicing style and "FLTR", the Drive, Analog Expansion and Clip Gain
// knobs (a right click mutes the stage), the clip mode pair and the stereo controls (link,
// and which channel the EQ controls edit). The Clip Gain knob widens to ±24 dB while
// "Unity > Clip" is on and offers the user's earlier value back when the user switches it off.
class MicLinePanel : public juce::Component
{
public:
    explicit MicLinePanel (ThalrenEQProcessor&);
    ~MicLinePanel() override;

    // Called with the edited channel (0 or 1): the EQ panel, the top bar and the curve follow.
    std::function<void (int)> onActiveChannelChanged;
    // Called after the Analog Expansion mute was toggled: the curve is rebuilt.
    std::function<void()> onAnalogExpansionMuteToggled;

    bool isStereoLinked() const;
    void setActiveCh (int channel);
    void refreshStereoUI();
    void setMonoMode (bool isMono);
    void refreshNlMuteUI();
    void updateMeasurementButtons();
    void registerHelpTargets (HelpTargetMap& map);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ThalrenEQProcessor& processor;

public:
    juce::Label autoGainLabel { {}, "Auto Gain" };
    juce::TextButton autoInputButton { "Auto Input" }, autoOutputButton { "Auto Output" };
    juce::Label voicingLabel { {}, "Voicing" };
    StyleCycleButton voicingButton { "Style B" };
    juce::TextButton fltrButton { "FLTR" };
    juce::Label driveLabel { {}, "Drive" };
    KnobComponent driveKnob { KnobComponent::top };
    juce::Label analogExpansionLabel { {}, "Analog Expansion" };
    KnobComponent analogExpansionKnob { KnobComponent::top };
    juce::Label clipGainLabel { {}, "Clip Gain" };
    KnobComponent clipGainKnob { KnobComponent::top };
    juce::Label clipModeLabel { {}, "Clip Mode" };
    juce::TextButton practicalButton { "Practical (0dBFS)" }, accurateButton { "Accurate (+33dBu)" };
    juce::Label stereoLabel { {}, "Stereo" };
    juce::TextButton stereoLinkButton { "Stereo Link" };
    juce::TextButton leftChannelButton { "L" }, rightChannelButton { "R" };

    // The edited channel: 0 = L (or M), 1 = R (or S).
    int activeCh = 0;

private:
    int lastUnlinkedCh = 0;
    bool lastLinked = true;
    bool mono = false;

    KnobBinding driveAttachment, analogExpansionAttachment;
    CallbackBinding styleAttachment, clipperAttachment, unityToClipAttachment, clipDriveAttachment;
    bool clipGestureActive = false;
    ButtonBinding fltrAttachment, stereoLinkButtonAttachment;
    CallbackBinding stereoLinkAttachment, msModeAttachment;
    int styleIndex = 0;
    bool clipRangeExtended = false;

    // "Unity > Clip" as last seen (none before the first update), and the Clip Gain last seen
    // while it was off: the coupling rewrites Clip Gain when it switches on, so the value to
    // offer back is the one from before.
    std::optional<bool> unityToClipSeen;
    float clipGainWhileUnityClipOff = 0.0f;

    void setupLabels();
    void setupButtons();
    void setupKnobs();
    void bindParameters();
    void installKnobTexts();
    void stepVoicing (int step);
    void toggleStageMute (int flag);
    void clipDriveChanged (float value);
    void unityToClipChanged (float value);
    void clipModeClicked (juce::TextButton& button, int mode);
    void setClipRange (bool extended);
    void measurementClicked (bool input);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicLinePanel)
};

// Drive and Analog Expansion value text: "OFF" below 0.05, else a whole percentage.
juce::String percentKnobText (double value);

// A typed value for a knob whose range is [low, high]: the number, or NaN for junk,
// non-finite or out-of-range text ("off" counts as 0 where 0 is in range).
double parseKnobNumber (const juce::String& typed, double low, double high);

} // namespace korvid
