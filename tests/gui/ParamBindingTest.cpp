#include "TopBarTestSupport.h"

#include "processor/OnOffParameter.h"
#include "processor/ParameterGesture.h"
#include "processor/PluginProcessorParams.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace korvid;
using namespace korvid::test;

namespace
{
juce::RangedAudioParameter& parameterOf (ThalrenEQProcessor& p, Param param)
{
    auto* parameter = p.apvts.getParameter (paramId (param));
    EXPECT_NE (parameter, nullptr) << paramId (param);
    return *parameter;
}

// What a control shows of an on/off parameter: true when it shows the switch as on.
struct OnOffView
{
    Param param;
    int eqChannel; // the channel the EQ panel edits while the view is read
    const char* control;
    std::function<bool (ThalrenEQEditor&)> shownOn;
};
} // namespace

// Every on/off parameter the editor shows, written as a host does at one half and just either
// side of it: each control shows on exactly when the processor hears on.
TEST (ParamBinding, EveryOnOffControlShowsWhatTheProcessorHears)
{
    const std::vector<OnOffView> views {
        { Param::bypass, 0, "bypass button",
          [] (ThalrenEQEditor& e) { return e.topBar->bypassButton.getToggleState(); } },
        { Param::polarity, 0, "polarity button",
          [] (ThalrenEQEditor& e) { return e.topBar->polarityButton.getToggleState(); } },
        { Param::eqOn, 0, "EQ-in switch", [] (ThalrenEQEditor& e) { return e.eqPanel->eqInButton.getToggleState(); } },
        { Param::eqOnB, 1, "EQ-in switch", [] (ThalrenEQEditor& e) { return e.eqPanel->eqInButton.getToggleState(); } },
        { Param::lfShelf, 0, "LF shelf switch",
          [] (ThalrenEQEditor& e) { return e.eqPanel->lfShelfSwitch.getToggleState(); } },
        { Param::lfShelf, 0, "LF bell button",
          [] (ThalrenEQEditor& e) { return e.eqPanel->lfBellButton.getToggleState(); } },
        { Param::hfShelf, 0, "HF shelf switch",
          [] (ThalrenEQEditor& e) { return e.eqPanel->hfShelfSwitch.getToggleState(); } },
        { Param::hfShelf, 0, "HF bell button",
          [] (ThalrenEQEditor& e) { return e.eqPanel->hfBellButton.getToggleState(); } },
        { Param::lfShelfB, 1, "LF shelf switch",
          [] (ThalrenEQEditor& e) { return e.eqPanel->lfShelfSwitch.getToggleState(); } },
        { Param::hfShelfB, 1, "HF bell button",
          [] (ThalrenEQEditor& e) { return e.eqPanel->hfBellButton.getToggleState(); } },
        { Param::fltr, 0, "FLTR button",
          [] (ThalrenEQEditor& e) { return e.micLinePanel->fltrButton.getToggleState(); } },
        { Param::stereoLink, 0, "stereo link button",
          [] (ThalrenEQEditor& e) { return e.micLinePanel->stereoLinkButton.getToggleState(); } },
        { Param::stereoLink, 0, "channel copy button (off while linked)",
          [] (ThalrenEQEditor& e) { return ! e.topBar->copyChannelButton.isEnabled(); } },
        { Param::gpuProcessing, 0, "GPU button",
          [] (ThalrenEQEditor& e) { return e.bottomBar->getGpuButton().getToggleState(); } },
        { Param::stepGain, 0, "Continuous Gain (lit when off)",
          [] (ThalrenEQEditor& e) { return ! e.eqPanel->contGainButton.getToggleState(); } },
        { Param::stepFreq, 0, "Continuous Frequency (lit when off)",
          [] (ThalrenEQEditor& e) { return ! e.eqPanel->contFreqButton.getToggleState(); } },
        { Param::contQ, 0, "Continuous Q",
          [] (ThalrenEQEditor& e) { return e.eqPanel->contQButton.getToggleState(); } },
        { Param::unityGain, 0, "Unity button",
          [] (ThalrenEQEditor& e) { return e.trimMeterRow->unityButton.getToggleState(); } },
        { Param::refCal, 0, "Unity button's Ref Cal text",
          [] (ThalrenEQEditor& e) { return e.trimMeterRow->unityButton.getButtonText().startsWith ("Ref Cal"); } },
        { Param::unityToClip, 0, "Unity > Clip button",
          [] (ThalrenEQEditor& e) { return e.trimMeterRow->unityClipButton.getToggleState(); } },
        { Param::msStereoMode, 0, "stereo mode toggle",
          [] (ThalrenEQEditor& e) { return e.topBar->stereoModeToggle.targetPosition == 1; } },
        { Param::v10Mode, 0, "tier button (locked while on)",
          [] (ThalrenEQEditor& e) { return ! e.topBar->tierButton.isEnabled(); } },
    };

    ThalrenEQProcessor p;
    EditorWindow e (p);
    const float below = std::nextafter (0.5f, 0.0f), above = std::nextafter (0.5f, 1.0f);
    for (const auto& view : views)
    {
        e->eqPanel->setActiveEqChannel (view.eqChannel);
        auto& parameter = parameterOf (p, view.param);
        // Into one half from off and from on.
        for (const float v : { 1.0f, below, 0.5f, above, 0.5f })
        {
            setAsHostGesture (parameter, v);
            pumpFor (30);
            EXPECT_EQ (view.shownOn (*e), p.rawOn (view.param))
                << paramId (view.param) << " at " << v << ": " << view.control;
        }
        setAsHostGesture (parameter, parameter.getDefaultValue());
        pumpFor (30);
    }
}

namespace
{
// Stands for the host's audio thread: automation as the VST3 wrapper delivers it in
// processBlock, the value set and the parameter's listeners told on that thread.
void automate (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.setValue (value);
    parameter.sendValueChangedMessageToListeners (value);
}

// Watches a control. When it first shows a change, automation of the same parameter arrives
// on another thread while the control is still reacting; the control waits for that write, as
// long as a hung one could take.
class AutomationDuringRefresh
    : private juce::Slider::Listener
    , private juce::Button::Listener
{
public:
    AutomationDuringRefresh (juce::Component& c, juce::AudioProcessorParameter& p, float automated)
        : control (c),
          parameter (p),
          automatedValue (automated)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
            slider->addListener (this);
        else if (auto* button = dynamic_cast<juce::Button*> (&control))
            button->addListener (this);
    }

    ~AutomationDuringRefresh() override
    {
        if (audio.joinable())
            audio.join();
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
            slider->removeListener (this);
        else if (auto* button = dynamic_cast<juce::Button*> (&control))
            button->removeListener (this);
    }

    bool reacted = false, automationWritten = false;

private:
    juce::Component& control;
    juce::AudioProcessorParameter& parameter;
    const float automatedValue;
    std::thread audio;
    std::atomic<bool> written { false };

    void sliderValueChanged (juce::Slider*) override { controlChanged(); }
    void buttonClicked (juce::Button*) override { controlChanged(); }

    void controlChanged()
    {
        if (reacted)
            return;
        reacted = true;
        audio = std::thread ([this] {
            automate (parameter, automatedValue);
            written = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! written && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        automationWritten = written;
    }
};
} // namespace

// A control's reaction to a change runs after the parameter's listeners have returned: the
// audio thread's automation of the same parameter never waits for the editor. What that
// automation sets reaches the control too, without the audio thread posting anything.
TEST (ParamBinding, AutomationNeverWaitsForAControlsRefresh)
{
    struct Row
    {
        Param param;
        const char* control;
        std::function<juce::Component&(ThalrenEQEditor&)> find;
        float written, automated; // normalised
    };
    const std::vector<Row> rows {
        { Param::outputTrim, "output trim knob",
          [] (ThalrenEQEditor& e) -> juce::Component& { return e.trimMeterRow->outputTrimKnob; }, 0.75f, 0.25f },
        { Param::drive, "drive knob", [] (ThalrenEQEditor& e) -> juce::Component& { return e.micLinePanel->driveKnob; },
          0.6f, 0.2f },
        { Param::bypass, "bypass button",
          [] (ThalrenEQEditor& e) -> juce::Component& { return e.topBar->bypassButton; }, 1.0f, 0.0f },
        { Param::fltr, "FLTR button",
          [] (ThalrenEQEditor& e) -> juce::Component& { return e.micLinePanel->fltrButton; }, 1.0f, 0.0f },
    };

    ThalrenEQProcessor p;
    EditorWindow e (p);
    for (const auto& row : rows)
    {
        auto& parameter = parameterOf (p, row.param);
        auto& control = row.find (*e);
        {
            AutomationDuringRefresh spy (control, parameter, row.automated);
            setAsHostGesture (parameter, row.written); // as the host's own UI would, on the message thread
            pumpUntil ([&] { return spy.reacted; }, 2000);
            EXPECT_TRUE (spy.reacted) << row.control;
            EXPECT_TRUE (spy.automationWritten) << row.control << ": the automation waited for the editor";
        }
        const auto shows = [&] {
            if (auto* slider = dynamic_cast<juce::Slider*> (&control))
                return std::abs (slider->getValue() - (double) parameter.convertFrom0to1 (row.automated)) < 1e-3;
            return dynamic_cast<juce::Button&> (control).getToggleState() == OnOffParameter::isOn (row.automated);
        };
        EXPECT_TRUE (pumpUntil (shows, 2000)) << row.control << " does not follow the automation";
    }
}
