#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace korvid
{

// A per-channel delay of the plug-in's reported latency. It is fed with every block so
// that, when untouched audio has to be played, its recent history is already in place. The
// delay can change (the latency follows the oversampling) up to the prepared maximum; the
// history for it is always there.
template <typename Sample>
class LatencyDelay
{
public:
    void prepare (int numChannels, int maxDelaySamples)
    {
        channels = juce::jmax (1, numChannels);
        capacity = juce::jmax (0, maxDelaySamples) + 1;
        line.assign ((size_t) (channels * capacity), Sample (0));
        pos = 0;
        delay = juce::jmin (delay, capacity - 1);
    }

    // Forgets the history (the line reads silence until it refills).
    void clear() noexcept
    {
        std::fill (line.begin(), line.end(), Sample (0));
        pos = 0;
    }

    void setDelay (int samples) noexcept { delay = juce::jlimit (0, capacity - 1, samples); }
    int getDelay() const noexcept { return delay; }

    // Writes the n new samples of each channel into the line and gives out the samples of
    // `delay` samples ago (out may be the input itself). Channels beyond the prepared count
    // pass unchanged.
    void process (const Sample* const* in, int numChannels, int n, Sample* const* out) noexcept
    {
        if (n <= 0)
            return;
        const int used = juce::jmin (numChannels, channels);
        int w = pos;
        for (int ch = 0; ch < used; ++ch)
        {
            Sample* l = line.data() + (size_t) ch * (size_t) capacity;
            const Sample* x = in[ch];
            Sample* y = out[ch];
            w = pos;
            int r = w - delay < 0 ? w - delay + capacity : w - delay;
            for (int i = 0; i < n; ++i)
            {
                l[w] = x[i];
                y[i] = l[r];
                if (++w == capacity)
                    w = 0;
                if (++r == capacity)
                    r = 0;
            }
        }
        for (int ch = used; ch < numChannels; ++ch)
            if (out[ch] != in[ch])
                std::copy (in[ch], in[ch] + n, out[ch]);
        pos = used > 0 ? w : (int) ((pos + n) % capacity);
    }

private:
    std::vector<Sample> line;
    int channels = 2, capacity = 1, delay = 0, pos = 0;
};

} // namespace korvid
