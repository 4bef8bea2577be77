#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace korvid
{

// The one turn to write a stored state into the parameters (a slot switch, a preset, a copy,
// the factory default, a restore), so two such writers never interleave. Nothing ever waits
// for it without a deadline, the audio thread only tries it, and a thread that holds it
// already (a nested message loop inside a host call) is told at once that it is busy.
//
// A restore may overtake a writer that a host call holds up: the turn is then the restore's,
// the writer it overtook stops at its next parameter (it sees the restore begin), and its own
// release changes nothing.
class WriterTurn
{
public:
    // How long a writer off the audio thread waits for the turn.
    static constexpr std::chrono::milliseconds patience { 200 };

    // One holding of the turn; releases it when it ends (unless it was overtaken).
    class Hold
    {
    public:
        Hold() = default;
        Hold (Hold&& other) noexcept
            : turn (std::exchange (other.turn, nullptr)),
              token (other.token)
        {}
        Hold& operator= (Hold&& other) noexcept
        {
            if (this != &other)
            {
                release();
                turn = std::exchange (other.turn, nullptr);
                token = other.token;
            }
            return *this;
        }
        ~Hold() { release(); }

        explicit operator bool() const noexcept { return turn != nullptr; }

        void release() noexcept
        {
            if (auto* t = std::exchange (turn, nullptr))
                t->release (token);
        }

    private:
        friend class WriterTurn;
        Hold (WriterTurn& t, std::uint64_t k) noexcept
            : turn (&t),
              token (k)
        {}
        WriterTurn* turn = nullptr;
        std::uint64_t token = 0;
    };

    // Never waits: for the audio thread and for reactions inside a host's call.
    Hold tryTake() noexcept
    {
        const auto token = nextToken.fetch_add (1) + 1;
        std::uint64_t expected = 0;
        if (! holder.compare_exchange_strong (expected, token))
            return {};
        owner.store (std::this_thread::get_id());
        return { *this, token };
    }

    // Waits until the deadline by polling, so the wait ends then whatever the holder does. A
    // thread that holds the turn already gets nothing at once.
    Hold takeWithin (std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            if (auto hold = tryTake())
                return hold;
            if (heldByThisThread() || std::chrono::steady_clock::now() >= deadline)
                return {};
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    // The turn whether or not someone holds it (a restore that must not wait any longer).
    Hold overtake() noexcept
    {
        const auto token = nextToken.fetch_add (1) + 1;
        holder.store (token);
        owner.store (std::this_thread::get_id());
        return { *this, token };
    }

    bool heldByThisThread() const noexcept { return holder.load() != 0 && owner.load() == std::this_thread::get_id(); }

private:
    void release (std::uint64_t token) noexcept
    {
        // An overtaken holding leaves the turn to the one that overtook it.
        if (holder.load() != token)
            return;
        owner.store ({});
        holder.compare_exchange_strong (token, 0);
    }

    std::atomic<std::uint64_t> holder { 0 }; // the token of the holding, 0 when free
    std::atomic<std::uint64_t> nextToken { 0 };
    std::atomic<std::thread::id> owner {};
};

} // namespace korvid
