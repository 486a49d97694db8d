// Runs written block by block: a source that produces a run's bytes in
// order, a sink that takes them, and the two threads between them. Into a
// file the two threads take turns, each filling a block and writing it
// itself; into other sinks (a pipe, BGZF) one thread fills the next blocks
// while the calling thread writes. The sinks onto descriptors are in
// BlockSinks.h.
#pragma once

#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zufall::seqio {

/// Takes the blocks of a run, in order and one at a time: on the thread
/// that runs the stream, or, where WritesOnAnyThread says so, on either
/// of the stream's two threads by turns.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    /// Writes all `size` bytes. Throws EInOutError; bytes handed on before
    /// the failure stay written.
    virtual void Write(const char* data, std::size_t size) = 0;
    /// Whether the memory handed to Write may still be read after Write
    /// returned (pages lent to a pipe). A stream then gives a buffer fresh
    /// pages before it fills it again, so that what was lent never changes.
    virtual bool LendsPages() const noexcept { return false; }
    /// Whether Write may be called on any thread, provided the calls come
    /// one after the other (each ends before the next starts, in order).
    /// A stream then lets each of its threads write the blocks it filled.
    virtual bool WritesOnAnyThread() const noexcept { return false; }
};

/// Produces the bytes of a run. Fill is called on one thread at a time, in
/// the run's order, not necessarily on the thread that runs the stream.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    /// Writes the next bytes of the run into `block`: `capacity` of them,
    /// fewer only when the run ends (then also every later call gives 0).
    /// May scribble up to BlockSlack bytes past `capacity`. `slot`
    /// identifies the buffer (0 .. slots-1) for bookkeeping per block.
    virtual std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept = 0;
};

/// Bytes after each block a source may scribble on.
inline constexpr std::size_t BlockSlack = 64;

/// The most slots a stream takes: its sources and its pipelined run keep
/// bookkeeping per slot in arrays of this size.
inline constexpr std::size_t MaxStreamSlots = 64;

/// The memory of a stream: `slots` page-aligned buffers of `blockSize`
/// bytes (plus BlockSlack), taken before the target is touched. Buffers
/// that fill a 2 MiB huge page with their slack get one each where the
/// system has them (see RecordBlockSize).
class StreamBuffers {
public:
    /// `slots` 0 counts as 1. Throws std::invalid_argument for more than
    /// MaxStreamSlots slots, EOutOfMemory when the memory cannot be had.
    StreamBuffers(std::size_t blockSize, std::size_t slots);
    StreamBuffers(const StreamBuffers&) = delete;
    StreamBuffers& operator=(const StreamBuffers&) = delete;

    std::size_t BlockSize() const noexcept { return m_blockSize; }
    std::size_t Slots() const noexcept { return m_slots; }
    char* Slot(std::size_t slot) const noexcept { return m_pages.Data() + slot * m_stride; }
    /// Gives `slot` fresh pages (its old ones stay with whoever holds them).
    void Renew(std::size_t slot) const noexcept;

private:
    platform::PageBuffer m_pages;
    std::size_t m_blockSize;
    std::size_t m_slots;
    std::size_t m_stride;
};

/// Told after each block was written, in the run's order and one call at
/// a time, on the thread that wrote the block (not necessarily the one
/// that runs the stream): the slot it came from and its size.
using StreamWritten = std::function<void(std::size_t slot, std::size_t bytes)>;

/// Runs `source` into `sink` through `buffers`: with one slot, fill and
/// write by turns on this thread. With more, two threads:
/// - a sink that WritesOnAnyThread (a file): this thread and a
///   second one take turns, each with a slot of its own (0 and 1), each
///   filling a block and then writing it itself. The fills go in the run's
///   order, and so do the writes: one thread fills block k + 1 while the
///   other writes block k. A block is written from the cache it was filled
///   in, and the threads hand each other turns, not blocks.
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
