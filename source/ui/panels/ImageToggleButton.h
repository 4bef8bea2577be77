#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvid
{

// A switch drawn from two photographed images, one per position. Clicking toggles it. The
// art is made at several times its drawn size; each position is reduced once per drawn size
// and pixel density with a proper box filter, so it stays sharp at every window scale.
class ImageToggleButton : public juce::Button
{
public:
    ImageToggleButton();
    ~ImageToggleButton() override;

    juce::Image offImage, onImage;

    // Assigns both images and repaints.
    void setImages (juce::Image off, juce::Image on);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    struct Reduced
    {
        juce::Image source, image;
        juce::Rectangle<int> drawn; // the placed size in logical pixels
        float pixelScale = 0.0f;
    };
    Reduced reducedOff, reducedOn;

    const juce::Image& reducedFor (Reduced&, const juce::Image& source, juce::Rectangle<float> placed,
                                   float pixelScale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageToggleButton)
};

} // namespace korvid
