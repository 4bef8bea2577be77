/*
 * Draws an orange flash over a normal text button and lets it fade. A click sets the level to 1
 * and starts the timer, the ticks lower it again, and painting scales both orange opacities by it.
 */
#include "FlashButton.h"

#include "Palette.h"
#include "UiScale.h"

namespace korvid
{

void FlashButton::paint (juce::Graphics& g)
{
    juce::TextButton::paint (g);
    if (level <= 0.0f)
        return;
    const float k = windowScale (*this, 0.75f, 2.0f);
    const auto orange = colours::flash;
    auto shrink = [k] (juce::Rectangle<float> r) {
        return juce::Rectangle<float> (r.getX() + 0.6f * k, r.getY() + 0.6f * k,
                                       juce::jmax (0.0f, r.getWidth() - 1.2f * k),
                                       juce::jmax (0.0f, r.getHeight() - 1.2f * k));
    };
    const auto fill = shrink (getLocalBounds().toFloat());
    g.setColour (orange.withAlpha (0.4f * level));
    g.fillRoundedRectangle (fill, 4.0f * k);
    g.setColour (orange.withAlpha (0.9f * level));
    g.drawRoundedRectangle (shrink (fill), 4.0f * k, 1.2f * k);
}

void FlashButton::clicked()
{
    juce::TextButton::clicked();
    level = 1.0f;
    startTimerHz (60);
    repaint();
}

void FlashButton::timerCallback()
{
    // At 60 ticks a second, steps of 0.05 bring the level from 1 to 0 in about 20 ticks.
    level -= 0.05f;
    if (level <= 0.0f)
    {
        level = 0.0f;
        stopTimer();
    }
    repaint();
}

} // namespace korvid
