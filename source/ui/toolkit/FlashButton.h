#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

// A text button for one-shot commands that flashes an orange frame after each click and
// fades it out over a third of a second.
class FlashButton
    : public juce::TextButton
    , private juce::Timer
{
public:
    using juce::TextButton::TextButton;
    ~FlashButton() override = default;

    float getFlashLevel() const noexcept { return level; }

    void paint (juce::Graphics&) override;

protected:
    using juce::TextButton::clicked;
    void clicked() override;

private:
    void timerCallback() override;

    float level = 0.0f;
};

} // namespace korvid
