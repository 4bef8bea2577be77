#include "processor/PluginProcessor.h"

namespace korvid
{

void ThalrenEQProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void ThalrenEQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    alignStepSnapToTree (tree, stepFreqSnap, stepGainSnap);
    ++stateGeneration;
    apvts.replaceState (tree);
}

} // namespace korvid
