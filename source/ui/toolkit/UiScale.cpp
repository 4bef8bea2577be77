/*
 * Derives the GUI scale from the width of the plug-in editor, or of the top-level component when
 * there is no editor.
 */
#include "ui/toolkit/UiScale.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvid
{

juce::Component& scaleReference (juce::Component& c)
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&c))
        return *editor;
    if (auto* editor = c.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;
    return *c.getTopLevelComponent();
}

float windowScale (const juce::Component& c, float lowest, float highest)
{
    const auto& reference = scaleReference (const_cast<juce::Component&> (c));
    // An editor 570 wide against the design width of 1140 gives 0.5, before clamping.
    const float s = (float) juce::jmax (0, reference.getWidth()) / (float) kDesignWidth;
    return juce::jlimit (lowest, highest, s);
}

} // namespace korvid
