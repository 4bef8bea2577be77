#include "processor/PluginProcessor.h"

#include "dsp/MidSide.h"

#include <cmath>

namespace korvid
{

double ThalrenEQProcessor::adoptNlOversampling()
{
    const int e = juce::jlimit (0, 2, latchedOversample);
    const int k = rateMultiple * (1 << e);
    dilationScale = juce::jmin (k, 8);
    const int factor = dilationScale / rateMultiple;
    osStage = factor == 2 ? 1 : (factor == 4 ? 2 : 0);
    nlRate = factor * nlBaseRate;
    configureEnginesForRate();
    return nlRate;
}

ThalrenEQProcessor::NlBridge ThalrenEQProcessor::nlBridgeOpen (juce::AudioBuffer<float>& chunk, int n, int channels,
                                                               juce::dsp::Oversampling<float>* os)
{
    NlBridge bridge;
    bridge.base = juce::dsp::AudioBlock<float> (chunk).getSubBlock (0, (size_t) n);
    bridge.baseCount = n;

    if (family44)
    {
        const float* in[2] { chunk.getReadPointer (0), chunk.getReadPointer (channels > 1 ? 1 : 0) };
        bridge.resampled[0] = resampleBuffer.getWritePointer (0);
        bridge.resampled[1] = resampleBuffer.getWritePointer (1);
        const int produced = upResampler.process (in, n, bridge.resampled);
        bridge.base = juce::dsp::AudioBlock<float> (resampleBuffer)
                          .getSubsetChannelBlock (0, (size_t) (channels < 2 ? 1 : juce::jmin (channels, 2)))
                          .getSubBlock (0, (size_t) produced);
        bridge.baseCount = produced;
    }

    bridge.os = os != nullptr ? os->processSamplesUp (bridge.base) : bridge.base;
    bridge.osCount = (int) bridge.os.getNumSamples();
    return bridge;
}

void ThalrenEQProcessor::nlBridgeClose (NlBridge& bridge, juce::AudioBuffer<float>& chunk, int n, int channels,
                                        juce::dsp::Oversampling<float>* os)
{
    if (os != nullptr)
        os->processSamplesDown (bridge.base);

    if (! family44)
        return;

    const float* in[2] { bridge.resampled[0], bridge.resampled[1] };
    float* out[2] { chunk.getWritePointer (0), channels > 1 ? chunk.getWritePointer (1) : monoScratch.data() };
    if (! downResampler.processPop (in, bridge.baseCount, out, n))
    {
        // The resampler is still filling: the chunk stays silent rather than glitching.
        chunk.clear (0, 0, n);
        if (channels > 1)
            chunk.clear (1, 0, n);
    }
}

bool ThalrenEQProcessor::prepareLecf()
{
    const float x = raw (Param::lecfFreq);
    if (! (x > 1e-4f) || muteFlags[MuteFlag::lecf].load (std::memory_order_relaxed))
    {
        lecfWasActive = false;
        return false;
    }
    if (! lecfWasActive)
        for (int i = 0; i < 2; ++i)
            lecfFilters[i].clearState();

    const double fc = juce::jmin (20.0 * std::pow (25.0, juce::jmin ((double) x, 10.0) / 10.0), 0.45 * nlBaseRate);
    for (auto& f : lecfFilters)
        f.setCorner (fc, nlBaseRate);
    lecfWasActive = true;
    return true;
}

void ThalrenEQProcessor::processAnalogStage (juce::AudioBuffer<float>& chunk, int n, int c, bool midSide)
{
    const int channels = juce::jmin (c, 2);
    const float drive = raw (Param::drive);
    driveGate.setTargetValue (muteFlags[MuteFlag::drive].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    expansionGate.setTargetValue (muteFlags[MuteFlag::analogExpansion].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    const double d = drive * 0.01;
    const bool driveOn = driveGate.getCurrentValue() * d > 1e-4 || driveGate.getTargetValue() * d > 1e-4;

    const bool neural = driveOn && latchedMode == 1 && latchedHybridMode > 0;
    const bool lut = ! neural && driveOn && latchedMode == 0 && softSatLutLoaded();
    if (neural)
        noteNeuralStageActive();
    neuralWasActive = neural;
    noteChunkForLog ((float) d, neural);

    const bool cut = (neural || lut || latchedClipper > 0 || clipDriveGain.load (std::memory_order_relaxed) != 1.0f
                      || clipDriveSmoother.getCurrentValue() != 1.0f)
        ? prepareLecf()
        : (lecfWasActive = false);

    auto* os = osStage == 1 ? oversampler2x.get() : (osStage == 2 ? oversampler4x.get() : nullptr);
    auto bridge = nlBridgeOpen (chunk, n, c, os);
    const int m = bridge.osCount;

    if (neural || lut)
    {
        const double width = raw (Param::analogExpansion) * 0.005;
        for (int i = 0; i < m; ++i)
        {
            driveGains[(size_t) i] = driveGate.getNextValue() * d;
            expansionWidths[(size_t) i] = width * expansionGate.getNextValue();
        }
        if (neural)
            applyWaveNetStage (bridge.os, m, channels, latchedHybridMode == 2, cut);
        else
            applyLutStage (bridge.os, m, channels, cut);
    }

    if (midSide && channels == 2)
    {
        auto* p0 = bridge.os.getChannelPointer (0);
        auto* p1 = bridge.os.getChannelPointer (1);
        decodeMidSide (p0, p1, m);
        applyClipperStage (bridge.os, m, channels);
        encodeMidSide (p0, p1, m);
    }
    else
    {
        applyClipperStage (bridge.os, m, channels);
    }

    if (os != nullptr && oversampledAlign.getDelay() > 0)
    {
        float* data[2] { bridge.os.getChannelPointer (0), bridge.os.getChannelPointer (channels > 1 ? 1 : 0) };
        oversampledAlign.process (data, channels, m, data);
    }

    nlBridgeClose (bridge, chunk, n, c, os);
}

void ThalrenEQProcessor::applyWaveNetStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool boost,
                                            bool lowCut)
{
    if (channels < 1 || count < 1)
        return;
    const int set = boost ? 1 : 0;
    int tier = latchedTier;
    if (! engineTable.engines[tier][set][0] && engineTable.engines[0][set][0])
        tier = 0;

    WaveNetEngine* left = engineTable.engines[tier][set][0].get();
    WaveNetEngine* right = engineTable.engines[tier][set][1].get();
    if (latchedV10 && engineTable.v10Engines[set][0])
    {
        left = engineTable.v10Engines[set][0].get();
        right = engineTable.v10Engines[set][1].get();
    }
    noteNonLinearForLog (left, tier, set, latchedV10 && engineTable.v10Engines[set][0]);

    float* p0 = block.getChannelPointer (0);
    float* p1 = block.getChannelPointer (channels > 1 ? 1 : 0);

    if (channels >= 2)
    {
        if (left == nullptr || right == nullptr)
            return;
        const float* inL = p0;
        const float* inR = p1;
        if (lowCut)
        {
            for (int i = 0; i < count; ++i)
            {
                modelInL[(size_t) i] = (float) lecfFilters[0].highPass (p0[i]);
                modelInR[(size_t) i] = (float) lecfFilters[1].highPass (p1[i]);
            }
            inL = modelInL.data();
            inR = modelInR.data();
        }
        left->processStereo (inL, inR, modelOutL.data(), modelOutR.data(), count);
        for (int i = 0; i < count; ++i)
        {
            const double g = driveGains[(size_t) i];
            p0[i] = (float) (p0[i] + g * ((double) modelOutL[(size_t) i] - inL[i]));
            p1[i] = (float) (p1[i] + g * ((double) modelOutR[(size_t) i] - inR[i]));
        }
        return;
    }

    if (left == nullptr)
        return;
    const float* in = p0;
    if (lowCut)
    {
        for (int i = 0; i < count; ++i)
            modelInL[(size_t) i] = (float) lecfFilters[0].highPass (p0[i]);
        in = modelInL.data();
    }
    left->processChannel (in, modelOutL.data(), count);
    for (int i = 0; i < count; ++i)
        p0[i] = (float) (p0[i] + driveGains[(size_t) i] * ((double) modelOutL[(size_t) i] - in[i]));
}

void ThalrenEQProcessor::applyLutStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool lowCut)
{
    if (channels < 1)
        return;
    const bool ms = channels >= 2 && latchedMs;
    for (int c = 0; c < juce::jmin (channels, 2); ++c)
    {
        float* p = block.getChannelPointer ((size_t) c);
        const auto table = ((c != 0) != ms) ? SoftSatLUT::R : SoftSatLUT::L;
        for (int i = 0; i < count; ++i)
        {
            const double x = p[i];
            const double shaped = lowCut ? lecfFilters[c].highPass (x) : x;
            p[i] = (float) (x
                            + driveGains[(size_t) i]
                                * softSatLut.lookupResidual (shaped, table, expansionWidths[(size_t) i]));
        }
    }
}

void ThalrenEQProcessor::applyClipperStage (juce::dsp::AudioBlock<float>& block, int count, int channels)
{
    clipDriveSmoother.setTargetValue (clipDriveGain.load (std::memory_order_relaxed));
    if (! (clipDriveSmoother.getTargetValue() == 1.0f && clipDriveSmoother.getCurrentValue() == 1.0f))
    {
        for (int i = 0; i < count; ++i)
        {
            const float g = clipDriveSmoother.getNextValue();
            for (int ch = 0; ch < channels; ++ch)
                block.getChannelPointer ((size_t) ch)[i] *= g;
        }
    }

    if (asymClipper.off)
        return;

    float reduction[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        const float worst = asymClipper.processBlock (block.getChannelPointer ((size_t) ch), count);
        reduction[ch == 0 ? 0 : 1] = juce::jmax (reduction[ch == 0 ? 0 : 1], worst);
    }
    for (int k = 0; k < 2; ++k)
        if (reduction[k] > clipReductionPeak[k].load (std::memory_order_relaxed))
            clipReductionPeak[k].store (reduction[k], std::memory_order_relaxed);
}

bool ThalrenEQProcessor::softSatLutLoaded() const
{
    return softSatLut.table (SoftSatLUT::L).maxAbs > 0.0 || softSatLut.table (SoftSatLUT::R).maxAbs > 0.0;
}

} // namespace korvid
