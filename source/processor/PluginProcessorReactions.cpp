#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"

#include <chrono>
#include <cmath>

namespace korvid
{

namespace
{
float dbToGainOrZero (double db)
{
    return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
}
} // namespace

bool ThalrenEQProcessor::deferEqWorkIfNotMessageThread (std::uint32_t bits)
{
    if (preparingThread.load() == std::this_thread::get_id())
        return false;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return false;
    handOverWork (bits);
    return true;
}

bool ThalrenEQProcessor::onMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void ThalrenEQProcessor::handOverWork (std::uint32_t bits)
{
    pendingWork.fetch_or (bits);
    // Posting can allocate, and this may be the audio thread: other threads leave it to the
    // message thread's poll.
    if (onMessageThread())
        triggerAsyncUpdate();
}

void ThalrenEQProcessor::updateInputGainTarget()
{
    const double db = raw (Param::inputTrim) + (rawOn (Param::refCal) ? refCalInDb.load() : 0.0f);
    chain.inputGainTarget = dbToGainOrZero (db);
}

// A coupling's write tells the host and lands in the chosen slot like any write; like the
// writers of stored states it takes the writer's turn (unless its thread holds it already), so
// a switch on another thread never waits for the listeners' lock this edit holds.
void ThalrenEQProcessor::setParameterThroughHost (Param param, float value)
{
    auto* p = parameterObjects[(size_t) param];
    WriterTurn::Hold turn;
    if (! parameterWriterTurn.heldByThisThread())
        turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
    hostCalls.edit ((int) param, p->convertTo0to1 (value), HostWrites::Heard::asAWrite);
}

void ThalrenEQProcessor::applyUnityToClipCoupling()
{
    if (restoringState.load() > 0) // a restored state already holds its own clip drive
        return;
    setParameterThroughHost (Param::clipperDrive, juce::jlimit (-24.0f, 24.0f, -raw (Param::inputTrim)));
}

// Turning continuous Q on starts the Q parameters where the gain-proportional Q was.
void ThalrenEQProcessor::applyContinuousQStartValues()
{
    if (restoringState.load() > 0) // a restored state already holds its own Q values
        return;
    setParameterThroughHost (Param::lmfQ,
                             juce::jlimit (0.37f, 0.65f, CookbookEQ::proportionalQ (raw (Param::lmfGain))));
    setParameterThroughHost (Param::hmfQ,
                             juce::jlimit (0.37f, 0.65f, CookbookEQ::proportionalQ (raw (Param::hmfGain))));
}

ThalrenEQProcessor::EqInSwitches ThalrenEQProcessor::eqInFromParameters() const noexcept
{
    const bool eqOn = rawOn (Param::eqOn);
    return { eqOn, rawOn (Param::stereoLink) ? eqOn : rawOn (Param::eqOnB) };
}

void ThalrenEQProcessor::applyEqInFromParameters()
{
    const auto ticket = chain.cookbookEQ.takeTicket();
    const auto eqIn = eqInFromParameters();
    chain.cookbookEQ.stageEQIn (eqIn.firstChannel, 0, ticket);
    chain.cookbookEQ.stageEQIn (eqIn.secondChannel, 1, ticket);
}

// A negative clip drive attenuates only while "unityToClip" couples it to the input trim.
void ThalrenEQProcessor::reactToClipDrive (float v)
{
    if (muteFlags[MuteFlag::clipDrive].load())
    {
        chain.clipDriveGain = 1.0f;
        return;
    }
    double e = (rawOn (Param::unityToClip) || v > 0.0f) ? v / 20.0 : 0.0;
    if (std::abs (v) < 1e-4f)
        e = 0.0;
    chain.clipDriveGain = (float) std::pow (10.0, e);
}

void ThalrenEQProcessor::parameterChanged (const juce::String& id, float v)
{
    reactToParameter (paramFromId (id), v);
}

void ThalrenEQProcessor::reactToParameter (Param param, float v)
{
    const bool on = OnOffParameter::isOn (v);

    switch (param)
    {
        case Param::stepFreq:
            stepFreqSnap = on;
            return;
        case Param::stepGain:
            stepGainSnap = on;
            return;

        case Param::lfShelf:
        case Param::lfShelfB:
        case Param::hfShelf:
        case Param::hfShelfB:
            chain.switchRequested = true;
            [[fallthrough]];
        case Param::lfStep:
        case Param::lfGain:
        case Param::lfStepB:
        case Param::lfGainB:
        case Param::lmfFreq:
        case Param::lmfGain:
        case Param::lmfFreqB:
        case Param::lmfGainB:
        case Param::lmfQB:
        case Param::hmfFreq:
        case Param::hmfGain:
        case Param::hmfFreqB:
        case Param::hmfGainB:
        case Param::hmfQB:
        case Param::hfStep:
        case Param::hfGain:
        case Param::hfStepB:
        case Param::hfGainB:
        {
            const int band = eqBandOf (param);
            if (! playEqChangeFromNextBlock (1u << band))
                refreshEQBand (band);
            return;
        }

        case Param::eqOn:
            chain.switchRequested = true;
            if (! playEqChangeFromNextBlock (kWorkEqIn))
                chain.cookbookEQ.setEQIn (on, rawOn (Param::stereoLink) ? -1 : 0);
            return;
        case Param::eqOnB:
            if (rawOn (Param::stereoLink))
                return;
            chain.switchRequested = true;
            if (! playEqChangeFromNextBlock (kWorkEqIn))
                chain.cookbookEQ.setEQIn (on, 1);
            return;
        case Param::stereoLink:
        case Param::msStereoMode:
            chain.switchRequested = true;
            if (! playEqChangeFromNextBlock (kWorkAllBandsAndEqIn))
                refreshAllEQ();
            return;

        case Param::hybridTier:
        case Param::hybridMode:
        case Param::mode:
        case Param::v10Mode:
        {
            if (param == Param::v10Mode)
                engineTable.v10Requested = on;
            if (deferEqWorkIfNotMessageThread (kWorkEngines))
            {
                engineTable.engineSwitchWanted = true;
                return;
            }
            const int r = (int) std::round (v);
            const int tier = param == Param::hybridTier ? r : -1;
            const int hybrid = param == Param::hybridMode ? r : -1;
            if (engineTable.swapPending || engineTable.requestedBackend != engineTable.activeBackend)
                prepareBackendSwap (engineTable.requestedBackend, tier, hybrid, true);
            else
                ensureEnginesForCurrentState (tier, hybrid);
            chain.switchRequested = true;
            return;
        }
        case Param::gpuProcessing:
        {
            // No GPU backend exists, so the requested backend is always the CPU.
            const int backend = 0;
            engineTable.gpuFallbackLatched = false;
            engineTable.requestedBackend = backend;
            if (! deferEqWorkIfNotMessageThread (kWorkEngines))
                prepareBackendSwap (backend, -1, -1, false);
            return;
        }

        case Param::oversample:
        case Param::fltr:
        case Param::clipper:
            chain.switchRequested = true;
            return;
        case Param::analogExpansion:
            if (! playEqChangeFromNextBlock (kWorkAllBands))
                refreshAllEQ();
            return;
        case Param::styleA:
            if (! playEqChangeFromNextBlock (kWorkMidBands))
            {
                refreshEQBand (EqBand::lmf);
                refreshEQBand (EqBand::hmf);
            }
            return;

        case Param::refCal:
            updateInputGainTarget();
            return;
        case Param::inputTrim:
        {
            updateInputGainTarget();
            const bool toClip = rawOn (Param::unityToClip);
            if (rawOn (Param::unityGain) && ! toClip)
                chain.unityCompTarget = dbToGainOrZero (-(double) v);
            if (toClip && ! deferEqWorkIfNotMessageThread (kWorkUnityClipDrive))
                applyUnityToClipCoupling();
            return;
        }
        case Param::outputTrim:
            chain.outputGainTarget = dbToGainOrZero (v);
            return;
        case Param::unityGain:
            chain.unityCompTarget = on && ! rawOn (Param::unityToClip)
                ? dbToGainOrZero (-(double) raw (Param::inputTrim))
                : 1.0f;
            return;
        case Param::unityToClip:
            if (on)
            {
                chain.unityCompTarget = 1.0f;
                if (! deferEqWorkIfNotMessageThread (kWorkUnityClipDrive))
                    applyUnityToClipCoupling();
            }
            else if (rawOn (Param::unityGain))
            {
                chain.unityCompTarget = dbToGainOrZero (-(double) raw (Param::inputTrim));
            }
            // The clip-drive gain follows the new coupling, as after a change of "clipperDrive".
            reactToClipDrive (raw (Param::clipperDrive));
            return;

        case Param::contQ:
            if (on)
            {
                // The block plays the Q values it finds; the start values follow as writes.
                if (playEqChangeFromNextBlock (kWorkMidBands))
                {
                    handOverWork (kWorkContQ);
                    return;
                }
                applyContinuousQStartValues();
            }
            if (! playEqChangeFromNextBlock (kWorkMidBands))
            {
                refreshEQBand (EqBand::lmf);
                refreshEQBand (EqBand::hmf);
            }
            return;
        case Param::lmfQ:
            if (! playEqChangeFromNextBlock (kWorkBandLMF))
                refreshEQBand (EqBand::lmf);
            return;
        case Param::hmfQ:
            if (! playEqChangeFromNextBlock (kWorkBandHMF))
                refreshEQBand (EqBand::hmf);
            return;
        case Param::clipperDrive:
            reactToClipDrive (v);
            return;
        // Each slot write runs its switch from the slot journal, which records it first.
        case Param::presetAB:
            return;

        // Read by the audio thread once per block; nothing to do here.
        case Param::bypass:
        case Param::polarity:
        case Param::lecfFreq:
        case Param::drive:
        case Param::count:
            return;
    }
}

void ThalrenEQProcessor::handleAsyncUpdate()
{
    {
        const std::lock_guard<std::recursive_mutex> lock (engineTable.engineMutex);
        // Only a GPU backend warms up; none exists, so there is never a warm-up to finish.
        engineTable.warmupDone.exchange (false);
    }

    // Couplings were asked for by changes to the state of this moment; a state that a host
    // restores (or a preset or slot that replaces it) meanwhile keeps its own values.
    const int generation = stateGeneration.load();
    const auto bits = pendingWork.exchange (0);
    const auto forSameState = [this, generation] (std::uint32_t bit, auto&& coupling) {
        // A restore on a host thread holds the writer's turn while it replaces the state; the
        // coupling waits for it and is asked for again when the turn is not to be had.
        auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
        if (! turn)
            handOverWork (bit);
        else if (stateGeneration.load() == generation)
            coupling();
    };
    if (bits == 0)
        return;

    const auto has = [bits] (std::uint32_t bit) { return (bits & bit) != 0; };

    if (has (kWorkFinalizeMeasurement) && measurementState.load() == MeasurementState::complete)
        finalizeMeasurement();
    if (has (kWorkLatency))
        reportLatchedLatency();
    if (has (kWorkFreeOldEngines))
        freeRetiredEngines();
    if (has (kWorkPresetAB))
        runPendingSlotSwitch();
    if (has (kWorkSlotsWritten))
        tellHostSwitchedValues();
    if (has (kWorkUnityClipDrive))
        forSameState (kWorkUnityClipDrive, [this] {
            if (rawOn (Param::unityToClip))
                applyUnityToClipCoupling();
        });
    if (has (kWorkEngines))
    {
        // A request from the audio thread that loads nothing new must not fade the chain
        // again: only a parameter change or a newly loaded engine asks for the switch.
        const bool wanted = engineTable.engineSwitchWanted.exchange (false);
        const bool loaded = prepareBackendSwap (engineTable.requestedBackend, -1, -1, true);
        if (wanted || loaded)
            chain.switchRequested = true;
    }
    if (has (kWorkContQ))
        forSameState (kWorkContQ, [this] {
            if (rawOn (Param::contQ))
                applyContinuousQStartValues();
        });
    for (int band = 0; band < 4; ++band)
        if (has (1u << band))
            refreshEQBand (band);
    if (has (kWorkEqIn))
        applyEqInFromParameters();

    if (onEqChanged)
        onEqChanged();
}

} // namespace korvid
