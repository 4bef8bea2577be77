/*
 * Lets panels change parameters through host gestures, flip shared flags and report other saved
 * changes; a real value is first converted to 0..1 and then takes the normalised path.
 */
#include "ui/panels/PanelActions.h"

#include "processor/ParameterGesture.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace korvid::panelActions
{

void setNormalisedAsGesture (juce::AudioProcessorValueTreeState& state, Param param, float normalised)
{
    auto* p = state.getParameter (paramId (param));
    if (p == nullptr || ! std::isfinite (normalised))
        return;
    setAsHostGesture (*p, juce::jlimit (0.0f, 1.0f, normalised));
}

void setAsGesture (juce::AudioProcessorValueTreeState& state, Param param, float realValue)
{
    auto* p = state.getParameter (paramId (param));
    if (p == nullptr || ! std::isfinite (realValue))
        return;
    setNormalisedAsGesture (state, param, p->convertTo0to1 (realValue));
}

bool toggleFlag (std::atomic<bool>& flag)
{
    bool current = flag.load();
    // A failed exchange reloads current with what another thread stored, so the retry negates that
    // value. On success current still holds the old one.
    while (! flag.compare_exchange_weak (current, ! current)) {}
    return ! current;
}

void noteSavedStateChanged (ThalrenEQProcessor& processor)
{
    processor.markNonParameterStateChanged();
}

} // namespace korvid::panelActions
