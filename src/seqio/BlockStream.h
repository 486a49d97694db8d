// ptngen's block streams: the memory of a stream (StreamBuffers, huge pages
// where they pay) and RunStream, which runs a source into a sink by core's
// runs (by turns; two threads taking turns into a file) or pipelined (into
// a pipe or BGZF, one thread fills the next blocks while the calling thread
// writes). The sources, sinks and runs themselves are core's
// (core/BlockRun.h); the sinks onto pipes are in BlockSinks.h.
#pragma once

#include "core/BlockRun.h"
#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zufall::seqio {

/// The memory of a stream: `slots` page-aligned buffers of `blockSize`
/// bytes (plus BlockSlack), taken before the target is touched. Buffers
/// that fill a 2 MiB huge page with their slack get one each where the
/// system has them (see RecordBlockSize).
class StreamBuffers final : public BlockSlots {
public:
    /// `slots` 0 counts as 1. Throws std::invalid_argument for more than
    /// MaxStreamSlots slots, EOutOfMemory when the memory cannot be had.
    StreamBuffers(std::size_t blockSize, std::size_t slots);
    StreamBuffers(const StreamBuffers&) = delete;
    StreamBuffers& operator=(const StreamBuffers&) = delete;

    std::size_t BlockSize() const noexcept override { return m_blockSize; }
    std::size_t Slots() const noexcept override { return m_slots; }
    char* Slot(std::size_t slot) const noexcept override { return m_pages.Data() + slot * m_stride; }
    void Renew(std::size_t slot) const noexcept override;

private:
    platform::PageBuffer m_pages;
    std::size_t m_blockSize;
    std::size_t m_slots;
    std::size_t m_stride;
};

/// Runs `source` into `sink` through `buffers`: with one slot, by turns on
/// this thread (RunByTurns). With more, two threads:
/// - a sink that WritesOnAnyThread (a file): RunTakingTurns.
/// - any other sink (a pipe, BGZF): a second thread fills the free slots
///   while this one writes, and sleeps (without polling) while all slots
///   wait to be written. For a pipe this is faster (measured on a
///   gigabyte into `cat`: 0.19 s against 0.21 s by turns), the writer
///   lending one block's pages while the filler fills the next ones.
/// Either way a failed write leaves exactly the blocks before it behind,
/// no later block is written, and the second thread is stopped before the
/// error leaves. Without a thread to be had, the run goes by turns on this
/// thread.
void RunStream(BlockSource& source, BlockSink& sink, const StreamBuffers& buffers,
               const StreamWritten& written = {});

} // namespace zufall::seqio
