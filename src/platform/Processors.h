// What this process may use of the machine: how many processors (its CPU
// affinity, and the quota of its cgroup where one is set: a container given
// two CPUs of a 64-core host), and how much memory is free for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zufall::platform {

/// The processors a run may keep busy: those of the calling thread's
/// affinity mask (sched_getaffinity, as `taskset` sets it), lowered to the
/// quota of the process's cgroup (v2 `cpu.max` of its cgroup and each
/// parent, rounded up). At least 1; falls back to the online processors
/// where the mask cannot be read.
[[nodiscard]] unsigned UsableProcessors();

/// The memory free for this process, in bytes: MemAvailable of
/// /proc/meminfo, lowered to what the v2 `memory.max` of its cgroup and of
/// each parent leaves above their `memory.current`. Nothing when neither
/// can be read.
[[nodiscard]] std::optional<std::uint64_t> AvailableMemory();

/// The processors a cgroup v2 `cpu.max` line allows: "QUOTA PERIOD" gives
/// QUOTA / PERIOD rounded up (at least 1); "max ..." or a line that is no
/// such pair gives nothing (no limit).
[[nodiscard]] std::optional<unsigned> CpuQuotaProcessors(std::string_view cpuMax);

} // namespace zufall::platform
