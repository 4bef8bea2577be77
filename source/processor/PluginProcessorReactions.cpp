#include "processor/PluginProcessor.h"

namespace korvid
{

void ThalrenEQProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "stepFreq")
        stepFreqSnap = newValue > 0.5f;
    else if (parameterID == "stepGain")
        stepGainSnap = newValue > 0.5f;
}

void ThalrenEQProcessor::handleAsyncUpdate()
{
    if (pendingWork.exchange (0) == 0)
        return;
    if (onEqChanged)
        onEqChanged();
}

} // namespace korvid
