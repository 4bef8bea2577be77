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
