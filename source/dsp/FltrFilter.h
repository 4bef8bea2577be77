#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvid
{

// Fixed band-limiting filter of the emulated input/output coupling: a second-order high-pass
// near 49 Hz followed by a two-pole low-pass above the audio band. Double precision, TDF-II.
// The owner sets numChannels and clears the states when it prepares or turns the filter on.
class FltrFilter
{
public:
    void computeCoefficients (double sampleRate);

    // In place, channels 0 .. min(buffer channels, numChannels) - 1.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Adds the magnitude in dB at each freqsHz[i] to curveDb[i].
    void addMagnitudeDB (float* curveDb, const float* freqsHz, int n, double sampleRate) const;

    // The same for a filter designed at sampleRate, from the rate alone: readers on another
    // thread never touch an instance that preparation may be redesigning.
    static void addMagnitudeDBAtRate (float* curveDb, const float* freqsHz, int n, double sampleRate);

    void clearState() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            hpState[ch][0] = hpState[ch][1] = lpState[ch][0] = lpState[ch][1] = 0.0;
    }

    double hp[5] { 1.0, 0.0, 0.0, 0.0, 0.0 }; // b0, b1, b2, a1, a2
    double lp[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
    double hpState[2][2] {};
    double lpState[2][2] {};
    int numChannels = 2;
};

} // namespace korvid
