#include "ui/editor/ScreenFit.h"

#include "ui/editor/EditorLayout.h"

namespace korvid
{

juce::Rectangle<int> ScreenFit::userAreaFor (const juce::Component& editor) const
{
    juce::Rectangle<int> area;
    if (userAreaOverride)
        area = userAreaOverride();
    else
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        // Before the host shows the window it has no place on screen: the primary display is the
        // best guess then.
        const auto* display = editor.getPeer() != nullptr ? displays.getDisplayForRect (editor.getScreenBounds())
                                                          : displays.getPrimaryDisplay();
        if (display == nullptr)
            return {};
        area = display->userArea;
    }
    // A host that scales its content makes every pixel of the editor larger on screen.
    const float scale = juce::Component::getApproximateScaleFactorForComponent (&editor);
    if (scale > 0.0f && scale != 1.0f)
        area.setSize ((int) ((float) area.getWidth() / scale), (int) ((float) area.getHeight() / scale));
    return area;
}

juce::Point<int> ScreenFit::sizeToAskFor (const juce::Component& editor, juce::Point<int> wanted, int percent,
                                          bool curveExpanded, bool knobsVisible)
{
    const auto size = EditorLayout::sizeWithinArea (wanted, userAreaFor (editor), curveExpanded, knobsVisible);
    if (size == wanted)
        shrunkPercent = shrunkWidth = 0;
    else
    {
        shrunkPercent = percent;
        shrunkWidth = size.x;
    }
    return size;
}

int ScreenFit::percentShownBy (int width) const
{
    return shrunkPercent > 0 && width == shrunkWidth ? shrunkPercent : EditorLayout::percentForWidth (width);
}

int ScreenFit::widthWanted (int width) const
{
    return shrunkPercent > 0 && width == shrunkWidth ? juce::roundToInt ((float) shrunkPercent * 11.4f) : width;
}

int ScreenFit::percentAfterResize (int width)
{
    if (width != shrunkWidth)
        shrunkPercent = shrunkWidth = 0;
    return percentShownBy (width);
}

} // namespace korvid
