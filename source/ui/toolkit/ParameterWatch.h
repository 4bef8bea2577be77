#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace korvid
{

// Follows one parameter for the editor. A parameter calls its listeners under its listener
// lock on whatever thread changed it, and the audio thread waits for that lock when it
// automates the same parameter, so the listener here only records the value. The editor hears
// of it later on the message thread: a change made there through an asynchronous update, a
// change from any other thread through a shared poll, so the audio thread never posts a
// message either. `onChange` gets the newest normalised value, once per delivery.
class ParameterWatch
    : private juce::AudioProcessorParameter::Listener
    , private juce::AsyncUpdater
{
public:
    // Made and destroyed on the message thread.
    ParameterWatch (juce::AudioProcessorParameter& parameter, std::function<void (float)> onChange);
    ~ParameterWatch() override;

    // Hands a recorded change over now: the owner's own write shows before its call returns.
    void deliverPending();
    // Hands the current value over now, whether it changed or not.
    void deliverCurrent();

    // How often the shared poll looks for changes made off the message thread.
    static constexpr int kPollHz = 30;

private:
    juce::AudioProcessorParameter& parameter;
    std::function<void (float)> onChange;
    const juce::Thread::ThreadID messageThread;
    std::atomic<float> latest;
    std::atomic<bool> pending { false };

    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterWatch)
};

} // namespace korvid
