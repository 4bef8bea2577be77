#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace korvid
{

// A preset or slot load writes every parameter it applies, and gives the ones it keeps (bypass,
// the slot, oversampling, GPU) the values it read of them when it began. A host may write a
// parameter on its own thread while the load runs; the load would then write its older value
// over the host's and tell the host so. This watch notes what other threads write while a load
// runs and writes the latest of it again once the load is done, so that a write made after the
// load began stands. The listener only stores atomics: hosts write from their audio thread too.
class HostWritesDuringLoad final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostWritesDuringLoad (const juce::Array<juce::AudioProcessorParameter*>& parameters);
    ~HostWritesDuringLoad() override;

    // Runs the load on this thread, then restores the writes other threads made meanwhile.
    // Loads are serialised by the processor's state lock; a nested one leaves the restoring
    // to the outermost.
    void around (const std::function<void()>& load);

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    struct Watched
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        std::atomic<float> lastWritten { 0.0f };
        std::atomic<bool> written { false };
    };
    const int numWatched;
    std::unique_ptr<Watched[]> watched; // by parameter index
    std::atomic<std::thread::id> loadingThread {};
    int depth = 0; // the loading thread's own

    JUCE_DECLARE_NON_COPYABLE (HostWritesDuringLoad)
};

} // namespace korvid
