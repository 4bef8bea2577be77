#pragma once

// Chain state: every object and value of the signal chain between the host's buffers and
// the neural engines (equaliser, filters, analog stage, clipper, gains, crossfade, bypass
// and the resampling and oversampling around the stage).
//
// Owners and writers:
// - Host activation thread: prepareToPlay and releaseResources size, reset and latch all
//   of it (PluginProcessorPrepare.cpp). They never run while the audio thread processes.
// - Audio thread: processBlock and everything it calls reads and writes the rest without
//   locks (PluginProcessorChain.cpp, PluginProcessorAnalogStage.cpp, applyDeferredSwitch in
//   PluginProcessorEngines.cpp). The latched settings change only there, at the
//   crossfade's silent point.
// - Any thread that changes a parameter or replaces the state: `switchRequested` and the
//   gain targets `inputGainTarget`, `outputGainTarget`, `unityCompTarget` and
//   `clipDriveGain` (PluginProcessorReactions.cpp, PluginProcessorABSlots.cpp,
//   PluginProcessorPresets.cpp, PluginProcessorState.cpp, reset() in PluginProcessor.cpp).
//   They are atomic; the audio thread takes `switchRequested` by exchange and reads the
//   targets once per chunk. Threads other than the message thread also mark the equaliser
//   bands and EQ-in switches they changed in `eqChangesForNextBlock`, which the audio thread
//   takes by exchange at the start of each block (PluginProcessorEqFromBlocks.cpp).
// - Message thread: the equaliser's staged coefficients (PluginProcessorBandRefresh.cpp,
//   PluginProcessorReactions.cpp; CookbookEQ guards them itself, and the editor reads them
//   through `ThalrenEQProcessor::equaliser()`) and, at construction, the saturation tables
//   and the clipper's fit (PluginProcessor.cpp). The audio thread installs the bands marked
//   for its block without the staged side; CookbookEQ orders the two. Engine loads read the
//   stage rate, block and dilation (`nlBaseRate`, `maxOsBlock`, `dilationScale`, `nlRate`)
//   while the audio thread may switch them, so those are atomic.
// - The diagnostics sampler never reads this record: the audio thread copies what the log
//   prints into DiagnosticsState.

#include "dsp/AsymTanhClipper.h"
#include "dsp/CookbookEQ.h"
#include "dsp/DcBlocker.h"
#include "dsp/FltrFilter.h"
#include "dsp/LecfSvf.h"
#include "dsp/RationalResampler.h"
#include "dsp/SoftSatLUT.h"
#include "dsp/SwitchCrossfade.h"
#include "processor/LatencyDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace korvid
{

struct ChainState
{
    FltrFilter fltrFilter;
    bool fltrWasOn = false;
    CookbookEQ cookbookEQ;
    SoftSatLUT softSatLut;
    AsymTanhClipper asymClipper;
    // Activation and audio threads only; the message thread reads the processor's
    // `sampleRateForEditor`, which preparation sets alongside.
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;

    // Rate record: how the analog stage runs at this host rate.
    bool family44 = false;
    int rateMultiple = 1;
    std::atomic<double> nlBaseRate { 48000.0 };
    int upsampledMaxBlock = 0;
    int baseLatency = 0;
    std::atomic<int> maxOsBlock { 0 };
    std::atomic<int> dilationScale { 1 };
    std::atomic<double> nlRate { 48000.0 };
    int osStage = 0;

    RationalResampler upResampler, downResampler;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x, oversampler4x;
    juce::AudioBuffer<float> resampleBuffer, wideScratch;
    std::vector<float> modelOutL, modelOutR, modelInL, modelInR, monoScratch;
    std::vector<double> driveGains, expansionWidths;

    // Settings that change the chain's structure; taken over only at the crossfade's silent point.
    bool latchedMs = true;
    int latchedMode = 0;
    bool latchedV10 = false;
    int latchedTier = 0;
    int latchedHybridMode = 0;
    int latchedOversample = 0;
    int latchedClipper = 1;
    bool latchedFltr = false;

    // Host-rate gains (linear; targets written by the reactions, read per chunk).
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGainSmoother, unityCompSmoother,
        outputGainSmoother;
    std::atomic<float> inputGainTarget { 1.0f }, outputGainTarget { 1.0f }, unityCompTarget { 1.0f };
    std::atomic<float> clipDriveGain { 1.0f };

    // Analog-stage gates and the low-end cut that feeds the models (stage rate).
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveGate, expansionGate, clipDriveSmoother;
    // The first two feed the stage's channels; the other two belong to the GPU dry path.
    LecfSvf lecfFilters[4];
    bool lecfWasActive = false;
    bool neuralWasActive = false;

    DcBlocker dcBlocker;

    std::atomic<bool> switchRequested { false };
    // Work bits (kWorkBand…, kWorkEqIn) of equaliser changes for the next block to design.
    std::atomic<std::uint32_t> eqChangesForNextBlock { 0 };
    std::atomic<bool> wasBypassed { false };
    SwitchCrossfade switchCrossfade;

    // Untouched audio (bypass, the neutral fast path) is delayed like processed audio, so
    // toggling them never moves the track against the host's delay compensation. Each
    // precision has its own line, fed with every block of that precision.
    LatencyDelay<float> bypassDelay;
    LatencyDelay<double> bypassDelayDouble;
    juce::AudioBuffer<float> untouchedScratch;
    juce::AudioBuffer<double> untouchedScratchDouble;
    // The untouched signal's share of the output (1 while bypassed), and whether bypass
    // has been engaged (the chain fades out, or is silent).
    float dryGain = 0.0f;
    bool bypassEngaged = false;
    // Polarity turns through zero over the gain stages' ramp instead of flipping at once.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> polaritySmoother;
    // What the oversamplers add to the latency at each stage (host samples), and the short
    // delay in the oversampled domain that centres their spread on a whole host sample.
    int oversamplingLatency[3] {};
    int oversamplingAlign[3] {};
    LatencyDelay<float> oversampledAlign;

    // The newest 64-bit input, as the resampler pair would take it, so that processing
    // resumes after the pass-through from the history it would have had.
    static constexpr int kPassHistory = 256;
    juce::AudioBuffer<float> passHistory;
    int passHistoryPos = 0;
    bool passedUntouched = false;

    template <typename Sample>
    LatencyDelay<Sample>& dryDelay() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return bypassDelay;
        else
            return bypassDelayDouble;
    }
    template <typename Sample>
    juce::AudioBuffer<Sample>& dryScratch() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return untouchedScratch;
        else
            return untouchedScratchDouble;
    }
};

} // namespace korvid
