#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/MeterBallistics.h"
#include "processor/ChainState.h"
#include "processor/DeferredWorkPoll.h"
#include "processor/DiagnosticsState.h"
#include "processor/EngineTable.h"
#include "processor/OnOffParameter.h"
#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"
#include "processor/UiSettings.h"
#include "processor/UpdateCheckState.h"
#include "processor/slots/HostCalls.h"
#include "processor/slots/HostWrites.h"
#include "processor/slots/PresetSlots.h"
#include "processor/slots/WriterTurn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvid
{

// The plug-in's audio processor. The public part is what the host and the editor may use:
// the host frame, the parameters, the settings shared with the editor, the meters, analyser
// rings and level measurement, and the preset and A/B operations. The rest is private, kept
// in records whose headers name the threads that own them and the files that write them;
// tests reach it only through ThalrenEQProcessorTestAccess (tests/ProcessorTestAccess.h).
class ThalrenEQProcessor
    : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , public juce::AsyncUpdater
{
public:
    ThalrenEQProcessor();
    ~ThalrenEQProcessor() override;

    //==============================================================================
    // Host frame: the host's threads call these as JUCE's VST3 client describes.
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    CurveData getResponseCurve (CurveData::Type type) const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (
        const std::atomic<bool>* freqSnap, const std::atomic<bool>* gainSnap);

    // Raw (real-valued) parameter values, lock- and allocation-free for the audio thread.
    float raw (Param p) const noexcept { return rawValues[(size_t) p]->load (std::memory_order_relaxed); }
    bool rawOn (Param p) const noexcept { return OnOffParameter::isOn (raw (p)); }
    // A choice is its value rounded half away from zero, clamped to the choices.
    int rawChoice (Param p, int numChoices) const noexcept;

    // Runs the same reaction as a real change of the parameter, with its current value.
    void forceParameterUpdate (const juce::String& parameterID);
    // Recomputes every equaliser band from the parameters (message thread).
    void refreshAllEQ();

    // Installed by the editor, cleared by its destructor; called on the message thread after
    // deferred work changed the equaliser.
    std::function<void()> onEqChanged;

    //==============================================================================
    // 2. Settings shared with the editor
    std::atomic<bool> knobHoverGlow { true };
    std::array<std::atomic<bool>, MuteFlag::count> muteFlags {};
    std::atomic<int> stateGeneration { 0 };
    std::atomic<bool> unityToClipByUser { false };
    // The Clip Gain the user had when switching "Unity > Clip" on, offered back when the user
    // switches it off again. Kept here rather than in the editor, so closing and reopening the
    // window between the two does not lose it (message thread only).
    struct ClipGainMemory
    {
        float value = 0.0f;
        int stateGeneration = 0;
        bool pending = false;
    };
    ClipGainMemory clipGainMemory;
    std::atomic<bool> stepFreqSnap { true };
    std::atomic<bool> stepGainSnap { true };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> refCalInDb { 0.0f }; // the audio thread reads it on the 64-bit fast path

    std::atomic<int> uiScalePercent { 100 };
    std::atomic<bool> uiEqCurveExpanded { false };
    std::atomic<bool> uiEqKnobVisible { true };
    std::atomic<bool> uiHelpMode { false };
    std::atomic<bool> uiPeakMode { false };
    std::atomic<bool> uiFftEnabled { true };
    std::atomic<int> uiFftSize { 1 };
    std::atomic<int> uiOctCorr { 1 };
    std::atomic<int> uiDbScale { 12 };
    std::atomic<int> uiFftViewCycle { 0 };
    std::atomic<bool> uiLanguageJa { false };
    std::atomic<bool> editWhileBypassed { false };

    //==============================================================================
    // 3. Metering, analyser rings and level measurement: the audio thread writes, the editor
    // reads. Values are atomics read one at a time; the measurement's sums and target pass
    // between the threads through `measurementState`.
    using MeterPair = korvid::MeterPair;
    MeterPair inputMeter, outputMeter;
    MeterBallistics meterBallistics;
    std::atomic<float> clipReductionPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> cpuLoad { 0.0f };

    enum FftFeed : int { first = 0, second = 1, average = 2 };
    std::atomic<bool> fftFeedActive { false };
    std::atomic<int> fftFeedChannel { FftFeed::average };

    static constexpr int kFftRingSize = 16384;
    std::array<std::atomic<float>, kFftRingSize> preEqRing {};
    std::array<std::atomic<float>, kFftRingSize> postEqRing {};
    std::atomic<int> preEqRingWrite { 0 }, postEqRingWrite { 0 };

    std::atomic<MeasurementState> measurementState { MeasurementState::idle };
    std::atomic<MeasurementMode> measurementMode { MeasurementMode::none };
    std::atomic<bool> measurementResetRequest { false };
    // Sums of squares: plain input L/R, weighted input L/R, weighted output L/R.
    enum : int { kSumInputPlain = 0, kSumInputWeighted = 2, kSumOutputWeighted = 4 };
    double measurementSums[6] {};
    std::atomic<int> measurementSamples { 0 };
    int measurementTargetSamples = 0;
    juce::dsp::IIR::Filter<double> measInShelf[2], measInHighPass[2], measOutShelf[2], measOutHighPass[2];

    //==============================================================================
    // Views for the editor of state that the private records own.

    // The host rate, which the editor reads on the message thread while the host's
    // activation thread may be preparing.
    std::atomic<double> sampleRateForEditor { 48000.0 };

    // The equaliser's response for drawing (it guards its coefficients itself).
    const CookbookEQ& equaliser() const noexcept { return chain.cookbookEQ; }

    // GPU state for the editor's status display.
    bool isGpuEngineActive() const noexcept { return engineTable.gpuEngineActive.load (std::memory_order_relaxed); }
    bool isGpuFallbackLatched() const noexcept { return engineTable.gpuFallbackLatched.load(); }

    // A newer version found by the update check (message thread).
    const UpdateOffer& updateOffer() const noexcept { return updateCheck.offer; }

    // Meters, rings and level measurement (message thread).
    void getFFTRingSamples (float* dst, int n) const;
    void getFFTPostEQRingSamples (float* dst, int n) const;
    void startRMSCal();
    void startLoudnessMatch();
    void cancelMeasurement();
    void finalizeMeasurement();

    //==============================================================================
    // Preset files, user default and session UI (message thread).
    juce::File getUserPresetDirectory() const;
    void savePresetToFile();
    void loadPresetFromFile();
    // `label`: the preset the slot it lands in comes from then.
    bool loadPresetFromPath (const juce::File& file, bool isUserDefault, bool warnOnFail,
                             std::optional<PresetLabel> label = std::nullopt);
    bool saveUserDefault (bool warnOnFail);
    // The file dialog returned a name that is not UTF-8 text, so no file can be made of it.
    void warnUnreadableFileName();
    void captureSessionUi();
    // Saved state that is not a parameter changed (UI settings, mutes, switches): the host
    // marks its project as modified (JUCE's VST3 wrapper sets the host's dirty flag).
    void markNonParameterStateChanged() { updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true)); }

    // What the save dialog's result led to; the dialog callback ignores it, tests read it.
    enum class PresetSaveResult { saved, savedUserDefault, emptyName, reservedName, needsConfirmation, writeFailed };
    PresetSaveResult savePresetAs (const juce::File& chosen, bool replaceConfirmed = false);

    // A/B slots and factory default (message thread).
    void switchPreset (bool toB);
    // Runs a switch the host asked for ("Preset A/B") that has not run yet, so what follows
    // (a preset picked, a copy) lands in the slot the host chose.
    void runPendingSlotSwitch();
    void copyPresetAToB();
    void copyPresetBToA();
    void applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values,
                             std::optional<PresetLabel> label = std::nullopt);

private:
    friend struct ThalrenEQProcessorTestAccess;

    static std::array<std::atomic<float>*, kNumParameters> rawValuesOf (juce::AudioProcessorValueTreeState&);
    static std::array<juce::RangedAudioParameter*, kNumParameters> parametersOf (juce::AudioProcessorValueTreeState&);
    const std::array<std::atomic<float>*, kNumParameters> rawValues = rawValuesOf (apvts);
    const std::array<juce::RangedAudioParameter*, kNumParameters> parameterObjects = parametersOf (apvts);

    // 1. Deferred work. Any thread ORs bits into `pendingWork` (PluginProcessorReactions.cpp,
    // and the audio thread's hand-overs); the message thread takes them all by exchange in
    // handleAsyncUpdate, woken by `workPoll`.
    std::atomic<std::uint32_t> pendingWork { 0 };
    // The thread that replays reactions inside prepareToPlay; only there are they done at once.
    std::atomic<std::thread::id> preparingThread {};
    DeferredWorkPoll workPoll { pendingWork, *this };

    // Whoever writes a stored state into the parameters, or calls the host for one from the
    // message thread, takes this turn first.
    WriterTurn parameterWriterTurn;
    // Non-zero while a stored state replaces the parameters: the couplings that write other
    // parameters (unity to clip, continuous-Q start values) must not overwrite what it holds.
    std::atomic<int> restoringState { 0 };

public:
    // The preset list flag, the current preset, the A/B slots, and the message that tells
    // the editor when state was replaced.
    PresetSlots presets { *parameterObjects[(size_t) Param::presetAB], currentParameterValues() };

private:
    // Where each write lands, and the one way to call the host from the message thread.
    HostWrites hostWrites { parameterObjects, presets };
    HostCalls hostCalls { parameterObjects, hostWrites };
    // Set by the message thread's poll when switched values are due to be told by edits.
    bool readyToTellHost = false;

    // Every posted callback, file-chooser callback and background thread holds a copy and
    // does nothing once it reads false (set first thing in the destructor).
    std::shared_ptr<std::atomic<bool>> aliveToken;
    UpdateCheckState updateCheck;

    // 4-6. Signal chain, engine table and diagnostics; each record's header names the threads
    // that own it and the files that write it.
    ChainState chain;
    EngineTable engineTable;
    DiagnosticsState diag;

    juce::String buildGpuLogHeader() const;
    juce::String buildGpuLogLine();

    //==============================================================================
    // Parameter reactions and the band refresh
    bool deferEqWorkIfNotMessageThread (std::uint32_t bits);
    // Hands deferred work to the message thread; from any other thread without posting (the
    // audio thread must not), the work poll wakes it.
    void handOverWork (std::uint32_t bits);
    static bool onMessageThread() noexcept;
    void reactToClipDrive (float clipDriveDb);
    void updateInputGainTarget();
    void refreshEQBand (int band);
    // What the parameters ask of one equaliser band now (the band refresh's arithmetic).
    struct EqBandUpdates
    {
        struct Update
        {
            int channelMode = -1; // as CookbookEQ's setters take it
            CookbookEQ::BandSettings settings;
        };
        Update updates[2];
        int count = 0;
    };
    EqBandUpdates eqBandUpdatesFromParameters (int band) const noexcept;
    struct EqInSwitches
    {
        bool firstChannel = true, secondChannel = true;
    };
    EqInSwitches eqInFromParameters() const noexcept;
    // An equaliser change made off the message thread: recorded for the next block to design
    // (false: this thread does the work now).
    bool playEqChangeFromNextBlock (std::uint32_t bits);
    // Start of a block: designs and installs the equaliser changes recorded since the last one.
    void installEqChangesForThisBlock() noexcept;
    // The band an equaliser parameter belongs to, or -1.
    static int eqBandOf (Param param) noexcept;
    // What a change of one parameter sets going (parameterChanged finds the parameter).
    void reactToParameter (Param param, float newValue);

    void applyUnityToClipCoupling();
    void applyContinuousQStartValues();
    void applyEqInFromParameters();
    void setParameterThroughHost (Param param, float value);

    // Host blocks
    bool transportPlaying();
    template <typename Sample>
    void processHostBlock (juce::AudioBuffer<Sample>& buffer);
    template <typename Sample>
    void mixUntouched (Sample* const* out, const Sample* const* untouched, int channels, int n, float target) noexcept;
    void processChunks (juce::AudioBuffer<float>& block);
    void passUntouched (juce::AudioBuffer<double>& buffer, int numChannels);
    void applyPolarity (juce::AudioBuffer<float>& chunk, int n, int channels);
    int latencyForStage (int stage) const noexcept;

    // Chain pieces
    void processBlockChunk (juce::AudioBuffer<float>& chunk);
    bool isAllNeutral() const;
    bool canProcess (int channels, int samples) const noexcept;
    bool gainSmoothersAtUnity() const;
    void applyDcBlocker (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept
    {
        chain.dcBlocker.process (chunk.getArrayOfWritePointers(), channels, n);
    }
    void applySwitchCrossfade (juce::AudioBuffer<float>& chunk, int n, int channels) noexcept
    {
        chain.switchCrossfade.process (chunk.getArrayOfWritePointers(), channels, n);
    }
    void applyDeferredSwitch();
    // Tells the host the latency of the latched chain (message or activation thread).
    void reportLatchedLatency();
    // At the silent point after a latch: whether the chain stays silent until the host has
    // been told its latency (audio thread).
    bool awaitingLatencyReport() noexcept;

    // Analog stage: resampling, oversampling, the stage itself and the clipper
    struct NlBridge
    {
        juce::dsp::AudioBlock<float> base, os;
        int baseCount = 0, osCount = 0;
        float* resampled[2] {};
    };
    void processAnalogStage (juce::AudioBuffer<float>& chunk, int n, int channels, bool midSide);
    double adoptNlOversampling();
    NlBridge nlBridgeOpen (juce::AudioBuffer<float>& chunk, int n, int channels, juce::dsp::Oversampling<float>* os);
    void nlBridgeClose (NlBridge& bridge, juce::AudioBuffer<float>& chunk, int n, int channels,
                        juce::dsp::Oversampling<float>* os);
    bool prepareLecf();

    // Engines
    void loadEmbeddedTables();
    // Where model texts come from (the embedded resources); tests substitute damaged ones.
    using ResourceProvider = const char* (*) (const char* name, int& size);
    static ResourceProvider modelResourceProvider;
    void prepareEnginesForPlayback();
    void resetAllEngines();
    bool ensureEnginesForCurrentState (int tier, int hybridMode);
    bool ensureEnginesLoadedInto (EngineSlot (&table)[3][2][2], int tier, int boost, int backend, int frame);
    bool ensureV10EnginesLoaded (int boost);
    bool loadEngineInto (EngineSlot& slot, const char* resource, WaveNetEngine::Size size, int backend, int frame);
    WaveNetEngine* activeStageEngine() const;
    template <typename Fn>
    void forEachEngine (Fn&& fn);
    bool prepareBackendSwap (int backend, int tier, int hybridMode, bool ensure);
    void freeRetiredEngines();
    void joinGpuWarmup();
    void dropStagedEngines();
    juce::String activeEngineName() const;
    void configureEnginesForRate();
    void noteNeuralStageActive();
    void applyWaveNetStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool boost, bool lowCut);
    void applyLutStage (juce::dsp::AudioBlock<float>& block, int count, int channels, bool lowCut);
    void applyClipperStage (juce::dsp::AudioBlock<float>& block, int count, int channels);
    bool softSatLutLoaded() const;

    // Meters and level measurement
    void prepareMeters (double sampleRate);
    void updateMeterPair (const float* left, const float* right, int numSamples, MeterPair& meter) const noexcept
    {
        meterBallistics.update (left, right, numSamples, meter);
    }
    void startMeasurement (MeasurementMode mode);
    void cancelMeasurementForBypass();
    void accumulateMeasurementInput (const juce::AudioBuffer<float>& chunk, int n, int channels,
                                     MeasurementState state);
    void accumulateMeasurementOutput (const juce::AudioBuffer<float>& chunk, int n, int channels,
                                      MeasurementState state);
    void applyRmsCalibrationResult (float db);

    // Diagnostics hooks (audio thread: stores and atomic increments only)
    void logEvent (const juce::String& line);                   // queued only while this instance logs
    void countBlockEntry() noexcept;                            // first step of a 32-bit block
    void recordBlockTiming (double, double, int, int) noexcept; // end of a block that was not bypassed
    void noteChunkForLog (float driveFraction, bool neuralActive) noexcept;
    void noteNonLinearForLog (const WaveNetEngine* leftEngine, int tier, int set, bool v10) noexcept;

    //==============================================================================
    // The last preset message shown (or, without a screen, only recorded).
    juce::String lastPresetWarning;
    int presetWarningCount = 0;

    // Where a switch's values are announced: inside a host's write of the slot that came on its
    // controller or with a block (any thread; the host is never told there), at the start of a
    // block on the audio thread, or on the message thread.
    enum class WriteRoad { insideControllerWrite, insideBlockWrite, blockStart, messageThread };
    // Puts the chosen slot's settings in place, announcing them with the writer's turn.
    void followChosenSlot (WriteRoad road);
    void putChosenSlotInPlace (WriteRoad road) noexcept;
    // The user's (or a load's) slot write: sets the slot parameter, and the host hears of it
    // with the switch's values.
    void chooseSlot (int slot);
    void announceSwitchedValues (WriteRoad road);
    void finishSwitchWithBlock();
    // Tells the host the values switched where it was not told, by edits (message thread).
    void tellHostSwitchedValues();
    // A load leaves nothing to undo (as a whole state replacement does).
    void forgetUndoHistoryOfLoad();

    // What a load writes into the chosen slot: the values but for `keep` (which keep what the
    // parameters hold), and the preset the slot comes from then.
    struct SlotLoad
    {
        SlotValues values {};
        ParameterSet keep = 0;
        bool alwaysCrossfade = true;
        std::optional<PresetLabel> label;
    };
    // On the message thread: takes the writer's turn (with a deadline) and writes the load that
    // `makeLoad` makes then for the chosen slot; false when the turn was not to be had.
    bool writeStoredState (const std::function<std::optional<SlotLoad> (int chosen)>& makeLoad);
    // The same, or as soon as the turn is free.
    void writeStoredStateSoon (std::function<std::optional<SlotLoad> (int chosen)> makeLoad);
    void writeRestoredState (const std::optional<SlotValues> (&slotsInState)[2], bool liveOnB,
                             const ParameterValues& restored);
    ParameterValues currentParameterValues() const noexcept;

    //==============================================================================
    // Steps that their own files fill in.
    void ensureGpuLogStarted();
    void checkForUpdateAsync();
    bool loadUserDefaultIfExists();
    void stopGpuLog();
    void applySessionUi();

    // The editor's settings stored with a state, driven by the table in UiSettings.h.
    void readUiSettings (const juce::ValueTree& tree);
    // Writes the settings at positions [first, end) of the given order.
    void writeUiSettings (juce::ValueTree& tree, UiSettingsOrder order, int first = 0, int end = kNumUiSettings) const;
    void showPresetWarning (const juce::String& english, const juce::String& japanese);
    void warnLoadFailed();
    bool writePresetOrWarn (const juce::XmlElement& xml, const juce::File& file, bool warnOnFail);
    void confirmPresetReplace (const juce::File& chosen, const juce::File& target);

    void copySlot (int from, int to);

    // Marks a state replacement; when the outermost one ends, the state has a new generation
    // and coupling work asked for until then is dropped: the bits still pending, and work the
    // message loop has already taken up and is holding until the state lock is free.
    struct StateRestoreScope
    {
        explicit StateRestoreScope (ThalrenEQProcessor& p)
            : owner (p)
        {
            ++owner.restoringState;
        }
        ~StateRestoreScope()
        {
            if (--owner.restoringState == 0)
            {
                owner.pendingWork.fetch_and (~(kWorkContQ | kWorkUnityClipDrive));
                ++owner.stateGeneration;
            }
        }
        ThalrenEQProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (StateRestoreScope)
    };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThalrenEQProcessor)
};

} // namespace korvid
