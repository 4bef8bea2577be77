#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace korvid
{

// A per-channel delay of the plug-in's reported latency. It is fed with every block so
// that, when untouched audio has to be played, its recent history is already in place.
template <typename Sample>
class LatencyDelay
{
public:
    void prepare (int numChannels, int delaySamples)
    {
        channels = juce::jmax (1, numChannels);
        delay = juce::jmax (0, delaySamples);
        line.assign ((size_t) (channels * delay), Sample (0));
        pos = 0;
    }

    int getDelay() const noexcept { return delay; }

    // Writes the n new samples into the line; with replace set the buffer gets the delayed
    // samples instead. Channels beyond the prepared count pass unchanged.
    void process (Sample* const* data, int numChannels, int n, bool replace) noexcept
    {
        if (delay == 0 || n <= 0)
            return;
        const int used = juce::jmin (numChannels, channels);
        int p = pos;
        for (int ch = 0; ch < used; ++ch)
        {
            Sample* l = line.data() + (size_t) ch * (size_t) delay;
            Sample* x = data[ch];
            p = pos;
            for (int i = 0; i < n; ++i)
            {
                const Sample old = l[p];
                l[p] = x[i];
                if (replace)
                    x[i] = old;
                if (++p == delay)
                    p = 0;
            }
        }
        pos = used > 0 ? p : (int) ((pos + n) % delay);
    }

private:
    std::vector<Sample> line;
    int channels = 2, delay = 0, pos = 0;
};

} // namespace korvid
