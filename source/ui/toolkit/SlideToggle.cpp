/*
 * Draws a segmented switch and animates its lit segment. jumpTo and glideTo set targetPosition,
 * the timer eases displayPosition towards it, and paint() places and colours the segment and picks
 * the lit label from displayPosition. A click is only reported through onChange or onClick; the
 * segment does not move until the owner sets a position.
 */
#include "SlideToggle.h"

#include "CustomLookAndFeel.h"
#include "UiScale.h"

SlideToggle::SlideToggle() = default;
SlideToggle::~SlideToggle() = default;

void SlideToggle::jumpTo (int position)
{
    position = juce::jlimit (0, juce::jmax (0, numPositions - 1), position);
    if (position == targetPosition)
        return;
    // Ends a glide still under way, so isGliding() is false at once.
    stopTimer();
    targetPosition = position;
    displayPosition = (float) position;
    repaint();
}

void SlideToggle::glideTo (int position)
{
    position = juce::jlimit (0, juce::jmax (0, numPositions - 1), position);
    if (position == targetPosition)
        return;
    // displayPosition is left alone, so a new target during a glide turns the segment from where
    // it is drawn.
    targetPosition = position;
    startTimerHz (60);
}

// Blends the two stops around p: with three positions, 1.5 is halfway between stops 1 and 2. With
// two or fewer, only the first two stops are used.
juce::Colour SlideToggle::interpolateColor (float p) const
{
    if (numPositions <= 2)
        return stopColours[0].interpolatedWith (stopColours[1], juce::jlimit (0.0f, 1.0f, p));
    if (p <= 1.0f)
        return stopColours[0].interpolatedWith (stopColours[1], juce::jlimit (0.0f, 1.0f, p));
    if (p <= 2.0f)
        return stopColours[1].interpolatedWith (stopColours[2], juce::jlimit (0.0f, 1.0f, p - 1.0f));
    return stopColours[2].interpolatedWith (stopColours[3], juce::jlimit (0.0f, 1.0f, p - 2.0f));
}

void SlideToggle::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (onChange)
    {
        const int width = juce::jmax (1, getWidth());
        // With three positions over 90 pixels, x = 50 gives 1.67 and so position 1. An x at the
        // right edge would give 3, which the clamp brings back to 2.
        const int p = (int) ((float) numPositions * e.position.x / (float) width);
        onChange (juce::jlimit (0, juce::jmax (0, numPositions - 1), p));
    }
    else if (onClick)
        onClick();
}

void SlideToggle::enablementChanged()
{
    repaint();
}

void SlideToggle::timerCallback()
{
    // Each step covers 28% of what is left, from 0 to 1 by way of 0.28 and 0.48. Easing alone
    // would only creep closer, so within 0.005 it snaps and stops; a move of one position takes 18
    // steps.
    if (std::abs (displayPosition - (float) targetPosition) > 0.005f)
        displayPosition += ((float) targetPosition - displayPosition) * 0.28f;
    else
    {
        displayPosition = (float) targetPosition;
        stopTimer();
    }
    repaint();
}

void SlideToggle::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const float k = korvid::windowScale (*this, 0.75f, 2.0f);
    const float r = 4.0f * k;
    const float dim = (! isEnabled() || korvid::props::isSet (*this, korvid::props::visuallyDisabled)) ? 0.3f : 1.0f;
    const int positions = juce::jmax (1, numPositions);

    g.setColour (korvid::colours::toggleTrack);
    g.fillRoundedRectangle (b, r);
    g.setColour (korvid::colours::fieldOutline);
    // Inset by half the stroke, so the outline's outer edge stays within the bounds.
    g.drawRoundedRectangle ({ x + k / 2.0f, y + k / 2.0f, juce::jmax (0.0f, w - k), juce::jmax (0.0f, h - k) }, r, k);

    const float sw = w / (float) positions;
    const float kx = x + sw * displayPosition;
    const auto c = interpolateColor (displayPosition);
    g.setColour (c.withAlpha (0.18f * dim));
    g.fillRoundedRectangle ({ kx, y, sw, h }, r);
    g.setColour (c.withAlpha (0.7f * dim));
    g.drawRoundedRectangle ({ kx + k / 2.0f, y + k / 2.0f, juce::jmax (0.0f, sw - k), juce::jmax (0.0f, h - k) }, r, k);
    const float glossH = juce::jmax (0.0f, 0.4f * h);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.1f * dim), kx + sw / 2.0f, y,
                                             juce::Colours::transparentBlack, kx + sw / 2.0f, y + glossH, false));
    g.fillRoundedRectangle ({ kx, y, sw, glossH }, r);

    if (numPositions >= 2)
    {
        g.setColour (korvid::colours::fieldOutline.withAlpha (0.5f));
        for (int i = 1; i < numPositions; ++i)
        {
            const float dx = x + (float) i * w / (float) numPositions;
            g.drawLine (dx, y + r, dx, y + h - r, k);
        }
    }

    g.setFont (korvid::makeFont (typeface, fontHeight));
    // Four is the size of labels and stopColours.
    const int labelCount = numPositions >= 4 ? 4 : numPositions >= 3 ? 3 : 2;
    for (int i = 0; i < labelCount; ++i)
    {
        // The nearest label is lit: at 0.4 that is label 0, and at exactly 0.5 neither neighbour.
        const auto colour = std::abs (displayPosition - (float) i) < 0.5f ? stopColours[i]
                                                                          : textColour.withAlpha (0.35f);
        g.setColour (colour.withMultipliedAlpha (dim));
        g.drawText (labels[i], juce::Rectangle<float> (x + (float) i * sw, y, juce::jmax (0.0f, sw), h),
                    juce::Justification::centred, false);
    }
}
