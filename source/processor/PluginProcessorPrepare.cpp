#include "processor/PluginProcessor.h"
#include "processor/OversamplingLatency.h"

#include <cmath>

namespace korvid
{

namespace
{
bool near (double rate, double value)
{
    return std::abs (rate - value) < 1.0;
}

float gainFromDb (double db)
{
    return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
}

template <typename Smoother>
void resetSmoother (Smoother& s, double rate, float value)
{
    s.reset (juce::jmax (0, (int) std::floor (0.005 * rate)));
    s.setCurrentAndTargetValue (value);
}
} // namespace

void ThalrenEQProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    logEvent ("EVENT prepareToPlay_begin SR=" + juce::String (sampleRate) + " BS=" + juce::String (maximumBlockSize));
    // The status line's slow values are copied again at the first block, not once the
    // countdown of the previous preparation runs out.
    diag.snapshotCountdown = 0;

    // A host that has no rate yet (0, NaN) gets the construction default, as the equaliser does.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;
    currentSampleRate = sampleRate;
    sampleRateForEditor.store (sampleRate, std::memory_order_relaxed);
    currentBlockSize = juce::jmax (1, maximumBlockSize);
    const int maxBlock = currentBlockSize;

    cookbookEQ.prepare (sampleRate, maxBlock, 2);
    fltrFilter.numChannels = 2;
    fltrFilter.computeCoefficients (sampleRate);
    fltrFilter.clearState();
    fltrWasOn = false;

    dcBlocker.prepare (sampleRate);

    family44 = false;
    rateMultiple = 1;
    const std::pair<double, std::pair<bool, int>> families[] {
        { 44100.0, { true, 1 } },  { 88200.0, { true, 2 } },  { 176400.0, { true, 4 } },
        { 48000.0, { false, 1 } }, { 96000.0, { false, 2 } }, { 192000.0, { false, 4 } },
    };
    for (const auto& [rate, family] : families)
        if (near (sampleRate, rate))
            std::tie (family44, rateMultiple) = family;

    if (family44)
    {
        nlBaseRate = sampleRate * 160.0 / 147.0;
        upsampledMaxBlock = maxBlock * 160 / 147 + 2;
        baseLatency = 32;
        upResampler.prepare (160, 147, 32, 90.0, 2, maxBlock, 0, 0);
        downResampler.prepare (147, 160, 32, 90.0, 2, upsampledMaxBlock, 112, 2);
        if (resampleBuffer.getNumChannels() != 2 || resampleBuffer.getNumSamples() != upsampledMaxBlock)
            resampleBuffer.setSize (2, upsampledMaxBlock);
        resampleBuffer.clear();
    }
    else
    {
        nlBaseRate = sampleRate;
        upsampledMaxBlock = 0;
        baseLatency = 0;
    }

    const int baseMax = family44 ? upsampledMaxBlock : maxBlock;
    const size_t stageLen = (size_t) (4 * baseMax + 16);
    modelOutL.assign (stageLen, 0.0f);
    modelOutR.assign (stageLen, 0.0f);
    modelInL.assign (stageLen, 0.0f);
    modelInR.assign (stageLen, 0.0f);
    driveGains.assign (stageLen, 0.0);
    expansionWidths.assign (stageLen, 0.0);
    monoScratch.assign ((size_t) (juce::jmax (maxBlock, baseMax) + 16), 0.0f);
    lecfWasActive = false;

    using OS = juce::dsp::Oversampling<float>;
    oversampler2x = std::make_unique<OS> (2, 1, OS::filterHalfBandPolyphaseIIR, true, false);
    oversampler4x = std::make_unique<OS> (2, 2, OS::filterHalfBandPolyphaseIIR, true, false);
    for (auto* os : { oversampler2x.get(), oversampler4x.get() })
    {
        os->initProcessing ((size_t) baseMax);
        os->reset();
    }
    maxOsBlock = 4 * baseMax;
    for (int stage = 1; stage <= 2; ++stage)
    {
        const auto latency = oversamplingLatencyFor (stage, nlBaseRate.load(), sampleRate);
        oversamplingLatency[stage] = latency.hostSamples;
        oversamplingAlign[stage] = latency.alignSamples;
    }
    oversampledAlign.prepare (2, 8);
    dilationScale = rateMultiple;
    nlRate = nlBaseRate.load();

    prepareEnginesForPlayback();

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto shelf = juce::dsp::IIR::Coefficients<double>::makeHighShelf (sampleRate, 1500.0, 0.707107,
                                                                                1.5848931924611136);
        const auto highPass = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, 60.0, 0.5);
        measInShelf[ch].coefficients = shelf;
        measOutShelf[ch].coefficients = shelf;
        measInHighPass[ch].coefficients = highPass;
        measOutHighPass[ch].coefficients = highPass;
        for (auto* f : { &measInShelf[ch], &measOutShelf[ch], &measInHighPass[ch], &measOutHighPass[ch] })
            f->reset();
    }

    const int wideLen = juce::jmax (2 * maxBlock, 8192);
    if (wideScratch.getNumChannels() != 2 || wideScratch.getNumSamples() != wideLen)
        wideScratch.setSize (2, wideLen);

    const double calibration = rawOn (Param::refCal) ? (double) refCalInDb.load() : 0.0;
    const float inputTrim = raw (Param::inputTrim);
    inputGainTarget = gainFromDb (inputTrim + calibration);
    outputGainTarget = gainFromDb (raw (Param::outputTrim));
    unityCompTarget = rawOn (Param::unityGain) && ! rawOn (Param::unityToClip)
        ? (inputTrim >= 100.0f ? 0.0f : (float) std::pow (10.0, -inputTrim / 20.0))
        : 1.0f;
    resetSmoother (inputGainSmoother, sampleRate, inputGainTarget);
    resetSmoother (outputGainSmoother, sampleRate, outputGainTarget);
    resetSmoother (unityCompSmoother, sampleRate, unityCompTarget);

    prepareMeters (sampleRate);

    // Replayed here at once; a host thread that reports a change meanwhile still defers.
    preparingThread = std::this_thread::get_id();
    for (const char* id : { "lfStep", "lmfFreq", "hmfFreq", "hfStep", "eqOn", "eqOnB", "clipperDrive" })
        forceParameterUpdate (id);
    preparingThread = std::thread::id();

    resetSmoother (clipDriveSmoother, nlBaseRate, clipDriveGain);
    resetSmoother (driveGate, nlBaseRate, muteFlags[MuteFlag::drive].load() ? 0.0f : 1.0f);
    resetSmoother (expansionGate, nlBaseRate, muteFlags[MuteFlag::analogExpansion].load() ? 0.0f : 1.0f);
    for (auto& f : lecfFilters)
        f.clearState();

    switchCrossfade.prepare (sampleRate);

    const int maxLatency = baseLatency + juce::jmax (oversamplingLatency[1], oversamplingLatency[2]);
    bypassDelay.prepare (2, maxLatency);
    bypassDelayDouble.prepare (2, maxLatency);
    if (untouchedScratch.getNumChannels() != 2 || untouchedScratch.getNumSamples() != wideLen)
    {
        untouchedScratch.setSize (2, wideLen);
        untouchedScratchDouble.setSize (2, wideLen);
    }
    resetSmoother (polaritySmoother, sampleRate, rawOn (Param::polarity) ? -1.0f : 1.0f);
    if (passHistory.getNumChannels() != 2 || passHistory.getNumSamples() != kPassHistory)
        passHistory.setSize (2, kPassHistory);
    passHistory.clear();
    passHistoryPos = 0;
    passedUntouched = false;

    applyDeferredSwitch();
    switchRequested = false;
    setLatencyIfChanged (engineTable.pendingLatency.load());

    logEvent ("EVENT prepareToPlay_end SR=" + juce::String (sampleRate) + " BS=" + juce::String (maximumBlockSize)
              + " lat=" + juce::String (getLatencySamples()) + " gpuDelay=pending eng=" + activeEngineName()
              + " ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 1));

    switchCrossfade.armStartUpFadeIn();

    // An instance prepared while bypassed plays the untouched input from its first block.
    bypassEngaged = rawOn (Param::bypass);
    dryGain = bypassEngaged ? 1.0f : 0.0f;
    if (bypassEngaged)
    {
        wasBypassed = true;
        switchCrossfade.silence();
    }
}

void ThalrenEQProcessor::releaseResources()
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    {
        const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
        joinGpuWarmup();
        cookbookEQ.reset();
        fltrFilter.clearState();
        resetAllEngines();
        for (auto* os : { oversampler2x.get(), oversampler4x.get() })
            if (os != nullptr)
                os->reset();
    }
    logEvent ("EVENT releaseResources ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 1));
}

void ThalrenEQProcessor::setLatencyIfChanged (int latency)
{
    if (latency == engineTable.reportedLatency)
        return;
    setLatencySamples (latency);
    engineTable.reportedLatency = latency;
    logEvent ("EVENT latency_reported=" + juce::String (latency));
}

// The host asks for a clean start: the chain fades out and in again around it.
void ThalrenEQProcessor::reset()
{
    switchRequested = true;
}

} // namespace korvid
