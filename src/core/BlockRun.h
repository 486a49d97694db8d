// Runs written block by block: a source that produces a run's bytes in
// order, a sink that takes them, the slots the blocks are filled in, and
// the two ways of running them that every raw run uses: by turns on one
// thread, or on two threads that take turns, each filling a block and
// writing it itself. Also the sink onto a plain descriptor and the source
// of raw symbols (SymbolSource). The window's writes and ptngen's streams
// both run here; seqio adds a pipelined run for pipes and BGZF.
#pragma once

#include "core/GenerateSequence.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zufall {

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
    /// returned (pages lent to a pipe). A stream then gives a slot fresh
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

/// The most slots a stream takes: its sources and its runs keep
/// bookkeeping per slot in arrays of this size.
inline constexpr std::size_t MaxStreamSlots = 64;

/// The buffers a run fills its blocks in, one per slot, owned elsewhere.
class BlockSlots {
public:
    virtual ~BlockSlots() = default;
    /// Bytes a block may take (the capacity handed to BlockSource::Fill).
    virtual std::size_t BlockSize() const noexcept = 0;
    /// Slots at hand, 1 .. MaxStreamSlots.
    virtual std::size_t Slots() const noexcept = 0;
    /// The buffer of `slot` (0 .. Slots()-1).
    virtual char* Slot(std::size_t slot) const noexcept = 0;
    /// Gives `slot` fresh pages (its old ones stay with whoever holds
    /// them). Called only for sinks that LendsPages.
    virtual void Renew(std::size_t slot) const noexcept = 0;
};

/// Told after each block was written, in the run's order and one call at
/// a time, on the thread that wrote the block (not necessarily the one
/// that runs the stream): the slot it came from and its size.
using StreamWritten = std::function<void(std::size_t slot, std::size_t bytes)>;

/// Runs `source` into `sink` on this thread in slot 0: fill a block, write
/// it (blocks of 0 bytes are not written), repeat until a block comes back
/// short. A failed write leaves the error to the caller, with exactly the
/// blocks before it written.
void RunByTurns(BlockSource& source, BlockSink& sink, const BlockSlots& slots, const StreamWritten& written = {});

/// Runs `source` into `sink` on this thread and a second one that take
/// turns (TakeTurns), each with a slot of its own (0 and 1), each filling a
/// block and then writing it itself. The fills go in the run's order, and
/// so do the writes: one thread fills block k + 1 while the other writes
/// block k. A block is written from the cache it was filled in, and the
/// threads hand each other turns, not blocks. A failed write leaves
/// exactly the blocks before it behind, no later block is written, and the
/// second thread is stopped before the error leaves. `slots` holds at
/// least 2 and `sink` WritesOnAnyThread. False, having done nothing, when
/// no second thread can be had.
[[nodiscard]] bool RunTakingTurns(BlockSource& source, BlockSink& sink, const BlockSlots& slots,
                                  const StreamWritten& written = {});

/// write(2) onto a descriptor, which stays open.
class DescriptorSink final : public BlockSink {
public:
    explicit DescriptorSink(int fd) noexcept : m_fd(fd) {}
    void Write(const char* data, std::size_t size) override;
    bool WritesOnAnyThread() const noexcept override { return true; }

private:
    int m_fd;
};

/// Where each slot's block left the stream: the seed after its last draw
/// and the symbols it carried, read on the writing thread once it is out.
struct SlotMarks {
    std::uint32_t seedAfter[MaxStreamSlots] = {};
    std::uint64_t residues[MaxStreamSlots] = {};
};

/// The symbols of a raw run back to back, drawn a block at a time from one
/// continuing stream, as `count` calls of RandomIndex(bound) from `seed`
/// would draw them: the one drawing of raw runs, which the window's writes
/// and ptngen's block streams both run. Each block marks in `marks` where
/// it left the stream: the seed after its last symbol, where RandSeed is
/// to stand once that block is out (written or failed), and its symbols.
class SymbolSource final : public BlockSource {
public:
    /// `bound` is 1..20 (the size of `table`, one byte per symbol) unless
    /// `count` is 0; `table` and `marks` must outlive the source.
    SymbolSource(std::uint64_t count, const char* table, std::uint32_t bound, std::uint32_t seed,
                 SlotMarks& marks) noexcept
        : m_left(count), m_table(table), m_bound(bound), m_seed(seed), m_marks(marks)
    {
    }

    /// Draws the run's next min(capacity, symbols left) symbols into
    /// `block` and returns how many: fewer than `capacity` only at the
    /// run's end, 0 once it is drawn.
    std::size_t Fill(char* block, std::size_t capacity, std::size_t slot) noexcept override
    {
        const auto n = static_cast<std::size_t>(m_left < capacity ? m_left : capacity);
        FillSymbols(block, n, m_seed, m_table, m_bound);
        m_left -= n;
        m_marks.seedAfter[slot] = m_seed;
        m_marks.residues[slot] = n;
        return n;
    }

private:
    std::uint64_t m_left;
    const char* m_table;
    std::uint32_t m_bound;
    std::uint32_t m_seed;
    SlotMarks& m_marks;
};

} // namespace zufall
