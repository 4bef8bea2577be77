#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's own one-message step of its Linux run loop (what runDispatchLoop repeats).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace korvid::test
{

// Runs the message loop until done() or the timeout; true when done.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Bounds of the pixels that differ from the background colour (empty when none do).
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background, int tolerance = 24)
{
    juce::Rectangle<int> ink;
    bool any = false;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const int d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                + std::abs (c.getBlue() - background.getBlue());
            if (d > tolerance)
            {
                const juce::Rectangle<int> px (x, y, 1, 1);
                ink = any ? ink.getUnion (px) : px;
                any = true;
            }
        }
    return ink;
}

} // namespace korvid::test
