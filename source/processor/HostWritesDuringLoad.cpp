#include "processor/HostWritesDuringLoad.h"

#include "processor/ParameterGesture.h"

namespace korvid
{

HostWritesDuringLoad::HostWritesDuringLoad (const juce::Array<juce::AudioProcessorParameter*>& parameters)
    : numWatched (parameters.size()),
      watched (std::make_unique<Watched[]> ((size_t) parameters.size()))
{
    for (auto* p : parameters)
        if (p != nullptr && juce::isPositiveAndBelow (p->getParameterIndex(), numWatched))
        {
            watched[(size_t) p->getParameterIndex()].parameter = p;
            p->addListener (this);
        }
}

HostWritesDuringLoad::~HostWritesDuringLoad()
{
    for (int i = 0; i < numWatched; ++i)
        if (auto* p = watched[(size_t) i].parameter)
            p->removeListener (this);
}

void HostWritesDuringLoad::around (const std::function<void()>& load)
{
    if (depth++ > 0)
    {
        load();
        --depth;
        return;
    }

    // A write that lands before the load reads a parameter is read by it; noting it as well
    // only writes the same value again.
    loadingThread = std::this_thread::get_id();
    for (int i = 0; i < numWatched; ++i)
        watched[(size_t) i].written = false;

    load();

    // A host that keeps writing meanwhile has its latest value restored each round; the rounds
    // are bounded, so one that never stops cannot hold the load.
    for (int round = 0; round < 8; ++round)
    {
        bool restored = false;
        for (int i = 0; i < numWatched; ++i)
        {
            auto& w = watched[(size_t) i];
            if (w.parameter == nullptr || ! w.written.exchange (false))
                continue;
            const float value = w.lastWritten.load();
            if (w.parameter->getValue() != value)
            {
                setAsHostGesture (*w.parameter, value);
                restored = true;
            }
        }
        if (! restored)
            break;
    }
    loadingThread = std::thread::id();
    --depth;
}

void HostWritesDuringLoad::parameterValueChanged (int parameterIndex, float)
{
    const auto loading = loadingThread.load();
    if (loading == std::thread::id() || loading == std::this_thread::get_id()
        || ! juce::isPositiveAndBelow (parameterIndex, numWatched))
        return;
    auto& w = watched[(size_t) parameterIndex];
    if (w.parameter == nullptr)
        return;
    // The value the parameter took (it may limit what it was given).
    w.lastWritten = w.parameter->getValue();
    w.written = true;
}

} // namespace korvid
