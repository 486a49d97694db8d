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
[[nodiscard]] UtcTime SystemUtcTime();

/// Milliseconds since midnight: ((h*60+m)*60+s)*1000+ms, 0..86399999.
[[nodiscard]] std::uint32_t MillisecondsSinceMidnight(const UtcTime& time) noexcept;

/// Sets RandSeed to the milliseconds since midnight UTC read from `clock`
/// (the system clock by default). The date plays no part.
void SeedRandom(const UtcClock& clock = SystemUtcTime);

/// A 64-bit seed from the system's random source (getrandom), for runs
/// started side by side that must not repeat one another, as the clock's
/// milliseconds would. Should the source fail, the clock's nanoseconds
/// mixed with the process id stand in. The window keeps SeedRandom.
[[nodiscard]] std::uint64_t SystemRandomSeed() noexcept;

/// Advances RandSeed once and returns floor(RandSeed * bound / 2^32), which
/// lies in 0..bound-1 for bound >= 1 and is 0 for bound 0 (the seed still
/// advances).
std::uint32_t RandomIndex(std::uint32_t bound) noexcept;

/// One step of the generator on an explicit state.
[[nodiscard]] constexpr std::uint32_t NextSeed(std::uint32_t seed) noexcept
{
    return seed * RandomMultiplier + RandomIncrement;
}

/// The index a (new) seed selects below `bound`.
[[nodiscard]] constexpr std::uint32_t ScaleIndex(std::uint32_t seed, std::uint32_t bound) noexcept
{
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * bound) >> 32);
}

/// k steps of the generator as one affine map: seed -> seed * multiplier +
/// increment (mod 2^32).
struct AffineStep {
    std::uint32_t multiplier = 1; ///< a^k mod 2^32
    std::uint32_t increment = 0;  ///< (a^(k-1) + ... + a + 1) * c mod 2^32
};

/// The map of `k` steps, for any k (0 gives the identity; the generator's
/// period is 2^32, so k = 2^32 gives the identity again). O(log k).
//
// One step is f(s) = a*s + c. Two affine maps compose as
//   (a2, c2) after (a1, c1) = (a2*a1, a2*c1 + c2),
// and all powers of f commute, so f^k follows by square-and-multiply over
// the bits of k. The closed form c_k = c*(a^k - 1)/(a - 1) cannot be used
// modulo 2^32 because a - 1 is even and has no inverse there.
[[nodiscard]] constexpr AffineStep JumpStep(std::uint64_t k) noexcept
{
    AffineStep result;                                  // identity
    AffineStep power{RandomMultiplier, RandomIncrement}; // f^(2^i)
    for (; k != 0; k >>= 1) {
        if (k & 1u)
            result = {power.multiplier * result.multiplier, power.multiplier * result.increment + power.increment};
        power = {power.multiplier * power.multiplier, power.multiplier * power.increment + power.increment};
    }
    return result;
}

/// The seed `k` steps after `seed`: the same as calling NextSeed k times.
[[nodiscard]] constexpr std::uint32_t JumpAhead(std::uint32_t seed, std::uint64_t k) noexcept
{
    const AffineStep step = JumpStep(k);
    return seed * step.multiplier + step.increment;
}

} // namespace zufall
