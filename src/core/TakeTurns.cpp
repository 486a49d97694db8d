#include "core/TakeTurns.h"

#include "platform/Futex.h"

#include <cstdint>
#include <exception>
#include <thread>

namespace zufall {

bool TakeTurns(const std::function<bool(unsigned thread)>& fill, const std::function<void(unsigned thread)>& write)
{
    BlockCounter fillTurn;  // the block to be filled next
    BlockCounter writeTurn; // the block to be written next
    // Both set before a turn is handed on and read after it was taken.
    bool ended = false;  // the last block is filled
    bool failed = false; // a write failed: nothing more is written
    std::exception_ptr errors[2];

    const auto take = [&](unsigned thread) {
        for (std::uint32_t block = thread;; block += 2) {
            fillTurn.Await([&](std::uint32_t turn) { return turn == block; });
            if (ended)
                return; // the other thread has the last block
            const bool more = fill(thread);
            ended = !more;
            fillTurn.Store(block + 1);

            writeTurn.Await([&](std::uint32_t turn) { return turn == block; });
            if (failed)
                return;
            try {
                write(thread);
            } catch (...) {
                errors[thread] = std::current_exception();
                failed = true;
            }
            // Handed on after a failure too: the other thread, filling the
            // next block or waiting to write it, learns that it is to stop.
            writeTurn.Store(block + 1);
            if (failed || !more)
                return;
        }
    };
    const auto second = [&] { take(1); };
    std::thread other;
    if (!StartThread(other, second))
        return false;
    take(0);
    other.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    return true;
}

} // namespace zufall
