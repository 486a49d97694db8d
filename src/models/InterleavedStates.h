// The window's generator's next states computed as interleaved streams:
// what a composition drawn with it (Composition::Fill) starts from.
#pragma once

#include "core/Random.h"

#include <cstddef>
#include <cstdint>

namespace zufall::models {

/// The state NextSeed turns into `seed`: the generator's multiplier is
/// odd, so each step can be undone.
[[nodiscard]] constexpr std::uint32_t PreviousSeed(std::uint32_t seed) noexcept
{
    // Newton's iteration for the inverse modulo 2^32: each round doubles
    // the low bits that are right, from 3 (an odd a is its own inverse
    // modulo 8) to 48.
    constexpr std::uint32_t inverse = [] {
        std::uint32_t x = RandomMultiplier;
        for (int round = 0; round < 4; ++round)
            x *= 2u - RandomMultiplier * x;
        return x;
    }();
    return (seed - RandomIncrement) * inverse;
}
static_assert(PreviousSeed(NextSeed(0x12345678u)) == 0x12345678u);

/// Calls take(i, state) with the i-th state after `seed` (i from 0, the
/// first state is NextSeed(seed)) for i in 0..count-1, in order, and
/// leaves `seed` at the last of them (unchanged for 0). `Lanes` streams
/// each step `Lanes` states at a time, a block of `Lanes` states taken
/// before the streams move on: independent multiplications the processor
/// overlaps, instead of one chain whose every step waits for the one
/// before. The last count % Lanes states come one by one.
template <std::size_t Lanes, typename Take>
inline void TakeNextStates(std::uint32_t& seed, std::size_t count, Take take)
{
    constexpr AffineStep Stride = JumpStep(Lanes);
    std::size_t i = 0;
    if (count >= Lanes) {
        std::uint32_t lane[Lanes];
        std::uint32_t s = seed;
        for (std::size_t j = 0; j < Lanes; ++j) {
            s = NextSeed(s);
            lane[j] = s;
        }
        for (; i + Lanes <= count; i += Lanes) {
            for (std::size_t j = 0; j < Lanes; ++j)
                take(i + j, lane[j]);
            for (std::size_t j = 0; j < Lanes; ++j)
                lane[j] = lane[j] * Stride.multiplier + Stride.increment;
        }
        // The last state taken is the one before the first stream's next.
        seed = PreviousSeed(lane[0]);
    }
    for (; i < count; ++i) {
        seed = NextSeed(seed);
        take(i, seed);
    }
}

} // namespace zufall::models
