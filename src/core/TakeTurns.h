// Two threads that take turns over the blocks of a run, each filling a
// block and writing it itself.
#pragma once

#include <functional>

namespace zufall {

/// Runs the blocks 0, 1, 2, ... of a run on this thread and a second one
/// that take turns: thread t (0 is this one, 1 the other) takes blocks t,
/// t + 2, t + 4, ..., for each calling `fill(t)` and then `write(t)`. The
/// fills come one at a time in the blocks' order, and so do the writes:
/// one thread fills block k + 1 while the other writes block k. `fill`
/// returns false for the run's last block and must not throw. What `fill`
/// (or `write`) keeps from one call to the next needs no lock: each call
/// sees all that the one before it did. When `write` throws, no later
/// block is written: the other thread ends (it may fill one more block
/// first) and the error leaves TakeTurns. False, having called nothing,
/// when no second thread can be had.
bool TakeTurns(const std::function<bool(unsigned thread)>& fill, const std::function<void(unsigned thread)>& write);

} // namespace zufall
