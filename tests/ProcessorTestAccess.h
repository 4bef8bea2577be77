#pragma once

#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"

namespace korvid
{

// The one way tests reach the processor's private state: every use names the record or
// step it reaches into, so a test that depends on internals shows it.
struct ThalrenEQProcessorTestAccess
{
    using Processor = ThalrenEQProcessor;

    static ChainState& chain (Processor& p) noexcept { return p.chain; }
    static EngineTable& engineTable (Processor& p) noexcept { return p.engineTable; }
    static DiagnosticsState& diagnostics (Processor& p) noexcept { return p.diag; }
    static UpdateCheckState& updateCheck (Processor& p) noexcept { return p.updateCheck; }
    // The stored slots as parameter trees (invalid for a slot never stored).
    struct SlotTrees
    {
        juce::ValueTree abSlotState[2];
    };
    static SlotTrees slots (Processor& p)
    {
        const auto stored = p.presets.storedSlots();
        SlotTrees trees;
        for (int s = 0; s < 2; ++s)
            if (stored.stored[s])
                trees.abSlotState[s] = korvid::parameterTreeOf (stored.values[s]);
        return trees;
    }
    static korvid::WriterTurn& parameterWriterTurn (Processor& p) noexcept { return p.parameterWriterTurn; }
    static std::atomic<std::uint32_t>& pendingWork (Processor& p) noexcept { return p.pendingWork; }
    static juce::String& lastPresetWarning (Processor& p) noexcept { return p.lastPresetWarning; }
    static int presetWarningCount (const Processor& p) noexcept { return p.presetWarningCount; }

    // Where model texts come from; tests substitute damaged ones.
    static Processor::ResourceProvider& modelResourceProvider() noexcept { return Processor::modelResourceProvider; }

    static bool prepareLecf (Processor& p) { return p.prepareLecf(); }
};

} // namespace korvid

using ProcessorAccess = korvid::ThalrenEQProcessorTestAccess;
