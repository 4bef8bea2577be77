#pragma once

// Update check of one processor: its workers and the newer version they found.
//
// Owners and writers: message thread only. checkForUpdateAsync in
// PluginProcessorUpdateCheck.cpp starts the workers and, in a message the worker posts,
// records the offer; the destructor (PluginProcessor.cpp) hands the workers to
// UpdateCheck::abandon. The workers hold only copies and never touch this record. The
// editor's settings menu reads the offer through `ThalrenEQProcessor::updateOffer()`.

#include <juce_core/juce_core.h>

#include <thread>
#include <vector>

namespace korvid
{

struct UpdateOffer
{
    bool available = false;
    juce::String latestVersion, url;
};

struct UpdateCheckState
{
    std::vector<std::thread> threads;
    UpdateOffer offer;
};

} // namespace korvid
