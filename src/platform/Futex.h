// Threads that wait for each other without polling: a counter that one
// side advances and the other sleeps on (a Linux futex), and a thread
// started where the system may refuse one.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>

namespace zufall {

/// Starts `run` on a thread of its own in `thread`. False when the system
/// gives no thread or no memory for its state: the caller then does the
/// work on its own thread, which needs neither.
template <class Run>
[[nodiscard]] bool StartThread(std::thread& thread, Run& run) noexcept
{
    try {
        thread = std::thread(run);
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/// A counter threads advance and others may sleep on. Waiting goes
/// straight to the kernel (a futex), with no polling first: the side that
/// waits is the one with time to spare, and polling would only burn the
/// processor the other side needs. The advancing side pays a system call
/// only when someone sleeps. A Store wakes a sleeper for sure only when it
/// changes the value.
class BlockCounter {
public:
    [[nodiscard]] std::uint32_t Load() const noexcept { return m_value.load(std::memory_order_acquire); }

    /// Sets the value and wakes every thread that sleeps on it.
    void Store(std::uint32_t value) noexcept;

    /// Returns the value once `ready(value)` holds.
    template <class Ready>
    std::uint32_t Await(Ready ready) noexcept
    {
        std::uint32_t value = Load();
        while (!ready(value)) {
            // Counted, not flagged: with two sleepers, the first to wake
            // must not let a Store believe that nobody sleeps any more.
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            value = m_value.load(std::memory_order_seq_cst);
            if (!ready(value))
                Sleep(value);
            m_sleepers.fetch_sub(1, std::memory_order_relaxed);
            value = Load();
        }
        return value;
    }

private:
    void Sleep(std::uint32_t value) noexcept;

    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    std::atomic<std::uint32_t> m_value{0};
    std::atomic<std::uint32_t> m_sleepers{0};
};

} // namespace zufall
