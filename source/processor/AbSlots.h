#pragma once

// The A/B slots' stored states and preset names.
//
// Owners and writers: whichever thread holds the processor's `stateLock`, that is the
// message thread (slot switch and copy in PluginProcessorABSlots.cpp) and any host thread
// that saves or restores the state (PluginProcessorState.cpp). `switchingSlot` guards the slot switch against re-entry
// and is read by the editor through `ThalrenEQProcessor::isSwitchingSlot()` on the
// message thread. The slot ids and the active slot are the processor's public atomics.

#include <juce_data_structures/juce_data_structures.h>

namespace korvid
{

struct AbSlots
{
    juce::ValueTree abSlotState[2];
    juce::String abSlotPresetName[2];
    bool switchingSlot = false;
};

} // namespace korvid
