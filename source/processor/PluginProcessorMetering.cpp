/*
 * Resets the level meters, hands recent samples to the spectrum display and runs the timed level
 * measurements. A measurement goes from idle to running to complete and back to idle: the input
 * and output halves of each chunk add up squared samples, the chunk that reaches the target hands
 * over the finishing work, and finalizeMeasurement turns the sums into a gain in dB. An RMS
 * calibration that yields a result then starts a loudness match. The atomic state decides who may
 * act, so a cancel at any stage before finalizing discards the run.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

namespace korvid
{

void ThalrenEQProcessor::prepareMeters (double sampleRate)
{
    meterBallistics.prepare (sampleRate);
    for (auto* m : { &inputMeter, &outputMeter })
        MeterBallistics::reset (*m);
}

namespace
{
// Copies the newest n samples, oldest first, treating the write index as the next slot to be
// written. The mask needs a power-of-two ring size and also wraps negative positions: with w = 2
// and n = 4 the first read is index -2, the last slot but one. A request above the ring size fills
// only that many values of dst.
void copyRing (const std::array<std::atomic<float>, ThalrenEQProcessor::kFftRingSize>& ring,
               const std::atomic<int>& writeIndex, float* dst, int n)
{
    if (n <= 0 || dst == nullptr)
        return;
    n = juce::jmin (n, ThalrenEQProcessor::kFftRingSize);
    // The index is kept masked by the writer, so it never overflows in long sessions.
    const int w = writeIndex.load (std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        dst[i] = ring[(size_t) ((w - n + i) & (ThalrenEQProcessor::kFftRingSize - 1))].load (std::memory_order_relaxed);
}
} // namespace

void ThalrenEQProcessor::getFFTRingSamples (float* dst, int n) const
{
    copyRing (preEqRing, preEqRingWrite, dst, n);
}

void ThalrenEQProcessor::getFFTPostEQRingSamples (float* dst, int n) const
{
    copyRing (postEqRing, postEqRingWrite, dst, n);
}

//==============================================================================
void ThalrenEQProcessor::startMeasurement (MeasurementMode mode)
{
    if (measurementState.load() != MeasurementState::idle)
        return;
    // The message thread reads the rate that preparation publishes for it, not the chain's
    // own copy, which the activation thread may be writing.
    measurementTargetSamples = (int) std::round (3.0 * sampleRateForEditor.load (std::memory_order_relaxed));
    measurementMode = mode;
    // The mode and this request must be in place before the state becomes running, because the
    // chunk that sees running clears the sums on the strength of the request.
    measurementResetRequest = true;
    measurementState = MeasurementState::running;
}

void ThalrenEQProcessor::startRMSCal()
{
    startMeasurement (MeasurementMode::rmsCal);
}

void ThalrenEQProcessor::startLoudnessMatch()
{
    startMeasurement (MeasurementMode::loudnessMatch);
}

// Also discards a run that is complete but not yet finalized, since finalizeMeasurement then no
// longer finds the completed state.
void ThalrenEQProcessor::cancelMeasurement()
{
    measurementState = MeasurementState::idle;
    measurementResetRequest = false;
}

void ThalrenEQProcessor::cancelMeasurementForBypass()
{
    if (measurementState.load (std::memory_order_relaxed) != MeasurementState::idle)
    {
        measurementState = MeasurementState::idle;
        measurementResetRequest = false;
    }
}

// Must run before accumulateMeasurementOutput for the same chunk: the reset of a new run happens
// here, while the samples are counted there.
void ThalrenEQProcessor::accumulateMeasurementInput (const juce::AudioBuffer<float>& chunk, int n, int channels,
                                                     MeasurementState state)
{
    if (state != MeasurementState::running)
        return;

    if (measurementResetRequest.exchange (false))
    {
        for (auto& s : measurementSums)
            s = 0.0;
        measurementSamples = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (auto* f : { &measInShelf[ch], &measInHighPass[ch], &measOutShelf[ch], &measOutHighPass[ch] })
                f->reset();
    }

    const bool loudness = measurementMode.load() == MeasurementMode::loudnessMatch;
    for (int side = 0; side < 2; ++side)
    {
        // A mono chunk is read for both sides, which leaves the louder-side choice and the
        // input/output ratio unchanged.
        const float* x = chunk.getReadPointer (channels > 1 ? side : 0);
        double plain = 0.0, weighted = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = x[i];
            plain += v * v;
            if (loudness)
            {
                const double k = measInHighPass[side].processSample (measInShelf[side].processSample (v));
                weighted += k * k;
            }
        }
        measurementSums[kSumInputPlain + side] += plain;
        measurementSums[kSumInputWeighted + side] += weighted;
    }
}

void ThalrenEQProcessor::accumulateMeasurementOutput (const juce::AudioBuffer<float>& chunk, int n, int channels,
                                                      MeasurementState state)
{
    if (state != MeasurementState::running)
        return;

    if (measurementMode.load() == MeasurementMode::loudnessMatch)
        for (int side = 0; side < 2; ++side)
        {
            const float* x = chunk.getReadPointer (channels > 1 ? side : 0);
            double weighted = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double k = measOutHighPass[side].processSample (measOutShelf[side].processSample ((double) x[i]));
                weighted += k * k;
            }
            measurementSums[kSumOutputWeighted + side] += weighted;
        }

    // The last chunk counts whole: at 48 kHz the target is 144000, so chunks of 512 end the run at
    // 144384, and the means are divided by that actual count.
    const int total = measurementSamples.fetch_add (n) + n;
    if (total >= measurementTargetSamples)
    {
        auto expected = MeasurementState::running;
        // Fails if a cancel has set the state to idle meanwhile, so no finishing work is posted
        // for it.
        if (measurementState.compare_exchange_strong (expected, MeasurementState::complete))
        {
            handOverWork (kWorkFinalizeMeasurement);
        }
    }
}

void ThalrenEQProcessor::finalizeMeasurement()
{
    // Whoever takes the completed state applies the result; a second call finds it idle.
    auto expected = MeasurementState::complete;
    if (! measurementState.compare_exchange_strong (expected, MeasurementState::idle))
        return;

    const int n = measurementSamples.load();
    const auto mode = measurementMode.load();
    if (n <= 0)
        return;

    if (mode == MeasurementMode::rmsCal)
    {
        const double m = juce::jmax (measurementSums[kSumInputPlain], measurementSums[kSumInputPlain + 1]) / n;
        if (m <= 5e-8)
            return;
        // Doubling the mean square puts a full-scale sine (0.5) at 0 dB, which gives -18; a sine
        // peaking at -18 dB gives 0. The limits match the trim parameters' range.
        const float r = (float) juce::jlimit (-24.0, 24.0, -10.0 * std::log10 (2.0 * m + 1e-100) - 18.0);
        juce::MessageManager::callAsync ([this, alive = aliveToken, r] {
            if (alive->load())
                applyRmsCalibrationResult (r);
        });
    }
    else if (mode == MeasurementMode::loudnessMatch)
    {
        const double a = (measurementSums[kSumInputWeighted] + measurementSums[kSumInputWeighted + 1]) / n;
        const double b = (measurementSums[kSumOutputWeighted] + measurementSums[kSumOutputWeighted + 1]) / n;
        // Written as a negated test so that NaN is rejected along with silence.
        if (! (a > 1e-20 && b > 1e-20))
            return;
        // Output with twice the input's weighted power gives about -3 dB.
        const float r = (float) juce::jlimit (-24.0, 24.0, 10.0 * std::log10 (a / b));
        juce::MessageManager::callAsync ([this, alive = aliveToken, r] {
            if (alive->load())
                setParameterThroughHost (Param::outputTrim, r);
        });
    }
}

void ThalrenEQProcessor::applyRmsCalibrationResult (float db)
{
    // With this on, the result is kept beside the input trim parameter instead of overwriting it.
    if (rawOn (Param::refCal))
    {
        refCalInDb = db;
        updateInputGainTarget();
    }
    else
    {
        setParameterThroughHost (Param::inputTrim, db);
    }

    if (measurementState.load() == MeasurementState::idle)
        startLoudnessMatch();
}

} // namespace korvid
