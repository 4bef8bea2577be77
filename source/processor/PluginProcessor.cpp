#include "processor/PluginProcessor.h"

namespace korvid
{
ThalrenEQProcessor::ThalrenEQProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

ThalrenEQProcessor::~ThalrenEQProcessor() = default;
} // namespace korvid

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new korvid::ThalrenEQProcessor();
}
