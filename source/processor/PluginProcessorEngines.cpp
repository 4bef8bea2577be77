#include "processor/PluginProcessor.h"

namespace korvid
{

// The neural engines and the saturation table are not in the chain yet: the stages below
// leave the signal untouched, and no engine is ever loaded.
void ThalrenEQProcessor::prepareEnginesForPlayback() {}
void ThalrenEQProcessor::resetAllEngines() {}
void ThalrenEQProcessor::configureEnginesForRate() {}
void ThalrenEQProcessor::noteNeuralStageActive() {}
bool ThalrenEQProcessor::ensureEnginesForCurrentState (int, int) { return false; }
bool ThalrenEQProcessor::prepareBackendSwap (int, int, int, bool) { return false; }
void ThalrenEQProcessor::freeRetiredEngines() {}
juce::String ThalrenEQProcessor::activeEngineName() const { return "CPU"; }
bool ThalrenEQProcessor::softSatLutLoaded() const { return false; }
void ThalrenEQProcessor::applyWaveNetStage (juce::dsp::AudioBlock<float>&, int, int, bool, bool) {}
void ThalrenEQProcessor::applyLutStage (juce::dsp::AudioBlock<float>&, int, int, bool) {}

void ThalrenEQProcessor::applyClipperStage (juce::dsp::AudioBlock<float>& block, int count, int channels)
{
    clipDriveSmoother.setTargetValue (clipDriveGain.load (std::memory_order_relaxed));
    if (clipDriveSmoother.getTargetValue() == 1.0f && clipDriveSmoother.getCurrentValue() == 1.0f)
        return;
    for (int i = 0; i < count; ++i)
    {
        const float g = clipDriveSmoother.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] *= g;
    }
}

void ThalrenEQProcessor::applyDeferredSwitch()
{
    latchedMs = rawOn (Param::msStereoMode);
    latchedMode = rawChoice (Param::mode, 2) > 0 ? 1 : 0;
    latchedV10 = rawOn (Param::v10Mode);
    latchedTier = latchedV10 ? 0 : rawChoice (Param::hybridTier, 3);
    latchedHybridMode = rawChoice (Param::hybridMode, 3);
    latchedOversample = rawChoice (Param::oversample, 3);
    latchedFltr = rawOn (Param::fltr);
    latchedClipper = rawChoice (Param::clipper, 3);

    adoptNlOversampling();
    for (int i = 0; i < 2; ++i)
        lecfFilters[i].ic1eq = lecfFilters[i].ic2eq = 0.0;

    missingEnginesPosted = false;
    pendingLatency = baseLatency;
    if (baseLatency != reportedLatency)
    {
        pendingWork.fetch_or (kWorkLatency);
        triggerAsyncUpdate();
    }

    resetAllEngines();
    for (auto* os : { oversampler2x.get(), oversampler4x.get() })
        if (os != nullptr)
            os->reset();
    if (family44)
    {
        upResampler.reset();
        downResampler.reset();
    }

    const int ramp = juce::jmax (0, (int) std::floor (0.005 * nlRate));
    for (auto* s : { &driveGate, &expansionGate, &clipDriveSmoother })
    {
        const float target = s->getTargetValue();
        const float current = s->getCurrentValue();
        s->reset (ramp);
        s->setCurrentAndTargetValue (current);
        s->setTargetValue (target);
    }
}

} // namespace korvid
