#pragma once

#include "../MessagePump.h"
#include "PluginHost.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Driving a loaded bundle as a DAW does: parameters by their shown text, time for changes to
// land, and audio through it in host blocks.
namespace host
{

inline void setByText (juce::AudioPluginInstance& plugin, const char* name, const char* text)
{
    auto* p = findParameter (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->getValueForText (text));
}

// Parameter changes reach the plug-in with the next block and its equaliser on the plug-in's
// own message thread: play silence for a while so that everything has landed.
inline void letChangesLand (juce::AudioPluginInstance& plugin, int blockSize)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        silence.clear();
        plugin.processBlock (silence, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

// Plays two channels through the plug-in in blocks of blockSize samples (the last one shorter)
// and returns what comes out.
template <typename Sample>
std::vector<std::vector<double>> render (juce::AudioPluginInstance& plugin, const std::vector<std::vector<double>>& in,
                                         int blockSize)
{
    auto out = in;
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int total = (int) in[0].size();
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, (Sample) in[(size_t) ch][(size_t) (start + i)]);
        plugin.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                out[(size_t) ch][(size_t) (start + i)] = (double) view.getSample (ch, i);
    }
    return out;
}

} // namespace host
