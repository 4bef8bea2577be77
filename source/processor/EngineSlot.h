#pragma once

#include "dsp/WaveNetEngine.h"

#include <atomic>
#include <memory>

namespace korvid
{

// One engine table slot. The loading thread publishes a fully prepared engine with release
// ordering; the audio thread reads with acquire ordering and never frees what it holds.
class EngineSlot
{
public:
    EngineSlot() = default;
    ~EngineSlot() { delete ptr.load(); }

    WaveNetEngine* get() const noexcept { return ptr.load (std::memory_order_acquire); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    WaveNetEngine* operator->() const noexcept { return get(); }

    // Only into an empty slot (the caller checks); an occupied slot keeps its engine.
    bool publish (std::unique_ptr<WaveNetEngine> engine) noexcept
    {
        WaveNetEngine* expected = nullptr;
        if (! ptr.compare_exchange_strong (expected, engine.get(), std::memory_order_acq_rel))
            return false;
        engine.release();
        return true;
    }

    // Moves the pointer without freeing it (the audio thread's hand-over).
    WaveNetEngine* release() noexcept { return ptr.exchange (nullptr, std::memory_order_acq_rel); }
    void adopt (WaveNetEngine* engine) noexcept { ptr.store (engine, std::memory_order_release); }

    // Frees the engine: message or activation thread only.
    void destroy() noexcept { delete ptr.exchange (nullptr, std::memory_order_acq_rel); }

private:
    std::atomic<WaveNetEngine*> ptr { nullptr };

    JUCE_DECLARE_NON_COPYABLE (EngineSlot)
};

} // namespace korvid
