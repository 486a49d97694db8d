// How many processors this process may run on: its CPU affinity, and the
// quota of its cgroup where one is set (a container given two CPUs of a
// 64-core host).
#pragma once

#include <optional>
#include <string_view>

namespace zufall::platform {

/// The processors a run may keep busy: those of the calling thread's
/// affinity mask (sched_getaffinity, as `taskset` sets it), lowered to the
/// quota of the process's cgroup (v2 `cpu.max` of its cgroup and each
/// parent, rounded up). At least 1; falls back to the online processors
/// where the mask cannot be read.
[[nodiscard]] unsigned UsableProcessors();

/// The processors a cgroup v2 `cpu.max` line allows: "QUOTA PERIOD" gives
/// QUOTA / PERIOD rounded up (at least 1); "max ..." or a line that is no
/// such pair gives nothing (no limit).
[[nodiscard]] std::optional<unsigned> CpuQuotaProcessors(std::string_view cpuMax);

} // namespace zufall::platform
