#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Palette.h"

#include <functional>

// A segmented switch of two or three positions whose lit segment glides to the chosen one.
// A click reports the segment under the pointer (onChange) or just the click (onClick); the
// owner decides and sets the position, by a jump or a glide.
class SlideToggle
    : public juce::Component
    , private juce::Timer
{
public:
    SlideToggle();
    ~SlideToggle() override;

    std::function<void()> onClick;
    std::function<void (int)> onChange;
    int targetPosition = 0;
    float displayPosition = 0.0f;
    int numPositions = 2;
    juce::String labels[4] { "A", "B", {}, {} };
    juce::Colour stopColours[4] { korvid::colours::toggleStops[0], korvid::colours::toggleStops[1],
                                  korvid::colours::toggleStops[2], korvid::colours::toggleStops[3] };
    juce::Colour textColour { korvid::colours::toggleText };
    float fontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    // Moves to a position at once, or glides there at 60 Hz; nothing when it is already there.
    void jumpTo (int position);
    void glideTo (int position);
    bool isGliding() const { return isTimerRunning(); }

    juce::Colour interpolateColor (float position) const;

    void mouseDown (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;

    // One animation step (what the 60 Hz timer does); public for tests.
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideToggle)
};
