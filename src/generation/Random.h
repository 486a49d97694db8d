// The random generator: a 32-bit linear congruential generator whose whole
// state is one unsigned word, the random seed.
//
//   seed' = seed * 134775813 + 1  (mod 2^32)      134775813 = 0x08088405
//   index = (seed' * bound) >> 32                 (64-bit unsigned product)
//
// The multiplier and increment are those of the classic Pascal-family
// runtime generator; files written by it must be reproducible byte for
// byte from a seed, so neither may ever change. The index is the upper
// half of the product: the high bits of an LCG are its good ones.
#pragma once

#include <cstdint>
#include <functional>

namespace zufall {

/// Generator constants (see above).
inline constexpr std::uint32_t RandomMultiplier = 134775813u; // 0x08088405
inline constexpr std::uint32_t RandomIncrement = 1u;

/// The process's one random seed. Set by SeedRandom at the start of every
/// generation, advanced by RandomIndex.
extern std::uint32_t RandSeed;

/// A time of day in UTC, to the millisecond.
struct UtcTime {
    int hour = 0;        ///< 0..23
    int minute = 0;      ///< 0..59
    int second = 0;      ///< 0..59
    int millisecond = 0; ///< 0..999
};

/// A source of the current UTC time of day. Tests inject fixed times.
using UtcClock = std::function<UtcTime()>;

/// The system clock's current UTC time of day (CLOCK_REALTIME).
UtcTime SystemUtcTime();

/// Milliseconds since midnight: ((h*60+m)*60+s)*1000+ms, 0..86399999.
std::uint32_t MillisecondsSinceMidnight(const UtcTime& time) noexcept;

/// Sets RandSeed to the milliseconds since midnight UTC read from `clock`
/// (the system clock by default). The date plays no part.
void SeedRandom(const UtcClock& clock = SystemUtcTime);

/// Advances RandSeed once and returns floor(RandSeed * bound / 2^32), which
/// lies in 0..bound-1 for bound >= 1 and is 0 for bound 0 (the seed still
/// advances).
std::uint32_t RandomIndex(std::uint32_t bound) noexcept;

/// One step of the generator on an explicit state.
constexpr std::uint32_t NextSeed(std::uint32_t seed) noexcept
{
    return seed * RandomMultiplier + RandomIncrement;
}

/// The index a (new) seed selects below `bound`.
constexpr std::uint32_t ScaleIndex(std::uint32_t seed, std::uint32_t bound) noexcept
{
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * bound) >> 32);
}

} // namespace zufall
