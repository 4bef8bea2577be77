#pragma once

#include "processor/PluginProcessor.h"
#include "ui/editor/HelpOverlay.h"
#include "ui/toolkit/CycleButton.h"
#include "ui/toolkit/DragValue.h"
#include "ui/toolkit/HelpTexts.h"
#include "ui/toolkit/ParamBinding.h"
#include "ui/toolkit/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace korvid
{

// The strip along the editor's bottom edge: the home button (the product page), the credit,
// the analyser controls (dB scale, FFT on/off, size, octave correction), the low-end-cut feed
// "LECF" and the gain-reduction and processing-load readouts with their bars. The analyser
// settings are only reported through the four callbacks; the editor's timer feeds the readouts.
class BottomBar : public juce::Component
{
public:
    enum class GpuUi : int { off = 0, pending = 1, active = 2, fallback = 3 };

    explicit BottomBar (ThalrenEQProcessor&);
    ~BottomBar() override;

    std::function<void (bool)> onFftToggled;
    std::function<void (int)> onDbScaleChanged;
    std::function<void (int)> onFftOrderChanged;
    std::function<void (float)> onOctCorrSlopeChanged;

    void applyStoredDisplayState (bool fftOn, int sizeIndex, int octIndex, int dbScale);
    void setCpuUsage (float percent);
    void setGpuUiState (GpuUi state);
    void setClipperGR (float normalised, float dB);
    void refreshLecfMuteUI();
    void registerHelpTargets (HelpTargetMap& map);

    // The address the home button opens: the product-page build setting.
    static juce::String productPageAddress();

    // Read-only access for the editor and tests.
    juce::TextButton& getHomeButton() noexcept { return homeButton; }
    juce::TextButton& getFftButton() noexcept { return fftButton; }
    juce::TextButton& getGpuButton() noexcept { return gpuButton; }
    CycleButton& getFftSizeButton() noexcept { return fftSizeButton; }
    CycleButton& getOctCorrButton() noexcept { return octCorrButton; }
    SlideToggle& getDbScaleToggle() noexcept { return dbScaleToggle; }
    DragValue* getLecfValue() noexcept { return lecfValue.get(); }
    const juce::Label& getCpuValueLabel() const noexcept { return cpuValueLabel; }
    const juce::Label& getGrValueLabel() const noexcept { return grValueLabel; }
    int getFftSizeIndex() const noexcept { return fftSizeIndex; }
    int getOctCorrIndex() const noexcept { return octCorrIndex; }
    juce::Rectangle<int> meterBarRect (int designX) const;
    int getCpuMeterX() const noexcept { return cpuMeterX; }
    int getGrMeterX() const noexcept { return grMeterX; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void cycleFftSize (int step);
    void cycleOctCorr (int step);
    juce::Rectangle<int> barBounds (int designX) const;
    void paintBar (juce::Graphics&, int designX, float value) const;

    ThalrenEQProcessor& processor;
    float cpuLoadPercent = 0.0f;
    juce::TextButton homeButton;
    juce::Label creditLabel;
    juce::TextButton fftButton { "FFT" };
    juce::TextButton gpuButton { "GPU" };
    ButtonBinding gpuAttachment;
    GpuUi gpuUiState = GpuUi::off;
    juce::Colour gpuOnColour;
    bool gpuAvailable = false;
    int cpuMeterX = 1016, grMeterX = 898;
    CycleButton fftSizeButton { "4096" };
    CycleButton octCorrButton { "+3dB" };
    int fftSizeIndex = 1, octCorrIndex = 1;
    std::unique_ptr<DragValue> lecfValue;
    juce::Label cpuLabel { {}, "CPU" }, cpuValueLabel { {}, "0.0%" };
    juce::Label grLabel { {}, "GR" }, grValueLabel { {}, "0.0 dB" };
    float grNormShown = 0.0f;
    int cpuQuantised = -1, grQuantised = -1;
    juce::String cpuText, grText;
    SlideToggle dbScaleToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};

// Colour of a readout at v (0..1 of its scale): blue, through yellow and red, to bright red.
juce::Colour arcGradColour (float v);

} // namespace korvid
