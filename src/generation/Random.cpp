#include "Random.h"

#include <ctime>

namespace zufall {

std::uint32_t RandSeed = 0;

UtcTime SystemUtcTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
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
    return ((static_cast<std::uint32_t>(time.hour) * 60u + static_cast<std::uint32_t>(time.minute)) * 60u +
            static_cast<std::uint32_t>(time.second)) * 1000u +
           static_cast<std::uint32_t>(time.millisecond);
}

void SeedRandom(const UtcClock& clock)
{
    RandSeed = MillisecondsSinceMidnight(clock());
}

std::uint32_t RandomIndex(std::uint32_t bound) noexcept
{
    RandSeed = NextSeed(RandSeed);
    return ScaleIndex(RandSeed, bound);
}

} // namespace zufall
