/*
 * Runs the nonlinear part of the chain on a chunk: a drive stage, either neural engines or a
 * lookup table, followed by a clipper. processAnalogStage opens a bridge that raises the chunk to
 * the working rate, runs the stages in place on that block, and closes the bridge to bring the
 * result back into the chunk. Both drive stages read the gains and widths that processAnalogStage
 * lays down per sample beforehand, and the low cut filters that prepareLecf sets. The rate fields
 * in chain that adoptNlOversampling derives decide which oversampler the bridge uses.
 */
#include "processor/PluginProcessor.h"

#include "dsp/MidSide.h"

#include <cmath>

namespace korvid
{

// The chosen oversampling is 1, 2 or 4 times, and its product with rateMultiple is capped at 8.
// With rateMultiple 4 and a choice of 2, k is 16, the cap makes it 8, and the factor left is 2:
// stage 1, at twice nlBaseRate.
double ThalrenEQProcessor::adoptNlOversampling()
{
    const int e = juce::jlimit (0, 2, chain.latchedOversample);
    const int k = chain.rateMultiple * (1 << e);
    chain.dilationScale = juce::jmin (k, 8);
    const int factor = chain.dilationScale / chain.rateMultiple;
    chain.osStage = factor == 2 ? 1 : (factor == 4 ? 2 : 0);
    chain.nlRate = factor * chain.nlBaseRate;
    configureEnginesForRate();
    return chain.nlRate;
}

// The returned blocks are views, not copies: without resampling, base is the chunk's own memory.
// The chunk and the resample buffer must therefore outlive the bridge, and nlBridgeClose must get
// the same chunk, n, channels and oversampler.
ThalrenEQProcessor::NlBridge ThalrenEQProcessor::nlBridgeOpen (juce::AudioBuffer<float>& chunk, int n, int channels,
                                                               juce::dsp::Oversampling<float>* os)
{
    NlBridge bridge;
    bridge.base = juce::dsp::AudioBlock<float> (chunk).getSubBlock (0, (size_t) n);
    bridge.baseCount = n;

    if (chain.family44)
    {
        // A mono chunk gives channel 0 for both inputs, so the resampler has two valid pointers.
        const float* in[2] { chunk.getReadPointer (0), chunk.getReadPointer (channels > 1 ? 1 : 0) };
        bridge.resampled[0] = chain.resampleBuffer.getWritePointer (0);
        bridge.resampled[1] = chain.resampleBuffer.getWritePointer (1);
        const int produced = chain.upResampler.process (in, n, bridge.resampled);
        bridge.base = juce::dsp::AudioBlock<float> (chain.resampleBuffer)
                          .getSubsetChannelBlock (0, (size_t) (channels < 2 ? 1 : juce::jmin (channels, 2)))
                          .getSubBlock (0, (size_t) produced);
        // The resampler decides how many samples come out, so from here on the count is this one
        // and not n.
        bridge.baseCount = produced;
    }

    bridge.os = os != nullptr ? os->processSamplesUp (bridge.base) : bridge.base;
    bridge.osCount = (int) bridge.os.getNumSamples();
    return bridge;
}

void ThalrenEQProcessor::nlBridgeClose (NlBridge& bridge, juce::AudioBuffer<float>& chunk, int n, int channels,
                                        juce::dsp::Oversampling<float>* os)
{
    // This writes into base. When that is the chunk itself, the work is done after this line.
    if (os != nullptr)
        os->processSamplesDown (bridge.base);

    if (! chain.family44)
        return;

    const float* in[2] { bridge.resampled[0], bridge.resampled[1] };
    // In mono the second output goes to a scratch buffer, as the chunk has no channel for it.
    float* out[2] { chunk.getWritePointer (0), channels > 1 ? chunk.getWritePointer (1) : chain.monoScratch.data() };
    if (! chain.downResampler.processPop (in, bridge.baseCount, out, n))
    {
        // The resampler is still filling: the chunk stays silent rather than glitching.
        chunk.clear (0, 0, n);
        if (channels > 1)
            chunk.clear (1, 0, n);
    }
}

// Returns whether the drive stages should feed their models a low-cut signal, and readies both
// filters when so.
bool ThalrenEQProcessor::prepareLecf()
{
    const float x = raw (Param::lecfFreq);
    // Written as a negated comparison so that a NaN counts as off too.
    if (! (x > 1e-4f) || muteFlags[MuteFlag::lecf].load (std::memory_order_relaxed))
    {
        chain.lecfWasActive = false;
        return false;
    }
    // Cleared only on the step from off to on: old state would leak into the new signal, while
    // clearing on each chunk would break the filter's continuity.
    if (! chain.lecfWasActive)
        for (int i = 0; i < 2; ++i)
            chain.lecfFilters[i].clearState();

    // An exponential curve from 20 up to 500: a setting of 5 gives 20 * 5 = 100, and 10 or more
    // gives 500, unless the rate's limit is lower.
    const double fc = juce::jmin (20.0 * std::pow (25.0, juce::jmin ((double) x, 10.0) / 10.0),
                                  0.45 * chain.nlBaseRate);
    for (auto& f : chain.lecfFilters)
        f.setCorner (fc, chain.nlBaseRate);
    chain.lecfWasActive = true;
    return true;
}

void ThalrenEQProcessor::processAnalogStage (juce::AudioBuffer<float>& chunk, int n, int c, bool midSide)
{
    const int channels = juce::jmin (c, 2);
    const float drive = raw (Param::drive);
    chain.driveGate.setTargetValue (muteFlags[MuteFlag::drive].load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    chain.expansionGate.setTargetValue (muteFlags[MuteFlag::analogExpansion].load (std::memory_order_relaxed) ? 0.0f
                                                                                                              : 1.0f);
    const double d = drive * 0.01;
    // Both ends of the gate count, so the stage keeps running while a mute fades out and starts at
    // once when it is lifted.
    const bool driveOn = chain.driveGate.getCurrentValue() * d > 1e-4 || chain.driveGate.getTargetValue() * d > 1e-4;

    const bool neural = driveOn && chain.latchedMode == 1 && chain.latchedHybridMode > 0;
    const bool lut = ! neural && driveOn && chain.latchedMode == 0 && softSatLutLoaded();
    if (neural)
        noteNeuralStageActive();
    chain.neuralWasActive = neural;
    noteChunkForLog ((float) d, neural);

    // With none of these active, the last branch marks the low cut as off, so its filters start
    // cleared next time.
    const bool cut = (neural || lut || chain.latchedClipper > 0
                      || chain.clipDriveGain.load (std::memory_order_relaxed) != 1.0f
                      || chain.clipDriveSmoother.getCurrentValue() != 1.0f)
        ? prepareLecf()
        : (chain.lecfWasActive = false);

    auto* os = chain.osStage == 1 ? chain.oversampler2x.get()
                                  : (chain.osStage == 2 ? chain.oversampler4x.get() : nullptr);
    auto bridge = nlBridgeOpen (chunk, n, c, os);
    const int m = bridge.osCount;

    if (neural || lut)
    {
        const double width = raw (Param::analogExpansion) * 0.005;
        for (int i = 0; i < m; ++i)
        {
            // The gates advance once per sample at the raised rate, and the stored values serve
            // both channels, which keeps their gains equal. Drive 50 with the gate open gives 0.5.
            chain.driveGains[(size_t) i] = chain.driveGate.getNextValue() * d;
            chain.expansionWidths[(size_t) i] = width * chain.expansionGate.getNextValue();
        }
        if (neural)
            applyWaveNetStage (bridge.os, m, channels, chain.latchedHybridMode == 2, cut);
        else
            applyLutStage (bridge.os, m, channels, cut);
    }

    // The clipper has to see left and right, so a mid/side block is decoded around it and encoded
    // again for what follows.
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

    // Done before the bridge closes, so the delay acts on samples at the raised rate.
    if (os != nullptr && chain.oversampledAlign.getDelay() > 0)
    {
        float* data[2] { bridge.os.getChannelPointer (0), bridge.os.getChannelPointer (channels > 1 ? 1 : 0) };
        chain.oversampledAlign.process (data, channels, m, data);
    }

    nlBridgeClose (bridge, chunk, n, c, os);
}

// Adds to each sample the gain times what the engine changed. A missing engine leaves the block as
// it was.
void ThalrenEQProcessor::applyWaveNetStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool boost,
                                            bool lowCut)
{
    if (channels < 1 || count < 1)
        return;
    const int set = boost ? 1 : 0;
    int tier = chain.latchedTier;
    // Falls back to tier 0 only if that tier has an engine for this set.
    if (! engineTable.engines[tier][set][0] && engineTable.engines[0][set][0])
        tier = 0;

    WaveNetEngine* left = engineTable.engines[tier][set][0].get();
    WaveNetEngine* right = engineTable.engines[tier][set][1].get();
    if (chain.latchedV10 && engineTable.v10Engines[set][0])
    {
        left = engineTable.v10Engines[set][0].get();
        right = engineTable.v10Engines[set][1].get();
    }
    noteNonLinearForLog (left, tier, set, chain.latchedV10 && engineTable.v10Engines[set][0]);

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
                chain.modelInL[(size_t) i] = (float) chain.lecfFilters[0].highPass (p0[i]);
                chain.modelInR[(size_t) i] = (float) chain.lecfFilters[1].highPass (p1[i]);
            }
            inL = chain.modelInL.data();
            inR = chain.modelInR.data();
        }
        left->processStereo (inL, inR, chain.modelOutL.data(), chain.modelOutR.data(), count);
        // The difference is taken against the engine's input, not the dry sample, so the lows the
        // filter removed still pass untouched. With dry 0.5, input 0.4, output 0.46 and gain 0.5,
        // the result is 0.5 + 0.5 * 0.06 = 0.53.
        for (int i = 0; i < count; ++i)
        {
            const double g = chain.driveGains[(size_t) i];
            p0[i] = (float) (p0[i] + g * ((double) chain.modelOutL[(size_t) i] - inL[i]));
            p1[i] = (float) (p1[i] + g * ((double) chain.modelOutR[(size_t) i] - inR[i]));
        }
        return;
    }

    if (left == nullptr)
        return;
    const float* in = p0;
    if (lowCut)
    {
        for (int i = 0; i < count; ++i)
            chain.modelInL[(size_t) i] = (float) chain.lecfFilters[0].highPass (p0[i]);
        in = chain.modelInL.data();
    }
    left->processChannel (in, chain.modelOutL.data(), count);
    for (int i = 0; i < count; ++i)
        p0[i] = (float) (p0[i] + chain.driveGains[(size_t) i] * ((double) chain.modelOutL[(size_t) i] - in[i]));
}

void ThalrenEQProcessor::applyLutStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool lowCut)
{
    if (channels < 1)
        return;
    const bool ms = channels >= 2 && chain.latchedMs;
    for (int c = 0; c < juce::jmin (channels, 2); ++c)
    {
        float* p = block.getChannelPointer ((size_t) c);
        // Channel 0 takes table L and channel 1 table R; with latchedMs on a stereo block the two
        // are swapped.
        const auto table = ((c != 0) != ms) ? SoftSatLUT::R : SoftSatLUT::L;
        for (int i = 0; i < count; ++i)
        {
            // The residual is looked up from the filtered sample but added to the unfiltered one,
            // so the low cut shapes only the added part.
            const double x = p[i];
            const double shaped = lowCut ? chain.lecfFilters[c].highPass (x) : x;
            p[i] = (float) (x
                            + chain.driveGains[(size_t) i]
                                * chain.softSatLut.lookupResidual (shaped, table, chain.expansionWidths[(size_t) i]));
        }
    }
}

void ThalrenEQProcessor::applyClipperStage (juce::dsp::AudioBlock<float>& block, int count, int channels)
{
    chain.clipDriveSmoother.setTargetValue (chain.clipDriveGain.load (std::memory_order_relaxed));
    // Skipped only when the gain is at 1 and has settled there, so a ramp back to 1 still runs to
    // its end.
    if (! (chain.clipDriveSmoother.getTargetValue() == 1.0f && chain.clipDriveSmoother.getCurrentValue() == 1.0f))
    {
        // Samples form the outer loop because the smoother must step once per sample, with one
        // gain for all channels.
        for (int i = 0; i < count; ++i)
        {
            const float g = chain.clipDriveSmoother.getNextValue();
            for (int ch = 0; ch < channels; ++ch)
                block.getChannelPointer ((size_t) ch)[i] *= g;
        }
    }

    if (chain.asymClipper.off)
        return;

    float reduction[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        const float worst = chain.asymClipper.processBlock (block.getChannelPointer ((size_t) ch), count);
        reduction[ch == 0 ? 0 : 1] = juce::jmax (reduction[ch == 0 ? 0 : 1], worst);
    }
    // Only ever raises the stored peaks; a quieter block leaves them standing.
    for (int k = 0; k < 2; ++k)
        if (reduction[k] > clipReductionPeak[k].load (std::memory_order_relaxed))
            clipReductionPeak[k].store (reduction[k], std::memory_order_relaxed);
}

// One filled table is enough to count as loaded.
bool ThalrenEQProcessor::softSatLutLoaded() const
{
    return chain.softSatLut.table (SoftSatLUT::L).maxAbs > 0.0 || chain.softSatLut.table (SoftSatLUT::R).maxAbs > 0.0;
}

} // namespace korvid
