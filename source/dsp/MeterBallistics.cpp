/*
 * Turns blocks of samples into RMS and peak readings in dB. prepare derives the per-sample
 * coefficients, and update carries the running values in MeterPair from block to block, then
 * publishes the dB values through relaxed atomics.
 */
#include "dsp/MeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace korvid
{

void MeterBallistics::prepare (double sampleRate) noexcept
{
    meterCoeff = 1.0 - std::exp (-10.0 / sampleRate);
    peakDecay = (float) std::pow (10.0, -1.0 / sampleRate);
    // Clears the hold length, so a nonzero hold has to be set after this call.
    peakHoldSamples = 0;
}

void MeterBallistics::reset (MeterPair& meter) noexcept
{
    meter.msL = meter.msR = 1e-10;
    meter.peakL = meter.peakR = 0.0f;
    meter.holdL = meter.holdR = 0;
}

void MeterBallistics::update (const float* left, const float* right, int n, MeterPair& meter) const noexcept
{
    const double c = meterCoeff;
    double msL = meter.msL, msR = meter.msR;
    float pL = 0.0f, pR = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        msL += c * (l * l - msL);
        msR += c * (r * r - msR);
        pL = std::max (pL, std::abs (left[i]));
        pR = std::max (pR, std::abs (right[i]));
    }
    // One non-finite sample would otherwise keep the meter at NaN for good.
    meter.msL = std::isfinite (msL) ? msL : 1e-10;
    meter.msR = std::isfinite (msR) ? msR : 1e-10;
    // A full-scale sine has a mean square of 0.5, so the factor 2 makes it read 0 dB. The tiny
    // addend keeps the logarithm finite when the mean square is 0.
    meter.rmsDbL.store ((float) (10.0 * std::log10 (2.0 * meter.msL + 1e-100)), std::memory_order_relaxed);
    meter.rmsDbR.store ((float) (10.0 * std::log10 (2.0 * meter.msR + 1e-100)), std::memory_order_relaxed);

    // An equal or higher block peak restarts the hold. The hold is counted in whole blocks: with
    // 100 left and n = 64 it goes to 36, then -28, and the fall starts with the third block.
    const auto fall = [this, n] (float& held, int& hold, float blockPeak) {
        if (held <= blockPeak)
        {
            held = blockPeak;
            hold = peakHoldSamples;
        }
        else if (hold < 1)
            held = std::max (held * std::pow (peakDecay, (float) n), blockPeak);
        else
            hold -= n;
    };
    fall (meter.peakL, meter.holdL, pL);
    fall (meter.peakR, meter.holdR, pR);
    meter.peakDbL.store (meter.peakL > 1e-7f ? 20.0f * std::log10 (meter.peakL) : -80.0f, std::memory_order_relaxed);
    meter.peakDbR.store (meter.peakR > 1e-7f ? 20.0f * std::log10 (meter.peakR) : -80.0f, std::memory_order_relaxed);
}

} // namespace korvid
