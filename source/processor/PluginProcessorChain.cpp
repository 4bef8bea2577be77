#include "processor/PluginProcessor.h"

namespace korvid
{

void ThalrenEQProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    currentBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    cookbookEQ.prepare (sampleRate, currentBlockSize, 2);
}

void ThalrenEQProcessor::releaseResources() {}

// The signal chain is not in place yet: audio passes through unchanged.
void ThalrenEQProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void ThalrenEQProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

} // namespace korvid
