#pragma once

// Drives a whole ThalrenEQProcessor with real audio: parameters are changed through the host
// interface, blocks go through processBlock in float or double, and results are read from the
// audio that comes out (or from what the processor publishes to its editor).

#include "../../LagMeasure.h"
#include "../../MessagePump.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvid::test
{

constexpr double kTwoPi = 6.283185307179586476925;

// Channels x samples, kept in double so both processing precisions start from one source.
using Signal = std::vector<std::vector<double>>;

inline Signal silence (int channels, int n)
{
    return Signal ((size_t) channels, std::vector<double> ((size_t) n, 0.0));
}

// Adds amp * sin(2 pi hz t + phase) to one channel, t counted from the signal's first sample.
inline void addSine (Signal& s, int channel, double amp, double hz, double rate, double phase = 0.0)
{
    auto& x = s[(size_t) channel];
    const double w = kTwoPi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += amp * std::sin (w * (double) i + phase);
}

inline Signal sine (int channels, int n, double amp, double hz, double rate)
{
    auto s = silence (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        addSine (s, ch, amp, hz, rate);
    return s;
}

using lagmeasure::fitSine;
using lagmeasure::SineFit;

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Largest |y[i] - y[i-1]| over (start, end).
inline double largestStep (const std::vector<double>& y, int start, int end)
{
    double m = 0.0;
    for (int i = juce::jmax (start, 1); i < end; ++i)
        m = juce::jmax (m, std::abs (y[(size_t) i] - y[(size_t) i - 1]));
    return m;
}

// Largest |y| over [start, end).
inline double peakOf (const std::vector<double>& y, int start, int end)
{
    double m = 0.0;
    for (int i = start; i < end; ++i)
        m = juce::jmax (m, std::abs (y[(size_t) i]));
    return m;
}

// The integer lag (0..maxLag) that best maps x onto y, compared over [start, end) of y.
inline int bestLag (const std::vector<double>& x, const std::vector<double>& y, int start, int end, int maxLag,
                    double* residual = nullptr)
{
    int best = 0;
    double bestErr = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double err = 0.0;
        for (int i = start; i < end; ++i)
        {
            const double d = y[(size_t) i] - x[(size_t) (i - lag)];
            err += d * d;
        }
        if (bestErr < 0.0 || err < bestErr)
        {
            bestErr = err;
            best = lag;
        }
    }
    if (residual != nullptr)
        *residual = std::sqrt (bestErr / juce::jmax (1, end - start));
    return best;
}

// One processor under test. Parameter changes go through the host interface with the value
// normalised by the parameter's own range; they arrive on the calling thread.
class ProcessorRig
{
public:
    std::unique_ptr<ThalrenEQProcessor> owner = std::make_unique<ThalrenEQProcessor>();
    ThalrenEQProcessor& p = *owner;

    juce::RangedAudioParameter& param (const char* id)
    {
        auto* r = p.apvts.getParameter (id);
        if (r == nullptr)
            ADD_FAILURE() << "no parameter " << id;
        return *r;
    }

    void set (const char* id, float value)
    {
        auto& r = param (id);
        r.beginChangeGesture();
        r.setValueNotifyingHost (r.convertTo0to1 (value));
        r.endChangeGesture();
    }

    void setText (const char* id, const char* text)
    {
        auto& r = param (id);
        r.setValueNotifyingHost (r.getValueForText (text));
    }

    // The same change made from a thread that is not the message thread (a host's automation).
    void setFromOtherThread (const char* id, float value)
    {
        std::thread t ([this, id, value] { set (id, value); });
        t.join();
    }

    float value (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    // Nothing but the equaliser left in the chain: the clipper (on by default) goes OFF.
    void neutral() { set ("clipper", 0.0f); }

    void prepare (double rate, int block)
    {
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    // Runs the signal through processBlock in place, in blocks whose sizes cycle through
    // `blocks`. Sample is the processing precision (float or double).
    template <typename Sample = float>
    void process (Signal& io, std::vector<int> blocks = { 512 })
    {
        const int channels = (int) io.size();
        const int total = (int) io[0].size();
        int largest = 1;
        for (int b : blocks)
            largest = juce::jmax (largest, b);
        juce::AudioBuffer<Sample> buffer (channels, largest);
        juce::MidiBuffer midi;
        size_t k = 0;
        for (int start = 0; start < total;)
        {
            const int n = juce::jmin (blocks[k++ % blocks.size()], total - start);
            juce::AudioBuffer<Sample> view (buffer.getArrayOfWritePointers(), channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, (Sample) io[(size_t) ch][(size_t) (start + i)]);
            p.processBlock (view, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    io[(size_t) ch][(size_t) (start + i)] = (double) view.getSample (ch, i);
            start += n;
        }
    }

    template <typename Sample = float>
    Signal render (Signal in, std::vector<int> blocks = { 512 })
    {
        process<Sample> (in, std::move (blocks));
        return in;
    }
};

// The input as the processor saw it in the given precision (what a bit-exact pass returns).
template <typename Sample>
inline Signal quantised (Signal s)
{
    for (auto& ch : s)
        for (auto& v : ch)
            v = (double) (Sample) v;
    return s;
}

} // namespace korvid::test
