// The sink a stream writes into a pipe with: pages lent by vmsplice. Plain
// writes onto a descriptor are core's DescriptorSink (core/BlockRun.h).
#pragma once

#include "seqio/BlockStream.h"

#include <cstddef>

namespace zufall::seqio {

/// Standard output or a FIFO that is a pipe: the pipe's buffer is raised
/// to PipeBufferBytes where the system allows (quietly kept as it was
/// where it does not), and blocks are handed over by vmsplice(2), the
/// reader copying straight out of them. Buffers lent this way get fresh
/// pages before they are filled again, so a reader that moves the pages on
/// to another pipe (splice) still sees them as written. Where vmsplice is
/// refused, or without `splice`, the blocks are written as DescriptorSink
/// writes them.
class PipeSink final : public BlockSink {
public:
    explicit PipeSink(int fd, bool splice = true) noexcept;
    void Write(const char* data, std::size_t size) override;
    bool LendsPages() const noexcept override { return m_splice; }

private:
    int m_fd;
    bool m_splice;
};

/// The pipe buffer a PipeSink asks for: Linux's default ceiling for
/// unprivileged processes (/proc/sys/fs/pipe-max-size).
inline constexpr std::size_t PipeBufferBytes = 1024 * 1024;

} // namespace zufall::seqio
