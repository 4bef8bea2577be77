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
    hostWrites.noteHostUiThread();
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    logEvent ("EVENT prepareToPlay_begin SR=" + juce::String (sampleRate) + " BS=" + juce::String (maximumBlockSize));
    // The status line's slow values are copied again at the first block, not once the
    // countdown of the previous preparation runs out.
    diag.snapshotCountdown = 0;

    // A host that has no rate yet (0, NaN) gets the construction default, as the equaliser does.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;
    chain.currentSampleRate = sampleRate;
    sampleRateForEditor.store (sampleRate, std::memory_order_relaxed);
    chain.currentBlockSize = juce::jmax (1, maximumBlockSize);
    const int maxBlock = chain.currentBlockSize;

    chain.cookbookEQ.prepare (sampleRate, maxBlock, 2);
    chain.fltrFilter.numChannels = 2;
    chain.fltrFilter.computeCoefficients (sampleRate);
    chain.fltrFilter.clearState();
    chain.fltrWasOn = false;

    chain.dcBlocker.prepare (sampleRate);

    chain.family44 = false;
    chain.rateMultiple = 1;
    const std::pair<double, std::pair<bool, int>> families[] {
        { 44100.0, { true, 1 } },  { 88200.0, { true, 2 } },  { 176400.0, { true, 4 } },
        { 48000.0, { false, 1 } }, { 96000.0, { false, 2 } }, { 192000.0, { false, 4 } },
    };
    for (const auto& [rate, family] : families)
        if (near (sampleRate, rate))
            std::tie (chain.family44, chain.rateMultiple) = family;

    if (chain.family44)
    {
        chain.nlBaseRate = sampleRate * 160.0 / 147.0;
        chain.upsampledMaxBlock = maxBlock * 160 / 147 + 2;
        chain.baseLatency = 32;
        chain.upResampler.prepare (160, 147, 32, 90.0, 2, maxBlock, 0, 0);
        chain.downResampler.prepare (147, 160, 32, 90.0, 2, chain.upsampledMaxBlock, 112, 2);
        if (chain.resampleBuffer.getNumChannels() != 2
            || chain.resampleBuffer.getNumSamples() != chain.upsampledMaxBlock)
            chain.resampleBuffer.setSize (2, chain.upsampledMaxBlock);
        chain.resampleBuffer.clear();
    }
    else
    {
        chain.nlBaseRate = sampleRate;
        chain.upsampledMaxBlock = 0;
        chain.baseLatency = 0;
    }

    const int baseMax = chain.family44 ? chain.upsampledMaxBlock : maxBlock;
    const size_t stageLen = (size_t) (4 * baseMax + 16);
    chain.modelOutL.assign (stageLen, 0.0f);
    chain.modelOutR.assign (stageLen, 0.0f);
    chain.modelInL.assign (stageLen, 0.0f);
    chain.modelInR.assign (stageLen, 0.0f);
    chain.driveGains.assign (stageLen, 0.0);
    chain.expansionWidths.assign (stageLen, 0.0);
    chain.monoScratch.assign ((size_t) (juce::jmax (maxBlock, baseMax) + 16), 0.0f);
    chain.lecfWasActive = false;

    using OS = juce::dsp::Oversampling<float>;
    chain.oversampler2x = std::make_unique<OS> (2, 1, OS::filterHalfBandPolyphaseIIR, true, false);
    chain.oversampler4x = std::make_unique<OS> (2, 2, OS::filterHalfBandPolyphaseIIR, true, false);
    for (auto* os : { chain.oversampler2x.get(), chain.oversampler4x.get() })
    {
        os->initProcessing ((size_t) baseMax);
        os->reset();
    }
    chain.maxOsBlock = 4 * baseMax;
    for (int stage = 1; stage <= 2; ++stage)
    {
        const auto latency = oversamplingLatencyFor (stage, chain.nlBaseRate.load(), sampleRate);
        chain.oversamplingLatency[stage] = latency.hostSamples;
        chain.oversamplingAlign[stage] = latency.alignSamples;
    }
    chain.oversampledAlign.prepare (2, 8);
    chain.dilationScale = chain.rateMultiple;
    chain.nlRate = chain.nlBaseRate.load();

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
    if (chain.wideScratch.getNumChannels() != 2 || chain.wideScratch.getNumSamples() != wideLen)
        chain.wideScratch.setSize (2, wideLen);

    const double calibration = rawOn (Param::refCal) ? (double) refCalInDb.load() : 0.0;
    const float inputTrim = raw (Param::inputTrim);
    chain.inputGainTarget = gainFromDb (inputTrim + calibration);
    chain.outputGainTarget = gainFromDb (raw (Param::outputTrim));
    chain.unityCompTarget = rawOn (Param::unityGain) && ! rawOn (Param::unityToClip)
        ? (inputTrim >= 100.0f ? 0.0f : (float) std::pow (10.0, -inputTrim / 20.0))
        : 1.0f;
    resetSmoother (chain.inputGainSmoother, sampleRate, chain.inputGainTarget);
    resetSmoother (chain.outputGainSmoother, sampleRate, chain.outputGainTarget);
    resetSmoother (chain.unityCompSmoother, sampleRate, chain.unityCompTarget);

    prepareMeters (sampleRate);

    // Replayed here at once; a host thread that reports a change meanwhile still defers.
    preparingThread = std::this_thread::get_id();
    for (const char* id : { "lfStep", "lmfFreq", "hmfFreq", "hfStep", "eqOn", "eqOnB", "clipperDrive" })
        forceParameterUpdate (id);
    preparingThread = std::thread::id();

    resetSmoother (chain.clipDriveSmoother, chain.nlBaseRate, chain.clipDriveGain);
    resetSmoother (chain.driveGate, chain.nlBaseRate, muteFlags[MuteFlag::drive].load() ? 0.0f : 1.0f);
    resetSmoother (chain.expansionGate, chain.nlBaseRate, muteFlags[MuteFlag::analogExpansion].load() ? 0.0f : 1.0f);
    for (auto& f : chain.lecfFilters)
        f.clearState();

    chain.switchCrossfade.prepare (sampleRate);

    const int maxLatency = chain.baseLatency + juce::jmax (chain.oversamplingLatency[1], chain.oversamplingLatency[2]);
    chain.bypassDelay.prepare (2, maxLatency);
    chain.bypassDelayDouble.prepare (2, maxLatency);
    if (chain.untouchedScratch.getNumChannels() != 2 || chain.untouchedScratch.getNumSamples() != wideLen)
    {
        chain.untouchedScratch.setSize (2, wideLen);
        chain.untouchedScratchDouble.setSize (2, wideLen);
    }
    resetSmoother (chain.polaritySmoother, sampleRate, rawOn (Param::polarity) ? -1.0f : 1.0f);
    if (chain.passHistory.getNumChannels() != 2 || chain.passHistory.getNumSamples() != chain.kPassHistory)
        chain.passHistory.setSize (2, chain.kPassHistory);
    chain.passHistory.clear();
    chain.passHistoryPos = 0;
    chain.passedUntouched = false;

    applyDeferredSwitch();
    chain.switchRequested = false;
    reportLatchedLatency();
    engineTable.awaitingLatencyReport = false;

    logEvent ("EVENT prepareToPlay_end SR=" + juce::String (sampleRate) + " BS=" + juce::String (maximumBlockSize)
              + " lat=" + juce::String (getLatencySamples()) + " gpuDelay=pending eng=" + activeEngineName()
              + " ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 1));

    chain.switchCrossfade.armStartUpFadeIn();

    // An instance prepared while bypassed plays the untouched input from its first block.
    chain.bypassEngaged = rawOn (Param::bypass);
    chain.dryGain = chain.bypassEngaged ? 1.0f : 0.0f;
    if (chain.bypassEngaged)
    {
        chain.wasBypassed = true;
        chain.switchCrossfade.silence();
    }
}

void ThalrenEQProcessor::releaseResources()
{
    hostWrites.noteHostUiThread();
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    {
        const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
        joinGpuWarmup();
        chain.cookbookEQ.reset();
        chain.fltrFilter.clearState();
        resetAllEngines();
        for (auto* os : { chain.oversampler2x.get(), chain.oversampler4x.get() })
            if (os != nullptr)
                os->reset();
    }
    logEvent ("EVENT releaseResources ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 1));
}

// Message or activation thread. The host reacts inside setLatencySamples, and may prepare
// the plug-in again there (VST3 asks a host to reactivate after a latency change), which
// reports on its own; meanwhile the audio thread may latch another latency, and hands that
// over for a later report. So the comparison is with what the host was really told
// (JUCE's own value, not a copy that a report under way has not updated yet), and what is
// stored as reported is what the host holds once the telling is over. Untouched audio
// follows the new value from the start of the telling, when the host may first read it.
void ThalrenEQProcessor::reportLatchedLatency()
{
    const int latency = engineTable.pendingLatency.load();
    if (getLatencySamples() != latency)
    {
        ++engineTable.latencyReportsUnderway;
        engineTable.reportedLatency = latency;
        setLatencySamples (latency);
        const int held = getLatencySamples();
        engineTable.reportedLatency = held;
        --engineTable.latencyReportsUnderway;
        logEvent ("EVENT latency_reported=" + juce::String (held));
        return;
    }
    engineTable.reportedLatency = latency;
}

// The host asks for a clean start: the chain fades out and in again around it.
void ThalrenEQProcessor::reset()
{
    chain.switchRequested = true;
}

} // namespace korvid
