#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace korvid
{

// A stereo level meter: two rows (left above, right below) of 36 photographed LEDs from
// −36 dB to −1 dB with a dB scale above and below. Each lit state of a row is rendered the
// first time it is shown at a size and pixel density, so a paint is three image blits and a
// repaint happens only when a shown step changes.
class LEDMeter
    : public juce::Component
    , private juce::Timer
{
public:
    static constexpr int kLeds = 36;
    static constexpr int kSteps = kLeds + 2; // 0 = nothing lit … 37 = all lit, nothing above

    LEDMeter();
    ~LEDMeter() override;

    // 0 shows the RMS levels, 1 the peak levels; the owner repaints after changing it.
    int displayMode = 0;

    void setLevels (float leftDb, float rightDb);
    void setPeakLevels (float leftDb, float rightDb);
    void repaintIfDisplayChanged();

    // Step p lights the LEDs below index p: round (dB + 36) + 1, so 0 up to −36.5 dB (and for
    // NaN), 37 from −0.5 dB up (all lit, nothing above); a step always indexes the row images.
    static int levelToStep (float dB);

    void paint (juce::Graphics&) override;

    // For tests and measurements: how many times the row images were rendered.
    int getRebuildCount() const noexcept { return rebuildCount; }

private:
    void timerCallback() override;
    void rebuildCache (float uiScale, float pixelScale);
    void drawCached (juce::Graphics&, float pixelScale, float stretchX, float stretchY);
    const juce::Image& rowImage (int row, int step);
    void drawLed (juce::Graphics&, int led, bool lit, float opacity) const;

    float rmsL = -36.0f, rmsR = -36.0f, peakL = -36.0f, peakR = -36.0f;
    std::array<int, 4> shownSteps { -1, -1, -1, -1 };

    juce::Image background;
    std::array<juce::Image, kSteps> topRow, bottomRow;
    int cacheWidth = 0, cacheHeight = 0;
    float cacheScale = 0.0f, cachePixelScale = 0.0f;
    bool dirty = false;

    int rowX = 0, topRowY = 0, bottomRowY = 0;
    float rowFracX = 0.0f, topFracY = 0.0f, bottomFracY = 0.0f;
    int glowMargin = 0;
    // What the row images are rendered from, kept with the cache.
    std::array<juce::Image, 4> ledOff, ledOn;
    std::array<juce::Rectangle<float>, 4> ledBounds;
    float ledPitch = 0.0f, ledWidth = 0.0f, rowHeight = 0.0f, glowRadius = 0.0f;
    int rowImageWidth = 0, rowImageHeight = 0;
    int rebuildCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDMeter)
};

} // namespace korvid
