#include "processor/PluginProcessor.h"

#include "dsp/MidSide.h"

#include <cmath>

namespace korvid
{

namespace
{
// Applies a smoothed gain to every channel; a settled gain of exactly 1 costs nothing.
template <typename Smoother>
void applySmoothedGain (Smoother& s, float target, juce::AudioBuffer<float>& chunk, int n, int channels)
{
    s.setTargetValue (target);
    if (! s.isSmoothing())
    {
        const float g = s.getTargetValue();
        if (g != 1.0f && ! chunk.hasBeenCleared())
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (chunk.getWritePointer (ch), g, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float g = s.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            chunk.getWritePointer (ch)[i] *= g;
    }
}

void writeRing (std::array<std::atomic<float>, ThalrenEQProcessor::kFftRingSize>& ring, std::atomic<int>& writeIndex,
                const juce::AudioBuffer<float>& chunk, int n, int selector)
{
    const int channels = chunk.getNumChannels();
    const float* first = chunk.getReadPointer (0);
    const float* second = chunk.getReadPointer (juce::jmin (1, channels - 1));
    const float* last = chunk.getReadPointer (channels - 1);
    int w = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        const float v = selector == 2 ? (first[i] + last[i]) * 0.5f : (selector == 1 ? second[i] : first[i]);
        ring[(size_t) (w & (ThalrenEQProcessor::kFftRingSize - 1))].store (v, std::memory_order_relaxed);
        w = (w + 1) & (ThalrenEQProcessor::kFftRingSize - 1);
    }
    writeIndex.store (w, std::memory_order_release);
}

// Keeps the newest kPassHistory samples of a 64-bit block, coded as the chain codes them
// before the resampler pair (mid/side when latched).
void rememberPassInput (ChainState& chain, const juce::AudioBuffer<double>& buffer, int channels)
{
    const int size = ChainState::kPassHistory;
    const int n = buffer.getNumSamples();
    if (! chain.family44 || channels < 1 || chain.passHistory.getNumSamples() != size)
        return;
    const double* l = buffer.getReadPointer (0);
    const double* r = buffer.getReadPointer (channels > 1 ? 1 : 0);
    const bool ms = channels > 1 && chain.latchedMs;
    float* h0 = chain.passHistory.getWritePointer (0);
    float* h1 = chain.passHistory.getWritePointer (1);
    int w = chain.passHistoryPos;
    for (int i = juce::jmax (0, n - size); i < n; ++i)
    {
        const float a = (float) l[i], b = (float) r[i];
        h0[w] = ms ? midOf (a, b) : a;
        h1[w] = ms ? sideOf (a, b) : b;
        w = (w + 1) % size;
    }
    chain.passHistoryPos = w;
}

// Restarts the resampler pair and runs the remembered input through it (the output is
// dropped), so that processing picks up where the pass-through leaves the track instead
// of replaying the stale history of the last processed block as a click.
void restartResamplersFromPassInput (ChainState& chain)
{
    const int size = ChainState::kPassHistory;
    if (! chain.family44 || chain.passHistory.getNumSamples() != size)
        return;
    chain.upResampler.reset();
    chain.downResampler.reset();
    const int chunk = juce::jmax (1, chain.currentBlockSize);
    float* s0 = chain.wideScratch.getWritePointer (0);
    float* s1 = chain.wideScratch.getWritePointer (1);
    for (int i = 0; i < size; ++i)
    {
        const int k = (chain.passHistoryPos + i) % size;
        s0[i] = chain.passHistory.getSample (0, k);
        s1[i] = chain.passHistory.getSample (1, k);
    }
    for (int start = 0; start < size; start += chunk)
    {
        const int k = juce::jmin (chunk, size - start);
        const float* in[2] { s0 + start, s1 + start };
        float* up[2] { chain.resampleBuffer.getWritePointer (0), chain.resampleBuffer.getWritePointer (1) };
        const int produced = chain.upResampler.process (in, k, up);
        const float* down[2] { up[0], up[1] };
        float* dropped[2] { s0 + start, s1 + start };
        chain.downResampler.processPop (down, produced, dropped, k);
    }
}
} // namespace

//==============================================================================
void ThalrenEQProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

void ThalrenEQProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

// While a host plays, its controller no longer passes writes on to the processor (JUCE's
// plug-in side takes them with the next block only).
bool ThalrenEQProcessor::transportPlaying()
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            return position->getIsPlaying();
    return false;
}

// Hosts may send a block before preparing the plug-in (no buffers are sized yet), or one
// with no channels or no samples: such a block is left exactly as it came.
bool ThalrenEQProcessor::canProcess (int channels, int samples) const noexcept
{
    return channels > 0 && samples > 0 && chain.maxOsBlock > 0;
}

bool ThalrenEQProcessor::isAllNeutral() const
{
    const bool eqOff = ! rawOn (Param::eqOn) && (rawOn (Param::stereoLink) || ! rawOn (Param::eqOnB));
    const bool drive = raw (Param::drive) > 1e-4f;
    const bool analog = chain.latchedMode == 1 ? (drive && chain.latchedHybridMode > 0) : (drive && softSatLutLoaded());
    const double calibration = rawOn (Param::refCal) ? (double) refCalInDb.load() : 0.0;

    // Oversampling delays the processed audio by its filters; passing the block untouched
    // then would move the track each time the pass-through starts or ends.
    return eqOff && chain.osStage == 0 && ! rawOn (Param::polarity) && ! rawOn (Param::unityGain)
        && ! rawOn (Param::fltr) && ! analog && rawChoice (Param::clipper, 3) == 0
        && std::abs (raw (Param::clipperDrive)) < 0.001f
        && (raw (Param::lecfFreq) < 0.001f || muteFlags[MuteFlag::lecf].load())
        && measurementState.load() != MeasurementState::running
        && std::abs (raw (Param::inputTrim) + calibration) < 0.001 && std::abs (raw (Param::outputTrim)) < 0.001f
        && ! chain.switchRequested.load() && gainSmoothersAtUnity()
        && chain.switchCrossfade.state() == SwitchCrossfade::idle && ! chain.bypassEngaged && chain.dryGain <= 0.0f
        && chain.polaritySmoother.getCurrentValue() == 1.0f && ! chain.polaritySmoother.isSmoothing();
}

// Bypass is a crossfade between the processed chain and the untouched input (delayed by the
// reported latency): the chain fades out with its own switch crossfade while the untouched
// signal fades in with the same step, and back. Once the chain is silent and the untouched
// signal whole, a bypassed block passes the input through the delay bit for bit and
// touches nothing else.
template <typename Sample>
void ThalrenEQProcessor::processHostBlock (juce::AudioBuffer<Sample>& buffer)
{
    constexpr bool isFloat = std::is_same_v<Sample, float>;
    juce::ScopedNoDenormals noDenormals;
    // The host's writes for this block have arrived (hosts apply them before the block).
    hostWrites.blockStarting (transportPlaying());
    const juce::ScopeGuard blockEnds { [this] { hostWrites.blockEnded(); } };
    finishSwitchWithBlock();
    installEqChangesForThisBlock();
    countBlockEntry();
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    if (! canProcess (buffer.getNumChannels(), numSamples))
        return;

    // Untouched audio lines up with what the host compensates: the latency it was told,
    // which trails the latched chain's until the message thread has reported a change.
    auto& delay = chain.dryDelay<Sample>();
    const int told = engineTable.reportedLatency.load();
    chain.bypassDelay.setDelay (told);
    chain.bypassDelayDouble.setDelay (told);
    const bool bypassOn = rawOn (Param::bypass);
    if (bypassOn)
    {
        cancelMeasurementForBypass();
        if (chain.bypassEngaged && chain.dryGain >= 1.0f && chain.switchCrossfade.reachedSilence())
        {
            if constexpr (isFloat)
                cpuLoad.store (0.0f, std::memory_order_relaxed);
            chain.wasBypassed = true;
            delay.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, buffer.getArrayOfWritePointers());
            return;
        }
        if (! chain.bypassEngaged)
        {
            // The chain fades out from wherever it is (a start-up fade-in is over at once).
            chain.bypassEngaged = true;
            chain.switchCrossfade.fadeOut();
        }
    }
    else if (chain.wasBypassed.exchange (false))
    {
        // Back from a full bypass: settings that changed meanwhile are taken over at once, the
        // chain fades in from silence and the DC blocker glides.
        chain.bypassEngaged = false;
        chain.switchRequested = true;
        chain.switchCrossfade.restartFromSilence();
        chain.dcBlocker.startGlide();
    }
    else if (chain.bypassEngaged)
    {
        // Bypass released before its fade was over: the chain fades back in from where it is,
        // unless it is silent for its latency report.
        chain.bypassEngaged = false;
        if (! engineTable.awaitingLatencyReport)
            chain.switchCrossfade.reverseFadeOut();
    }

    if constexpr (! isFloat)
    {
        if (! bypassOn && isAllNeutral())
        {
            passUntouched (buffer, numChannels);
            return;
        }
        if (chain.passedUntouched)
        {
            chain.passedUntouched = false;
            restartResamplersFromPassInput (chain);
        }
        rememberPassInput (chain, buffer, numChannels);
    }

    auto& dry = chain.dryScratch<Sample>();
    const float dryTarget = bypassOn ? 1.0f : 0.0f;
    const int piece = dry.getNumSamples();
    for (int start = 0; start < numSamples; start += piece)
    {
        const int n = juce::jmin (piece, numSamples - start);
        Sample* in[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (numChannels > 1 ? 1 : 0, start) };
        delay.process (in, numChannels, n, dry.getArrayOfWritePointers());

        if constexpr (isFloat)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processChunks (view);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* f = chain.wideScratch.getWritePointer (ch);
                for (int i = 0; i < n; ++i)
                    f[i] = (float) in[ch][i];
            }
            juce::AudioBuffer<float> view (chain.wideScratch.getArrayOfWritePointers(), numChannels, n);
            processChunks (view);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* f = chain.wideScratch.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                    in[ch][i] = (double) f[i];
            }
        }

        mixUntouched (in, dry.getArrayOfReadPointers(), numChannels, n, dryTarget);
    }

    if (chain.currentSampleRate > 0.0)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks()
                                                                         - startTicks);
        const double duration = numSamples / chain.currentSampleRate;
        const float old = cpuLoad.load (std::memory_order_relaxed);
        cpuLoad.store (duration > 0.0 ? 0.9f * old + 0.1f * (float) (elapsed / duration) : 0.9f * old,
                       std::memory_order_relaxed);
        recordBlockTiming (elapsed, duration, numSamples, buffer.getNumChannels());
    }
}

template void ThalrenEQProcessor::processHostBlock (juce::AudioBuffer<float>&);
template void ThalrenEQProcessor::processHostBlock (juce::AudioBuffer<double>&);

// The 64-bit fast path of an all-neutral setting: the block stays bit for bit what the host
// sent (delayed like processed audio), and only the meters see it.
void ThalrenEQProcessor::passUntouched (juce::AudioBuffer<double>& buffer, int numChannels)
{
    const int numSamples = buffer.getNumSamples();
    chain.switchCrossfade.dropPendingFadeIn();
    chain.dcBlocker.stopGlide();
    const int n = juce::jmin (numSamples, chain.wideScratch.getNumSamples());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double* src = buffer.getReadPointer (ch);
        float* dst = chain.wideScratch.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            dst[i] = (float) src[i];
    }
    const float* ch0 = chain.wideScratch.getReadPointer (0);
    const float* ch1 = chain.wideScratch.getReadPointer (numChannels > 1 ? 1 : 0);
    updateMeterPair (ch0, ch1, n, inputMeter);
    updateMeterPair (ch0, ch1, n, outputMeter);
    rememberPassInput (chain, buffer, numChannels);
    chain.passedUntouched = true;
    chain.bypassDelayDouble.process (buffer.getArrayOfWritePointers(), numChannels, numSamples,
                                     buffer.getArrayOfWritePointers());
}

// Cuts a host block into chunks of the prepared size; each refers to the host's data.
void ThalrenEQProcessor::processChunks (juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();
    const int chunkSize = chain.currentBlockSize < 2 ? 1 : chain.currentBlockSize;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);
        juce::AudioBuffer<float> chunk (block.getArrayOfWritePointers(), block.getNumChannels(), start, n);
        processBlockChunk (chunk);
    }
}

// Adds the untouched signal with its own gain, which moves towards the target by the switch
// crossfade's step per sample: in step with the chain's fade, the two always sum to one.
template <typename Sample>
void ThalrenEQProcessor::mixUntouched (Sample* const* out, const Sample* const* untouched, int channels, int n,
                                       float target) noexcept
{
    if (chain.dryGain == target && target == 0.0f)
        return;
    for (int i = 0; i < n; ++i)
    {
        const Sample g = (Sample) chain.dryGain;
        for (int ch = 0; ch < channels; ++ch)
            out[ch][i] += g * untouched[ch][i];
        const float step = chain.switchCrossfade.step();
        chain.dryGain = target > chain.dryGain ? juce::jmin (chain.dryGain + step, target)
                                               : juce::jmax (chain.dryGain - step, target);
    }
}

//==============================================================================
void ThalrenEQProcessor::processBlockChunk (juce::AudioBuffer<float>& chunk)
{
    const int n = chunk.getNumSamples();
    const int c = chunk.getNumChannels();
    const int stereoChannels = juce::jmin (c, 2);
    const bool feedRings = fftFeedActive.load (std::memory_order_relaxed);
    const int selector = c < 2 ? 0 : juce::jlimit (0, 2, fftFeedChannel.load (std::memory_order_relaxed));
    const auto measuring = measurementState.load();

    // One NaN or infinity from the host would stay in every filter state for good and turn
    // all further output into NaN: such samples are played as silence.
    for (int ch = 0; ch < c; ++ch)
    {
        float* x = chunk.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    accumulateMeasurementInput (chunk, n, c, measuring);

    applySmoothedGain (chain.inputGainSmoother, chain.inputGainTarget.load (std::memory_order_relaxed), chunk, n, c);
    updateMeterPair (chunk.getReadPointer (0), chunk.getReadPointer (c > 1 ? 1 : 0), n, inputMeter);

    chain.switchCrossfade.takePendingFadeIn();
    // While bypass is engaged the chain stays silent: a switch waits until it is released.
    const bool switchAsked = ! chain.bypassEngaged && chain.switchRequested.exchange (false);
    if (switchAsked)
        chain.switchCrossfade.fadeOut();
    if (chain.switchCrossfade.reachedSilence() && ! chain.bypassEngaged)
    {
        // A chain silent for its latency report latches again only for a new switch.
        if (switchAsked || ! engineTable.awaitingLatencyReport)
            applyDeferredSwitch();
        if (! awaitingLatencyReport())
            chain.switchCrossfade.startFadeIn();
    }

    const bool midSide = c >= 2 && chain.latchedMs;
    if (midSide)
        encodeMidSide (chunk.getWritePointer (0), chunk.getWritePointer (1), n);

    if (feedRings)
        writeRing (preEqRing, preEqRingWrite, chunk, n, selector);

    if (chain.latchedFltr)
    {
        if (! chain.fltrWasOn)
            chain.fltrFilter.clearState();
        chain.fltrFilter.process (chunk);
    }
    chain.fltrWasOn = chain.latchedFltr;

    chain.cookbookEQ.processMain (chunk);

    if (feedRings)
        writeRing (postEqRing, postEqRingWrite, chunk, n, selector);

    processAnalogStage (chunk, n, c, midSide);

    if (midSide)
        decodeMidSide (chunk.getWritePointer (0), chunk.getWritePointer (1), n);

    applyDcBlocker (chunk, n, stereoChannels);
    applySmoothedGain (chain.unityCompSmoother, chain.unityCompTarget.load (std::memory_order_relaxed), chunk, n, c);
    accumulateMeasurementOutput (chunk, n, c, measuring);
    applySmoothedGain (chain.outputGainSmoother, chain.outputGainTarget.load (std::memory_order_relaxed), chunk, n, c);
    updateMeterPair (chunk.getReadPointer (0), chunk.getReadPointer (c > 1 ? 1 : 0), n, outputMeter);
    applySwitchCrossfade (chunk, n, c);
    applyPolarity (chunk, n, c);
}

// The sign ramps through zero over the gain stages' 5 ms; settled, it is exactly -1 or +1.
void ThalrenEQProcessor::applyPolarity (juce::AudioBuffer<float>& chunk, int n, int channels)
{
    chain.polaritySmoother.setTargetValue (rawOn (Param::polarity) ? -1.0f : 1.0f);
    if (! chain.polaritySmoother.isSmoothing())
    {
        if (chain.polaritySmoother.getTargetValue() < 0.0f && ! chunk.hasBeenCleared())
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::negate (chunk.getWritePointer (ch), chunk.getReadPointer (ch), n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float g = chain.polaritySmoother.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            chunk.getWritePointer (ch)[i] *= g;
    }
}

bool ThalrenEQProcessor::gainSmoothersAtUnity() const
{
    const auto atUnity = [] (const auto& s) {
        return ! s.isSmoothing() && std::abs (s.getCurrentValue() - 1.0f) <= 1e-6f;
    };
    return atUnity (chain.inputGainSmoother) && atUnity (chain.outputGainSmoother) && atUnity (chain.unityCompSmoother)
        && atUnity (chain.clipDriveSmoother);
}

} // namespace korvid
