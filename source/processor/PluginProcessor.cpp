/*
 * Builds and tears down the plug-in's processor and answers the host's simpler questions about
 * names, bus layouts, bypass and the response curve. The constructor loads the embedded tables,
 * registers for parameter changes, sets the switches that mirror parameters, restores the user
 * default and only then starts the work poll. The destructor first turns off the shared alive
 * token, so callbacks still queued do nothing, and then stops the other sources of work before it
 * removes the listeners.
 */
#include "processor/PluginProcessor.h"

#include "dsp/CookbookEQ.h"
#include "processor/GpuDiagLog.h"
#include "processor/UpdateCheck.h"

#include <BinaryData.h>

namespace korvid
{

// apvts takes the addresses of undoManager, stepFreqSnap and stepGainSnap, so those must stay
// declared before it in the class.
ThalrenEQProcessor::ThalrenEQProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout (&stepFreqSnap, &stepGainSnap)),
      aliveToken (std::make_shared<std::atomic<bool>> (true))
{
    // The diagnostics log: "0" keeps it off, any other value (even empty) starts it, and
    // without the variable the GPU switch's initial value decides.
    if (gpuLogWantedAtStart (std::getenv ("KORVID_GPU_LOG"), rawOn (Param::gpuProcessing)))
        ensureGpuLogStarted();

    // The message loop may run this after the processor is gone, so the lambda holds its own copy
    // of the token and tests that before it touches `this`.
    juce::MessageManager::callAsync ([this, alive = aliveToken] {
        if (alive->load())
            checkForUpdateAsync();
    });

    loadEmbeddedTables();

    for (const auto* id : processorListenerParamIds)
        apvts.addParameterListener (id, this);

    // Listeners hear only of later changes, so the starting values are copied over by hand.
    engineTable.v10Requested = rawOn (Param::v10Mode);
    stepFreqSnap = rawOn (Param::stepFreq);
    stepGainSnap = rawOn (Param::stepGain);

    // A slot write puts its slot in place right where it arrives; what the host was not told
    // there is told by edits once the poll finds them due.
    hostWrites.onSlotWritten = [this] (bool onController) {
        followChosenSlot (onController ? WriteRoad::insideControllerWrite : WriteRoad::insideBlockWrite);
    };
    workPoll.onTick = [this] {
        if (hostWrites.editsDue())
        {
            readyToTellHost = true;
            // OR-ing the bit in keeps work that other threads have asked for in the meantime.
            pendingWork.fetch_or (kWorkSlotsWritten);
        }
    };

    loadUserDefaultIfExists();
    applySessionUi();

    workPoll.start();
}

std::array<std::atomic<float>*, kNumParameters> ThalrenEQProcessor::rawValuesOf (
    juce::AudioProcessorValueTreeState& state)
{
    std::array<std::atomic<float>*, kNumParameters> values {};
    for (size_t i = 0; i < kParameterIds.size(); ++i)
    {
        // raw() indexes this array by Param, so kParameterIds must keep the order of that enum.
        values[i] = state.getRawParameterValue (kParameterIds[i]);
        jassert (values[i] != nullptr);
    }
    return values;
}

std::array<juce::RangedAudioParameter*, kNumParameters> ThalrenEQProcessor::parametersOf (
    juce::AudioProcessorValueTreeState& state)
{
    std::array<juce::RangedAudioParameter*, kNumParameters> params {};
    for (size_t i = 0; i < kParameterIds.size(); ++i)
    {
        params[i] = state.getParameter (kParameterIds[i]);
        // The position must also be the parameter's index in the processor, which catches a layout
        // built in another order than the ID list.
        jassert (params[i] != nullptr && params[i]->getParameterIndex() == (int) i);
    }
    return params;
}

ThalrenEQProcessor::~ThalrenEQProcessor()
{
    aliveToken->exchange (false);
    hostWrites.onSlotWritten = nullptr;
    // The poll goes before cancelPendingUpdate, since a later tick could ask for another update.
    workPoll.stop();

    stopGpuLog();

    joinGpuWarmup();

    // A request still waiting on the network is cancelled, not waited for.
    UpdateCheck::abandon (aliveToken, updateCheck.threads);

    cancelPendingUpdate();

    for (const auto* id : processorListenerParamIds)
        apvts.removeParameterListener (id, this);
}

// Missing or damaged tables leave the saturation stage off and the clipper at its defaults.
void ThalrenEQProcessor::loadEmbeddedTables()
{
    const auto text = [] (const char* name) {
        // The text is copied by its size, and a resource that is not found becomes an empty
        // string.
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        return data != nullptr && size > 0 ? std::string (data, (size_t) size) : std::string();
    };
    chain.softSatLut.loadFromJsonString (text ("LineIn_L_lut_json"), SoftSatLUT::L);
    chain.softSatLut.loadFromJsonString (text ("LineIn_R_lut_json"), SoftSatLUT::R);
    chain.asymClipper.loadFromJsonString (text ("clipper_fit_asym_json"));
}

const juce::String ThalrenEQProcessor::getName() const
{
    return "Korvid Thalren Analog";
}

// Hosts and validators refuse a program list whose program has no name.
const juce::String ThalrenEQProcessor::getProgramName (int)
{
    return "Factory Presets";
}

int ThalrenEQProcessor::rawChoice (Param p, int numChoices) const noexcept
{
    const float v = raw (p);
    // Converting NaN or infinity to int is undefined, so such a value counts as the first choice.
    if (! std::isfinite (v))
        return 0;
    // With three choices, 1.5 rounds to 2, while 2.5 rounds to 3 and is clamped to 2.
    return juce::jlimit (0, numChoices - 1, (int) std::round (v));
}

bool ThalrenEQProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only mono to mono and stereo to stereo pass; a disabled output is refused as well.
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessorParameter* ThalrenEQProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

juce::AudioProcessor::CurveData ThalrenEQProcessor::getResponseCurve (CurveData::Type type) const
{
    CurveData curve;
    if (type != CurveData::Type::EQ)
        return curve;

    // The lambda owns a copy of the response, so the host can evaluate it later without reaching
    // into the processor; it shows the equaliser as it was at this call.
    const auto snapshot = chain.cookbookEQ.snapshotResponse (0);
    curve.curve = [snapshot] (float hz) { return CookbookEQ::evalResponseDb (snapshot, hz); };
    curve.xRange = { 20.0f, 20000.0f };
    curve.yRange = { -18.0f, 18.0f };
    return curve;
}

void ThalrenEQProcessor::forceParameterUpdate (const juce::String& parameterID)
{
    // An unknown ID gives a null pointer and nothing happens. The reaction is called directly,
    // without writing the parameter first.
    if (auto* value = apvts.getRawParameterValue (parameterID))
        parameterChanged (parameterID, value->load());
}

} // namespace korvid

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new korvid::ThalrenEQProcessor();
}
