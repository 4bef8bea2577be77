#include "ParameterWatch.h"

#include <algorithm>
#include <vector>

namespace korvid
{
namespace
{

// The one timer that looks at every live watch for changes made off the message thread. It
// exists while any watch does, so nothing of it is left when the last editor closes.
class WatchPoll : private juce::Timer
{
public:
    static void add (ParameterWatch& watch)
    {
        auto*& poll = instance();
        if (poll == nullptr)
            poll = new WatchPoll();
        poll->watches.push_back (&watch);
    }

    static void remove (ParameterWatch& watch)
    {
        auto* poll = instance();
        if (poll == nullptr)
            return;
        for (auto& w : poll->watches)
            if (w == &watch)
                w = nullptr;
        // A watch removed by a delivery (a rebinding) leaves a gap that the tick closes.
        if (! poll->delivering)
            poll->closeGapsOrRetire();
    }

private:
    std::vector<ParameterWatch*> watches;
    bool delivering = false;

    WatchPoll() { startTimerHz (ParameterWatch::kPollHz); }

    static WatchPoll*& instance()
    {
        static WatchPoll* poll = nullptr;
        return poll;
    }

    void timerCallback() override
    {
        delivering = true;
        // By index: a delivery may add watches (appended) or remove them (left as gaps).
        for (size_t i = 0; i < watches.size(); ++i)
            if (auto* w = watches[i])
                w->deliverPending();
        delivering = false;
        closeGapsOrRetire();
    }

    void closeGapsOrRetire()
    {
        watches.erase (std::remove (watches.begin(), watches.end(), nullptr), watches.end());
        if (! watches.empty())
            return;
        instance() = nullptr;
        delete this;
    }
};

} // namespace

ParameterWatch::ParameterWatch (juce::AudioProcessorParameter& p, std::function<void (float)> callback)
    : parameter (p),
      onChange (std::move (callback)),
      messageThread (juce::Thread::getCurrentThreadId()),
      latest (p.getValue())
{
    JUCE_ASSERT_MESSAGE_THREAD
    WatchPoll::add (*this);
    parameter.addListener (this);
}

ParameterWatch::~ParameterWatch()
{
    parameter.removeListener (this);
    cancelPendingUpdate();
    WatchPoll::remove (*this);
}

void ParameterWatch::parameterValueChanged (int, float newValue)
{
    latest.store (newValue, std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
    // Only the message thread posts: posting takes the message queue's lock and may allocate.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        triggerAsyncUpdate();
}

void ParameterWatch::handleAsyncUpdate()
{
    deliverPending();
}

void ParameterWatch::deliverPending()
{
    if (! pending.exchange (false, std::memory_order_acquire))
        return;
    if (onChange != nullptr)
        onChange (latest.load (std::memory_order_relaxed));
}

void ParameterWatch::deliverCurrent()
{
    latest.store (parameter.getValue(), std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
    deliverPending();
}

} // namespace korvid
