// The files this process holds open.
#pragma once

#include <sys/types.h>

namespace zufall::platform {

/// A descriptor this process was given (not close-on-exec, as everything
/// it opens itself is) open for writing on the file of device `device` and
/// inode `inode` (as fstat gives them), the lowest such; -1
/// when there is none or /proc/self/fd cannot be read. Tells a target that
/// is an output the process was given (`-o /dev/stdout > file`) from a
/// file to replace.
[[nodiscard]] int WritableDescriptorOf(dev_t device, ino_t inode) noexcept;

} // namespace zufall::platform
