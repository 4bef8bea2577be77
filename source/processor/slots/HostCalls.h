#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PluginProcessorParams.h"
#include "processor/slots/HostWrites.h"

#include <array>
#include <atomic>
#include <optional>

namespace korvid
{

// The one way the plug-in calls into its host from the message thread (a switch, a preset, a
// copy, a coupling, the editor's A/B button, telling the host a value), and the way a restore
// writes. A host may restore on a thread of its own while holding the lock its edit handlers
// take, and JUCE holds a parameter's listener lock through each call into the host for it: a
// restore therefore never waits for the lock of the parameter our message thread is telling
// the host of (it sets the value and leaves the notification to that call's end), and the
// message thread checks for a restore before each step, so the restore always has the last
// word and the two never wait for each other.
class HostCalls
{
public:
    HostCalls (const std::array<juce::RangedAudioParameter*, kNumParameters>& parameters, HostWrites& writes)
        : params (parameters),
          hostWrites (writes)
    {}

    // Message thread. Tells the host of the parameter with one gesture, after setting it to
    // `normalised` when one is given (before the first host call, so the host finds the value
    // it is told of). `heard` says what the write is (HostWrites::Own). False when a restore
    // began meanwhile: the caller stops, and the restore's value stands.
    bool edit (int index, std::optional<float> normalised, HostWrites::Heard heard);

    // Counts a restore in for the whole of it.
    class Restore
    {
    public:
        explicit Restore (HostCalls& c)
            : calls (c)
        {
            ++calls.restoresBegun;
        }
        ~Restore() { ++calls.restoresEnded; }

    private:
        HostCalls& calls;
        JUCE_DECLARE_NON_COPYABLE (Restore)
    };
    // A restore's write of one parameter (any thread).
    void restoreWrite (int index, float normalised);
    bool restoring() const noexcept { return restoresBegun.load() != restoresEnded.load(); }

private:
    void notifyDeferred();

    std::array<juce::RangedAudioParameter*, kNumParameters> params {};
    HostWrites& hostWrites;
    std::atomic<int> restoresBegun { 0 }, restoresEnded { 0 };
    // The parameter our message thread is calling the host for, or -1; and the values a restore
    // set meanwhile, whose listeners hear of them when that call is over.
    std::atomic<int> inFlight { -1 };
    std::atomic<ParameterSet> deferred { 0 };
};

} // namespace korvid
