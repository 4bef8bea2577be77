#pragma once

#include <atomic>

namespace korvid
{

// One level meter's readings (written by the audio thread, read by the editor without locks)
// and the running values behind them. For a mono tap both sides show the one channel.
struct MeterPair
{
    std::atomic<float> rmsDbL { -80.0f }, rmsDbR { -80.0f };
    std::atomic<float> peakDbL { -80.0f }, peakDbR { -80.0f };
    double msL = 1e-10, msR = 1e-10;
    float peakL = 0.0f, peakR = 0.0f;
    int holdL = 0, holdR = 0;
};

// How the meters move: a mean square with a 0.1 s time constant, read in dB against a
// full-scale sine (which reads 0 dB), and a peak that is held for peakHoldSamples and then
// falls by 20 dB per second.
class MeterBallistics
{
public:
    void prepare (double sampleRate) noexcept;

    // Back to the start values: silence, no hold.
    static void reset (MeterPair& meter) noexcept;

    // Updates the meter from a block; for mono both pointers name the same channel.
    void update (const float* left, const float* right, int numSamples, MeterPair& meter) const noexcept;

    double meterCoeff = 0.1;
    float peakDecay = 0.999952f;
    int peakHoldSamples = 0;
};

} // namespace korvid
