#include "processor/slots/ExpectedRepeats.h"

namespace korvid
{

bool ExpectedRepeats::stillDue (const Entry& e, Road road) const noexcept
{
    if (e.order == 0)
        return false;
    return road == Road::block ? e.stamp >= blockLine.load (std::memory_order_acquire)
                               : e.stamp == controllerEpoch.load (std::memory_order_acquire);
}

void ExpectedRepeats::expect (int index, float normalised, Road road) noexcept
{
    auto& d = due[(size_t) index];
    const auto order = ++d.made == 0 ? ++d.made : d.made;
    const Entry entry { normalised,
                        road == Road::block ? blocksEnded.load (std::memory_order_acquire)
                                            : controllerEpoch.load (std::memory_order_acquire),
                        order };
    // The oldest entry (or one no longer due) makes room.
    const auto place = [&entry, this, road] (auto& entries) {
        auto* slot = &entries[0];
        for (auto& e : entries)
            if (! stillDue (e, road) || e.order < slot->order)
                slot = &e;
        *slot = entry;
    };
    if (road == Road::controller)
    {
        place (d.controller);
        return;
    }
    place (d.block);
}

bool ExpectedRepeats::take (int index, float normalised, Road road) noexcept
{
    auto& d = due[(size_t) index];
    const auto takeFrom = [this, normalised, road] (auto& entries) {
        // A block takes the newest value the host holds once the block before it has ended: of
        // what was made before the last block ended, only the newest can still come.
        const auto ended = blocksEnded.load (std::memory_order_acquire);
        std::uint32_t newestBeforeEnd = 0;
        if (road == Road::block)
            for (const auto& e : entries)
                if (stillDue (e, road) && e.stamp < ended && e.order > newestBeforeEnd)
                    newestBeforeEnd = e.order;
        std::uint32_t newest = 0;
        for (const auto& e : entries)
            if (stillDue (e, road) && e.value == normalised && e.order > newest
                && (road == Road::controller || e.stamp >= ended || e.order == newestBeforeEnd))
                newest = e.order;
        if (newest == 0)
        {
            // Another value came with a block: that block took the newest value the host held,
            // so what was due of the parameter is gone from the host (or, handed over after it,
            // is the host's newest, as it will go on showing).
            if (road == Road::block)
                for (auto& e : entries)
                    e = {};
            return false;
        }
        // A road delivers in the host's order: what is older than the one that came never will.
        for (auto& e : entries)
            if (e.order != 0 && e.order <= newest)
                e = {};
        return true;
    };
    return road == Road::block ? takeFrom (d.block) : takeFrom (d.controller);
}

void ExpectedRepeats::supersedeOnController (int index) noexcept
{
    for (auto& e : due[(size_t) index].controller)
        e = {};
}

void ExpectedRepeats::blockStarting (bool playing) noexcept
{
    blockLine.store (blocksEnded.load (std::memory_order_acquire), std::memory_order_release);
    if (playing)
        controllerEpoch.fetch_add (1, std::memory_order_acq_rel);
}

} // namespace korvid
