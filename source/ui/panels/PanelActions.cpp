#include "ui/panels/PanelActions.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace korvid::panelActions
{

void setNormalisedAsGesture (juce::AudioProcessorValueTreeState& state, const juce::String& id, float normalised)
{
    auto* p = state.getParameter (id);
    if (p == nullptr || ! std::isfinite (normalised))
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    p->endChangeGesture();
}

void setAsGesture (juce::AudioProcessorValueTreeState& state, const juce::String& id, float realValue)
{
    auto* p = state.getParameter (id);
    if (p == nullptr || ! std::isfinite (realValue))
        return;
    setNormalisedAsGesture (state, id, p->convertTo0to1 (realValue));
}

bool toggleFlag (std::atomic<bool>& flag)
{
    bool current = flag.load();
    while (! flag.compare_exchange_weak (current, ! current)) {}
    return ! current;
}

void noteSavedStateChanged (ThalrenEQProcessor& processor)
{
    processor.markNonParameterStateChanged();
}

} // namespace korvid::panelActions
