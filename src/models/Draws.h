// The generator as the models use it: the process-wide generator's steps
// (Random.h) on a seed the caller holds, so that a model's result depends on
// its seed and input alone.
#pragma once

#include "Random.h"

#include <cstddef>
#include <cstdint>

namespace zufall::models {

/// Advances `seed` once and returns the index it selects below `bound`,
/// exactly as RandomIndex does on RandSeed: floor(seed' * bound / 2^32).
inline std::uint32_t DrawIndex(std::uint32_t& seed, std::uint32_t bound) noexcept
{
    seed = NextSeed(seed);
    return ScaleIndex(seed, bound);
}

/// Writes the next `count` states of the generator after `seed` to out[0..count)
/// and leaves `seed` at the last of them (unchanged for 0). The same states
/// as `count` calls of NextSeed, computed eight streams at a time.
void NextSeeds(std::uint32_t& seed, std::uint32_t* out, std::size_t count) noexcept;

/// The seed output record `number` of a run started from `runSeed` begins
/// with. Records draw from streams of their own so that each one can be
/// made again, or made on another thread, from the run's seed and its
/// number alone; neighbouring numbers give unrelated starts.
//
// The mixing function is the 32-bit finaliser of MurmurHash3 (fmix32:
// shifts 16, 13, 16; multipliers 0x85EBCA6B, 0xC2B2AE35), applied to the
// run's seed plus the number times 0x9E3779B9 (2^32 divided by the golden
// ratio, the usual Weyl increment).
constexpr std::uint32_t RecordSeed(std::uint32_t runSeed, std::uint64_t number) noexcept
{
    std::uint32_t h = runSeed + static_cast<std::uint32_t>(number) * 0x9E3779B9u +
                      static_cast<std::uint32_t>(number >> 32) * 0x7F4A7C15u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

} // namespace zufall::models
