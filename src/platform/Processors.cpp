#include "platform/Processors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <sched.h>
#include <unistd.h>

namespace zufall::platform {

namespace {

std::optional<std::uint64_t> Number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The cgroup v2 path of this process ("0::/user.slice/..."), empty when it
// has none (cgroup v1, or no /proc).
std::string CgroupPath()
{
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    return {};
}

// The least that `limit` gives over the process's cgroup and its parents
// (a parent's limit binds every cgroup under it): limit(folder) for each
// folder from the cgroup's own up to the root, nothing where it gives
// nothing.
template <typename Limit>
auto LowestInCgroups(Limit limit) -> decltype(limit(std::string()))
{
    std::string path = CgroupPath();
    if (path.empty())
        return std::nullopt;
    decltype(limit(std::string())) lowest;
    for (;;) {
        if (const auto value = limit("/sys/fs/cgroup" + path))
            lowest = lowest ? std::min(*lowest, *value) : *value;
        if (path.empty() || path == "/")
            break;
        path.resize(path.rfind('/'));
    }
    return lowest;
}

std::optional<unsigned> CgroupProcessors()
{
    return LowestInCgroups([](const std::string& folder) { return CpuQuotaProcessors(FirstLine(folder + "/cpu.max")); });
}

// What a cgroup's memory.max leaves above its memory.current; nothing for
// "max" or a cgroup without them.
std::optional<std::uint64_t> CgroupMemoryLeft(const std::string& folder)
{
    const auto limit = Number(FirstLine(folder + "/memory.max"));
    const auto current = Number(FirstLine(folder + "/memory.current"));
    if (!limit || !current)
        return std::nullopt;
    return *limit > *current ? *limit - *current : 0;
}

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MemAvailable()
{
    std::ifstream file("/proc/meminfo");
    constexpr std::string_view Key = "MemAvailable:";
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(Key, 0) != 0)
            continue;
        std::string_view text(line);
        text.remove_prefix(Key.size());
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        text = text.substr(0, text.find(' ')); // "123456 kB"
        if (const auto kib = Number(text))
            return *kib * 1024;
        return std::nullopt;
    }
    return std::nullopt;
}

unsigned AffinityProcessors()
{
    // Masks of up to 8192 processors; a larger machine gets the online count.
    constexpr int MaxProcessors = 8192;
    cpu_set_t* set = CPU_ALLOC(MaxProcessors);
    if (set == nullptr)
        return 0;
    const std::size_t size = CPU_ALLOC_SIZE(MaxProcessors);
    CPU_ZERO_S(size, set);
    const int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    return static_cast<unsigned>(count);
}

} // namespace

std::optional<unsigned> CpuQuotaProcessors(std::string_view cpuMax)
{
    const auto blank = cpuMax.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto quota = Number(cpuMax.substr(0, blank));
    const auto period = Number(cpuMax.substr(blank + 1));
    if (!quota || !period || *period == 0)
        return std::nullopt;
    const std::uint64_t processors = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(processors, 1, 1u << 16));
}

std::optional<std::uint64_t> AvailableMemory()
{
    std::optional<std::uint64_t> available = MemAvailable();
    if (const auto left = LowestInCgroups(CgroupMemoryLeft))
        available = available ? std::min(*available, *left) : *left;
    return available;
}

unsigned UsableProcessors()
{
    unsigned processors = AffinityProcessors();
    if (processors == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        processors = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    if (const auto quota = CgroupProcessors())
        processors = std::min(processors, *quota);
    return std::max(processors, 1u);
}

} // namespace zufall::platform
