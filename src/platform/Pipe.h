// Pipes as a writer sees them: recognising one, raising its buffer, and
// lending it pages (vmsplice) rather than copying bytes into it.
#pragma once

#include <cstddef>

namespace zufall::platform {

/// Whether `fd` is a pipe or FIFO.
[[nodiscard]] bool IsPipe(int fd) noexcept;

/// Raises the buffer of the pipe `fd` to `bytes` when it is smaller. The
/// system may refuse (an unprivileged process above
/// /proc/sys/fs/pipe-max-size, or no pipe at all): the buffer then stays
/// as it was, which only costs speed.
void RaisePipeBuffer(int fd, std::size_t bytes) noexcept;

/// What LendToPipe did with a block.
struct PipeLending {
    std::size_t bytes = 0; ///< lent to the pipe, from the block's start
    /// 0 when all of the block was lent, else the errno that stopped it.
    int error = 0;
    /// The error says lending is not to be had here at all (not a pipe, or
    /// vmsplice forbidden): the rest is to be written, and later blocks too.
    bool refused = false;
};

/// Lends `size` bytes at `data` to the pipe `fd` (vmsplice), retrying
/// after interruptions and partial hand-overs, until all are lent or an
/// error stops it. The pages stay the pipe's until its reader has read
/// them: the caller must not write to them again, only give the memory
/// fresh pages (PageBuffer::Renew).
[[nodiscard]] PipeLending LendToPipe(int fd, const char* data, std::size_t size) noexcept;

} // namespace zufall::platform
