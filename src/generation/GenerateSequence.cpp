#include "GenerateSequence.h"

#include "BlockStream.h"
#include "Errors.h"
#include "OutputFile.h"
#include "ParseLength.h"
#include "Random.h"
#include "SymbolList.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace zufall {

namespace {

bool AllSingleBytes(const std::vector<std::string>& entries)
{
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.size() == 1; });
}

// Blocks in flight between the filling thread and the writing one. Two
// suffice for the overlap; four smooth out uneven writes (measured on a
// gigabyte: two and four slots alike, eight slower; blocks of 128 KiB to
// 1 MiB no faster than 256 KiB).
constexpr std::size_t PipelineSlots = 4;

// Block numbers modulo 2^32, as BlockCounter holds them: the two threads
// are never more than PipelineSlots blocks apart, so differences stay exact.
std::uint32_t Ahead(std::uint32_t later, std::uint64_t earlier) noexcept
{
    return later - static_cast<std::uint32_t>(earlier);
}

// One thread: fill a block, write it, repeat.
void WriteBlocks(int fd, std::uint64_t count, const char* table, std::uint32_t bound, char* buffer,
                 const BlockWritten& written)
{
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, WriteBlockSize));
        FillSymbols(buffer, chunk, RandSeed, table, bound);
        WriteAll(fd, buffer, chunk);
        count -= chunk;
        if (written)
            written(chunk);
    }
}

// Two threads: a filler thread draws the next blocks while this thread
// writes the current one. The writes stay on this thread and in order, so a
// failed write leaves exactly the blocks before it behind, as the one-thread
// loop does, and RandSeed ends where that loop would leave it; the filler is
// stopped before the error leaves. Returns false, having done nothing, when
// no thread can be started.
bool WriteBlocksPipelined(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                          char* buffers, const BlockWritten& written)
{
    struct Slot {
        std::size_t size = 0;
        std::uint32_t seedAfter = 0; // RandSeed once this block is drawn
    };
    const std::uint64_t blocks = (count + WriteBlockSize - 1) / WriteBlockSize;
    Slot slots[PipelineSlots];
    BlockCounter filled; // blocks drawn; only the filler stores
    BlockCounter freed;  // blocks written; only this thread stores
    std::atomic<bool> stop{false};
    const auto slotOf = [&](std::uint64_t block) { return static_cast<std::size_t>(block % PipelineSlots); };
    // A filler that found every slot full sleeps (without polling) until
    // half of them are written: one wake-up per half ring, not per block.
    constexpr std::uint32_t Resume = PipelineSlots / 2;

    const auto fill = [&, seed = RandSeed]() mutable {
        for (std::uint64_t block = 0; block < blocks; ++block) {
            if (Ahead(static_cast<std::uint32_t>(block), freed.Load()) >= PipelineSlots)
                freed.Await([&](std::uint32_t done) {
                    return stop.load(std::memory_order_relaxed) ||
                           Ahead(static_cast<std::uint32_t>(block), done) + Resume <= PipelineSlots;
                });
            if (stop.load(std::memory_order_relaxed))
                return;
            Slot& slot = slots[slotOf(block)];
            slot.size = static_cast<std::size_t>(std::min<std::uint64_t>(count - block * WriteBlockSize, WriteBlockSize));
            FillSymbols(buffers + slotOf(block) * WriteBlockSize, slot.size, seed, table, bound);
            slot.seedAfter = seed;
            filled.Store(static_cast<std::uint32_t>(block + 1));
        }
    };
    std::thread filler;
    if (!StartThread(filler, fill))
        return false;

    for (std::uint64_t block = 0; block < blocks; ++block) {
        filled.Await([&](std::uint32_t ready) {
            return Ahead(ready, block) >= 1 && Ahead(ready, block) <= PipelineSlots;
        });
        const Slot& slot = slots[slotOf(block)];
        try {
            WriteAll(fd, buffers + slotOf(block) * WriteBlockSize, slot.size);
            RandSeed = slot.seedAfter;
            if (written)
                written(slot.size);
        } catch (...) {
            // Release a filler that waits for a free slot, and let it go.
            RandSeed = slot.seedAfter;
            stop.store(true, std::memory_order_relaxed);
            freed.Store(static_cast<std::uint32_t>(block + 1 + PipelineSlots));
            filler.join();
            throw;
        }
        freed.Store(static_cast<std::uint32_t>(block + 1));
    }
    filler.join();
    return true;
}

} // namespace

WriteBuffers::WriteBuffers(std::size_t bytes) : m_size(bytes)
{
    try {
        // Not cleared: a short run (2000 symbols by default) touches a page
        // or two, not a whole block.
        m_data = std::make_unique_for_overwrite<char[]>(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

std::size_t WriteBuffers::ForSymbols(std::uint64_t count) noexcept
{
    if (count >= ParallelWriteFrom)
        return PipelineSlots * WriteBlockSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, WriteBlockSize));
}

void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const WriteBuffers& buffers, const BlockWritten& written)
{
    if (count >= ParallelWriteFrom && WriteBlocksPipelined(fd, count, table, bound, buffers.Data(), written))
        return;
    WriteBlocks(fd, count, table, bound, buffers.Data(), written);
}

void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const BlockWritten& written)
{
    WriteSymbols(fd, count, table, bound, WriteBuffers(WriteBuffers::ForSymbols(count)), written);
}

void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode)
{
    const WriteBuffers buffers(mode == WriteMode::Blocks ? WriteBuffers::ForSymbols(std::max(length, 0)) : 0);
    WriteSequence(fd, length, entries, mode, buffers);
}

void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode, const WriteBuffers& buffers)
{
    if (length <= 0)
        return;
    const auto bound = static_cast<std::uint32_t>(entries.size());
    if (bound == 0) {
        // The first draw happens, then there is no entry to take.
        RandomIndex(bound);
        throw EStringListError(0);
    }
    auto remaining = static_cast<std::size_t>(length);

    if (mode == WriteMode::EachSymbolAtOnce) {
        for (; remaining > 0; --remaining) {
            const std::string& entry = entries[RandomIndex(bound)];
            WriteAll(fd, entry.data(), entry.size());
        }
        return;
    }

    if (AllSingleBytes(entries)) {
        char table[SymbolList::Capacity];
        for (std::uint32_t i = 0; i < bound; ++i)
            table[i] = entries[i][0];
        WriteSymbols(fd, remaining, table, bound, buffers);
        return;
    }

    // Entries of other lengths: a symbol may straddle two blocks, so a
    // block is gathered in pieces up to what the buffers hold.
    char* const buffer = buffers.Data();
    const std::size_t capacity = std::min(buffers.Size(), WriteBlockSize);
    std::size_t used = 0;
    for (; remaining > 0; --remaining) {
        const std::string& entry = entries[RandomIndex(bound)];
        for (const char c : entry) {
            buffer[used++] = c;
            if (used == capacity) {
                WriteAll(fd, buffer, used);
                used = 0;
            }
        }
    }
    WriteAll(fd, buffer, used);
}

namespace {

void StartSeed(const SeedSource& seed)
{
    if (seed)
        RandSeed = seed();
    else
        SeedRandom();
}

// Everything that can be found wrong without the disk is checked before the
// target is touched, so a typo never costs an existing file.
std::int32_t CheckedLength(std::string_view lengthText, const SymbolList& symbols)
{
    const std::int32_t length = ParseLength(lengthText);
    if (length >= 1 && symbols.Count() == 0)
        throw EStringListError(0);
    return length;
}

} // namespace

void GenerateSequenceTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                        const SeedSource& seed)
{
    StartSeed(seed);
    const std::int32_t length = CheckedLength(lengthText, symbols);
    const std::vector<std::string> entries = symbols.Entries();
    const WriteBuffers buffers(WriteBuffers::ForSymbols(std::max(length, 0)));
    const BrokenPipeAsError quietPipe;
    WriteSequence(fd, length, entries, WriteMode::Blocks, buffers);
}

Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed)
{
    StartSeed(seed);
    if (IsMissingTarget(target))
        return Outcome::NoTarget;

    const std::int32_t length = CheckedLength(lengthText, symbols);
    const std::vector<std::string> entries = symbols.Entries();
    // Taken even if a terminal turns out to need none: by then the target
    // would have been touched.
    const WriteBuffers buffers(WriteBuffers::ForSymbols(std::max(length, 0)));

    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    // One write per symbol only where a person watches them arrive; any
    // other device, /dev/null included, would pay a system call each.
    WriteSequence(file.Descriptor(), length, entries,
                  file.IsTerminal() ? WriteMode::EachSymbolAtOnce : WriteMode::Blocks, buffers);
    file.Close();
    return Outcome::Completed;
}

} // namespace zufall
