#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/KnobComponent.h"
#include "ui/toolkit/LEDMeter.h"

#include <memory>
#include <vector>

namespace korvid
{

class ThalrenEQProcessor;

// The strip under the top bar: the input trim knob with "IN" and its level readout at the
// left, the output trim at the right, a stereo LED meter for each between them, and in the
// middle the "Unity" button (Off, Unity, Ref Cal) above "Unity > Clip". The editor feeds the
// meters from its 30 Hz timer; the row's own 30 Hz timer keeps the Ref Cal text in step
// with the processor's calibration value.
class TrimMeterRow
    : public juce::Component
    , private juce::Timer
{
public:
    explicit TrimMeterRow (ThalrenEQProcessor&);
    ~TrimMeterRow() override;

    void setMeterMode (bool peak);
    void updateMeters();
    void updateNumberLabels();
    void registerHelpTargets (HelpTargetMap& map);

    // The Unity state from the parameters: 0 Off, 1 Unity, 2 Ref Cal.
    int unityState() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ThalrenEQProcessor& processor;

public:
    KnobComponent inputTrimKnob { KnobComponent::top }, outputTrimKnob { KnobComponent::top };
    juce::Label inLabel { {}, "IN" }, outLabel { {}, "OUT" };
    juce::Label inValueLabel { {}, "-80.0" }, outValueLabel { {}, "-80.0" };

private:
    bool peakMode = false;
    float smoothedInDb = -80.0f, smoothedOutDb = -80.0f;

public:
    LEDMeter inMeter, outMeter;
    CycleButton unityButton { "Unity" };
    juce::TextButton unityClipButton { "Unity > Clip" };

private:
    KnobBinding inputTrimAttachment, outputTrimAttachment;
    CallbackBinding unityToClipAttachment;
    std::vector<CallbackBinding> unityStateAttachments;
    float lastRefCalDb = 0.0f;

    void refreshUnityButton();
    void cycleUnityState (int step);
    void clickUnityClip();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrimMeterRow)
};

// A meter reading made safe to show and to smooth: NaN and −∞ read as the floor (−80 dB),
// +∞ and anything louder as +24 dB, so a bad value never sticks in a smoothed readout.
float sanitiseMeterDb (float db);

// The readout text of a level: "-80.0" at or below −79.95 dB, else a signed value with one
// decimal, limited to +24.0.
juce::String meterReadoutText (float db);

// The trim knobs' value text: "0.0 dB" within ±0.05 dB, else signed with one decimal.
juce::String trimValueText (double db);

} // namespace korvid
