/*
 * Holds the one seed word of the process and the functions that set and advance it. SeedRandom
 * stores a clock reading in RandSeed, and RandomIndex then steps that word and scales it to an
 * index. SystemRandomSeed stands apart: it returns its value and leaves RandSeed alone. RandSeed
 * has no lock, so threads sharing it must take turns.
 */
#include "core/Random.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace zufall {

std::uint32_t RandSeed = 0;

UtcTime SystemUtcTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Unix time counts 86400 seconds to every day, so the remainder is the UTC time of day: 90061
    // gives 3661, which is 01:01:01.
    const auto secondsOfDay = static_cast<long long>(now.tv_sec % 86400);
    UtcTime time;
    time.hour = static_cast<int>(secondsOfDay / 3600);
    time.minute = static_cast<int>(secondsOfDay / 60 % 60);
    time.second = static_cast<int>(secondsOfDay % 60);
    time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}

std::uint32_t MillisecondsSinceMidnight(const UtcTime& time) noexcept
{
    // 01:02:03.004 gives 3723004.
    return ((static_cast<std::uint32_t>(time.hour) * 60u + static_cast<std::uint32_t>(time.minute)) * 60u +
            static_cast<std::uint32_t>(time.second)) * 1000u +
           static_cast<std::uint32_t>(time.millisecond);
}

void SeedRandom(const UtcClock& clock)
{
    RandSeed = MillisecondsSinceMidnight(clock());
}

std::uint64_t SystemRandomSeed() noexcept
{
    std::uint64_t seed = 0;
    ssize_t got;
    do
        got = ::getrandom(&seed, sizeof seed, 0);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof seed))
        return seed;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // 0x9E3779B97F4A7C15: 2^64 divided by the golden ratio, spreading the
    // ids apart.
    return (static_cast<std::uint64_t>(now.tv_sec) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec)) ^
           (static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u);
}

std::uint32_t RandomIndex(std::uint32_t bound) noexcept
{
    RandSeed = NextSeed(RandSeed);
    return ScaleIndex(RandSeed, bound);
}

} // namespace zufall
