#pragma once

#include "processor/PluginProcessorParams.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace korvid
{

// What a host will deliver a second time. A VST3 host hands a write to the plug-in on two
// roads: its controller (the UI thread; JUCE's plug-in side passes it on at once while the
// transport is stopped) and its next block. So a controller write, and an edit the plug-in
// told, come again with the host's next block or the one after; a write that came with a block,
// and a value the plug-in sent out with one, come again on the controller while stopped (JUCE's
// hosting hands them back from its parameter dispatcher). Such a delivery is the same write:
// it counts once, where it first came.
//
// An expectation is the value, the parameter and the road it is due on. It ends with what the
// plug-in sees, never with a clock: on the block road once a block has ended after it was made
// (the host's next block then carries it, or something newer) or another value of the parameter
// comes with a block; on the controller road when a playing block comes (the controller no
// longer passes writes on), the host restores a state, or it writes the parameter again or is
// told a newer value of it (its dispatcher holds only the newest); and on either road when it
// arrives (with every older one of that parameter there).
//
// A parameter's entries are touched only inside that parameter's notifications, which JUCE
// serialises under the parameter's listener lock, so they need no lock of their own; the
// counters that end them move with the blocks.
class ExpectedRepeats
{
public:
    enum class Road { controller, block };

    // `normalised` of the parameter is due again on `road`.
    void expect (int index, float normalised, Road road) noexcept;
    // Whether a delivery on `road` is one that was due there; it is taken if so.
    bool take (int index, float normalised, Road road) noexcept;
    // A newer value of the parameter reached the host: nothing older is due on the controller.
    void supersedeOnController (int index) noexcept;
    // A host hands what its controller holds back before it restores a state (JUCE's flushes its
    // dispatcher): nothing is due on the controller after a restore. What a block may still
    // bring stays due.
    void restored() noexcept { controllerEpoch.fetch_add (1, std::memory_order_acq_rel); }

    // Audio thread, around each block.
    void blockStarting (bool playing) noexcept;
    void blockEnded() noexcept { blocksEnded.fetch_add (1, std::memory_order_acq_rel); }

private:
    struct Entry
    {
        float value = 0.0f;
        std::uint32_t stamp = 0; // blocks ended (block road) or the controller's epoch when made
        std::uint32_t order = 0; // 0: empty
    };
    // A block may take a value the host holds and carry it after newer writes were made, so a
    // few are kept on that road; the host's dispatcher holds one value (and may be handing one
    // over as a newer comes).
    static constexpr int kOnBlockRoad = 4;
    static constexpr int kOnControllerRoad = 2;
    struct Due
    {
        std::array<Entry, kOnBlockRoad> block {};
        std::array<Entry, kOnControllerRoad> controller {};
        std::uint32_t made = 0;
    };

    bool stillDue (const Entry& e, Road road) const noexcept;

    std::array<Due, kNumParameters> due {};
    // Block entries made before the block that started last had ended were carried by it.
    std::atomic<std::uint32_t> blocksEnded { 0 }, blockLine { 0 };
    // Playing blocks and restores: a controller entry made before either is no longer due.
    std::atomic<std::uint32_t> controllerEpoch { 0 };
};

} // namespace korvid
