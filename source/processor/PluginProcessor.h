#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/CookbookEQ.h"
#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvid
{

class ThalrenEQProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::AsyncUpdater
{
public:
    ThalrenEQProcessor();
    ~ThalrenEQProcessor() override;

    //==============================================================================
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
    static juce::AudioProcessorValueTreeState::ParameterLayout
        createParameterLayout (const std::atomic<bool>* freqSnap, const std::atomic<bool>* gainSnap);

    // Raw (real-valued) parameter values, lock- and allocation-free for the audio thread.
    float raw (Param p) const noexcept { return rawValues[(size_t) p]->load (std::memory_order_relaxed); }
    bool rawOn (Param p) const noexcept { return raw (p) > 0.5f; }
    // A choice is its value rounded half away from zero, clamped to the choices.
    int rawChoice (Param p, int numChoices) const noexcept;

    // Runs the same reaction as a real change of the parameter, with its current value.
    void forceParameterUpdate (const juce::String& parameterID);

    //==============================================================================
    // 1. Deferred work and callbacks
    std::atomic<std::uint32_t> pendingWork { 0 };
    bool preparing = false;
    std::function<void()> onEqChanged;

    // 2. Settings shared with the editor
    std::atomic<bool> knobHoverGlow { true };
    std::array<std::atomic<bool>, MuteFlag::count> muteFlags {};
    std::atomic<int> stateGeneration { 0 };
    std::atomic<bool> unityToClipByUser { false };
    std::atomic<bool> stepFreqSnap { true };
    std::atomic<bool> stepGainSnap { true };

    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;
    std::array<std::atomic<float>*, kNumParameters> rawValues {};

    float refCalInDb = 0.0f;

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

    std::atomic<bool> presetListDirty { false };

    int currentPresetId = kPresetIdFactoryDefault;
    bool activeABSlot = false;
    juce::ValueTree abSlotState[2];
    int abSlotPresetId[2] { kPresetIdFactoryDefault, kPresetIdFactoryDefault };
    juce::String abSlotPresetName[2];
    bool switchingSlot = false;

    std::shared_ptr<std::atomic<bool>> aliveToken;
    std::vector<std::thread> updateThreads;
    bool updateAvailable = false;
    juce::String latestVersion, updateUrl;

    // 3. Metering and analyser
    struct MeterPair
    {
        std::atomic<float> rmsDbL { -80.0f }, rmsDbR { -80.0f };
        std::atomic<float> peakDbL { -80.0f }, peakDbR { -80.0f };
        double msL = 1e-10, msR = 1e-10;
        float peakL = 0.0f, peakR = 0.0f;
        int holdL = 0, holdR = 0;
    };

    MeterPair inputMeter, outputMeter;
    int peakHoldSamples = 0;
    double meterCoeff = 0.1;
    float peakDecay = 0.999952f;
    std::atomic<float> clipReductionPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> cpuLoad { 0.0f };

    enum FftFeed : int { left = 0, right = 1, average = 2 };
    std::atomic<bool> fftFeedActive { false };
    std::atomic<int> fftFeedChannel { FftFeed::average };

    static constexpr int kFftRingSize = 16384;
    std::array<std::atomic<float>, kFftRingSize> preEqRing {};
    std::array<std::atomic<float>, kFftRingSize> postEqRing {};
    std::atomic<int> preEqRingWrite { 0 }, postEqRingWrite { 0 };

    std::atomic<MeasurementState> measurementState { MeasurementState::idle };
    std::atomic<MeasurementMode> measurementMode { MeasurementMode::none };
    std::atomic<bool> measurementResetRequest { false };
    double measurementInSum = 0.0, measurementOutSum = 0.0;
    std::atomic<int> measurementSamples { 0 };
    int measurementTargetSamples = 0;
    juce::dsp::IIR::Filter<double> measInShelf[2], measInHighPass[2], measOutShelf[2], measOutHighPass[2];

    // 4. Signal-chain objects
    CookbookEQ cookbookEQ;
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;

    std::atomic<bool> switchRequested { false };
    std::atomic<bool> wasBypassed { false };

    // 5. Engine management
    std::recursive_mutex engineMutex;
    std::atomic<bool> swapPending { false }, switchInProgress { false };
    int requestedBackend = 0, activeBackend = 0, stagingBackend = 0;
    int pipelineFrame = 0, stagingPipelineFrame = 0;
    std::thread warmupThread;
    std::atomic<bool> warmupRunning { false }, warmupCancel { false }, warmupDone { false };
    int reportedLatency = -1;
    int pendingLatency = 0;
    bool gpuEngineActive = false;
    std::atomic<bool> gpuFallbackLatched { false };
    bool v10Requested = false;

    // 6. Diagnostics
    bool gpuLogStarted = false;
    int diagSamplerId = -1;

    //==============================================================================
    // Steps that their own files fill in.
    void ensureGpuLogStarted();
    void checkForUpdateAsync();
    bool loadUserDefaultIfExists();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThalrenEQProcessor)
};

} // namespace korvid
