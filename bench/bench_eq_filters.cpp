/*
 * Times the equaliser, a fixed filter and a resampler pair on stereo blocks of 512 frames at 48
 * kHz. Each case configures its processor and fills its buffers first, then hands runTimed a
 * lambda with only the processing call, so setup stays out of the figures.
 */
#include "BenchCases.h"

#include "dsp/CookbookEQ.h"
#include "dsp/FltrFilter.h"
#include "dsp/RationalResampler.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Noise in [-0.25, 0.25) from a fixed seed, so every case and every run starts from the same
// samples.
void fillNoise (juce::AudioBuffer<float>& buf)
{
    juce::Random rng (1234);
    for (int ch = 0; ch < buf.getNumChannels(); ++ch)
        for (int i = 0; i < buf.getNumSamples(); ++i)
            buf.setSample (ch, i, rng.nextFloat() * 0.5f - 0.25f);
}
} // namespace

KORVID_BENCH (cookbookEqFourBands)
{
    korvid::CookbookEQ eq;
    // All four gains set below are non-zero, so that no band is left flat while the case claims to
    // time four.
    eq.prepare (kRate, kBlock, 2);
    eq.setEQIn (true, -1);
    eq.setLF (100.0f, 4.0f, -1);
    eq.setLMF (500.0f, -3.0f, -1, -1.0f);
    eq.setHMF (3000.0f, 6.0f, -1, -1.0f);
    eq.setHF (10000.0f, -2.0f, -1);

    juce::AudioBuffer<float> buf (2, kBlock);
    fillNoise (buf);
    korvid::bench::runTimed ("CookbookEQ, four active bands", kBlock, 2, kRate, [&] { eq.processMain (buf); });
}

KORVID_BENCH (fltrFilter)
{
    korvid::FltrFilter f;
    f.numChannels = 2;
    f.computeCoefficients (kRate);

    juce::AudioBuffer<float> buf (2, kBlock);
    fillNoise (buf);
    korvid::bench::runTimed ("FltrFilter", kBlock, 2, kRate, [&] { f.process (buf); });
}

KORVID_BENCH (resamplerPair)
{
    // The host-rate block goes up by 160/147 and the result comes back down by 147/160.
    const int upMax = kBlock * 160 / 147 + 2;
    korvid::RationalResampler up, down;
    // A block of 512 frames becomes about 557.3, so the count can differ between calls. The whole
    // part 557 plus 2 gives upMax = 559, which sizes the middle buffer and is also the largest
    // input announced to the second resampler.
    up.prepare (160, 147, 32, 90.0, 2, kBlock, 0, 0);
    down.prepare (147, 160, 32, 90.0, 2, upMax, 112, 2);

    juce::AudioBuffer<float> host (2, kBlock), mid (2, upMax);
    fillNoise (host);
    mid.clear();

    // midOut and midIn point at the same memory: the first resampler writes there and the second
    // reads it within the same call.
    const float* hostIn[2] { host.getReadPointer (0), host.getReadPointer (1) };
    float* midOut[2] { mid.getWritePointer (0), mid.getWritePointer (1) };
    const float* midIn[2] { mid.getReadPointer (0), mid.getReadPointer (1) };
    std::vector<float> o0 (kBlock), o1 (kBlock);
    float* hostOut[2] { o0.data(), o1.data() };

    korvid::bench::runTimed ("RationalResampler 160/147 up + 147/160 down", kBlock, 2, kRate, [&] {
        // The number of frames actually produced is passed on, not upMax, since the rest of the
        // middle buffer holds no new samples. The printed figure charges both conversions to the
        // 512 host frames.
        const int p = up.process (hostIn, kBlock, midOut);
        down.processPop (midIn, p, hostOut, kBlock);
    });
}
