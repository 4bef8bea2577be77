#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvid
{

// The window's size rules. With aspect > 0 the window keeps width : height = aspect (the
// collapsed layout); with aspect 0 and design sizes set, the height may not fall below
// roundToInt (width × designH / designW) (the curve layouts, where the curve view grows).
class ProportionalMinHeightConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    int designW = 0;
    int designH = 0;
    double aspect = 0.0;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                      const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                      bool stretchingBottom, bool stretchingRight) override;

    // The rules of one layout: min/max sizes, the proportion or the minimum height.
    void configure (bool curveExpanded, bool knobsVisible);
};

// The editor's resize corner: records the size reached once, when the mouse is released.
class CaptureOnReleaseCorner : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;
    std::function<void()> onRelease;

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::ResizableCornerComponent::mouseUp (e);
        if (auto callback = onRelease)
            callback();
    }
};

} // namespace korvid
