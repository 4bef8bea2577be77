#include "processor/OversamplingLatency.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace korvid
{

namespace
{
// The part of the spectrum whose timing matters: from the low mids to the top of what is
// heard (and never above 30 % of the base rate, where the filters start to cut).
constexpr double kLowHz = 500.0, kHighHz = 14400.0, kHighestFraction = 0.3;

// Phase of y ~ a sin (w i) + b cos (w i) over [from, to).
double phaseOf (const std::vector<float>& y, int from, int to, double w)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = from; i < to; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i);
        ss += s * s, sc += s * c, cc += c * c, ys += y[(size_t) i] * s, yc += y[(size_t) i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::atan2 ((ss * yc - sc * ys) / det, (cc * ys - sc * yc) / det);
}

} // namespace

// The delay of a tone through a fresh oversampler of this kind (up, then down), taken as the
// one nearest to the oversampler's own figure for low frequencies.
double oversamplingDelayAt (int stages, double cyclesPerSample)
{
    using OS = juce::dsp::Oversampling<float>;
    constexpr int block = 512, blocks = 32;
    OS os (1, (size_t) stages, OS::filterHalfBandPolyphaseIIR, true, false);
    os.initProcessing (block);
    os.reset();

    const double w = juce::MathConstants<double>::twoPi * cyclesPerSample;
    std::vector<float> in ((size_t) (block * blocks)), out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (w * (double) i);
    for (int b = 0; b < blocks; ++b)
    {
        float* data = out.data() + b * block;
        std::copy (in.begin() + b * block, in.begin() + (b + 1) * block, data);
        juce::dsp::AudioBlock<float> base (&data, 1, (size_t) block);
        os.processSamplesUp (base);
        os.processSamplesDown (base);
    }

    const int from = block * blocks / 2, to = block * blocks;
    const double lag = (phaseOf (in, from, to, w) - phaseOf (out, from, to, w)) / w;
    const double period = 1.0 / cyclesPerSample;
    const double around = os.getLatencyInSamples();
    return lag + period * std::round ((around - lag) / period);
}

OversamplingLatency oversamplingLatencyFor (int stages, double baseRate, double hostRate)
{
    if (stages < 1 || stages > 2 || ! (baseRate > 0.0) || ! (hostRate > 0.0))
        return {};

    const double low = oversamplingDelayAt (stages, juce::jmin (kLowHz / baseRate, kHighestFraction / 4.0));
    const double high = oversamplingDelayAt (stages, juce::jmin (kHighHz / baseRate, kHighestFraction));
    const double middle = 0.5 * (low + high);
    const double hostPerBase = hostRate / baseRate;
    const int factor = 1 << stages;

    // The extra delay (whole oversampled samples) that brings the middle of the spread
    // nearest to a whole host sample; the smallest one wins a tie.
    OversamplingLatency best;
    double bestDistance = 1.0;
    for (int k = 0; k < 2 * factor; ++k)
    {
        const double host = (middle + (double) k / factor) * hostPerBase;
        const double distance = std::abs (host - std::round (host));
        if (distance < bestDistance - 1e-9)
        {
            bestDistance = distance;
            best = { (int) std::lround (host), k };
        }
    }
    return best;
}

} // namespace korvid
