#include "seqio/BlockSinks.h"

#include "core/OutputFile.h"
#include "platform/Pipe.h"

namespace zufall::seqio {

PipeSink::PipeSink(int fd, bool splice) noexcept : m_fd(fd), m_splice(splice)
{
    platform::RaisePipeBuffer(fd, PipeBufferBytes);
}

void PipeSink::Write(const char* data, std::size_t size)
{
    if (m_splice && size > 0) {
        const platform::PipeLending lent = platform::LendToPipe(m_fd, data, size);
        data += lent.bytes;
        size -= lent.bytes;
        if (lent.refused)
            m_splice = false; // not a pipe after all, or forbidden here: write
        else if (lent.error != 0)
            ThrowFileError(lent.error, FileStep::Write);
    }
    WriteAll(m_fd, data, size);
}

} // namespace zufall::seqio
