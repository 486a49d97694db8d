#include "core/GenerateSequence.h"

#include "core/Errors.h"
#include "core/OutputFile.h"
#include "core/ParseLength.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "core/TakeTurns.h"

#include <algorithm>
#include <memory>

namespace zufall {

namespace {

bool AllSingleBytes(const std::vector<std::string>& entries)
{
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.size() == 1; });
}

// Blocks in flight: one per thread (see WriteBlocksTakingTurns).
constexpr std::size_t TurnSlots = 2;

// The window's raw runs go to files and terminals only, in WriteBlockSize
// blocks of one plain buffer per thread, so they take turns on TakeTurns
// here; ptngen's runs also go into pipes (pages lent by vmsplice) and BGZF,
// which seqio's block streams serve. Both draw through SymbolBlocks.

// One thread: draw a block, write it, repeat.
void WriteBlocks(int fd, std::uint64_t count, const char* table, std::uint32_t bound, char* buffer,
                 const BlockWritten& written)
{
    SymbolBlocks blocks(count, table, bound, RandSeed);
    while (const std::size_t size = blocks.Draw(buffer, WriteBlockSize)) {
        // Set before the write: a failed one leaves it after its block.
        RandSeed = blocks.Seed();
        WriteAll(fd, buffer, size);
        if (written)
            written(size);
    }
}

// Two threads taking turns (TakeTurns), each drawing a block into a
// buffer of its own and writing it itself, while the other writes the
// block before or draws the one after. Draws and writes each stay in
// order, so a failed write leaves exactly the blocks before it behind, as
// the one-thread loop does, and RandSeed ends where that loop would leave
// it. Returns false, having done nothing, when no thread can be started.
bool WriteBlocksTakingTurns(int fd, std::uint64_t count, const char* table, std::uint32_t bound, char* buffers,
                            const BlockWritten& written)
{
    SymbolBlocks blocks(count, table, bound, RandSeed);
    struct Block {
        std::size_t size = 0;
        std::uint32_t seedAfter = 0; // RandSeed once this block is drawn
    };
    Block turns[TurnSlots];
    const auto fill = [&](unsigned thread) {
        Block& block = turns[thread];
        block.size = blocks.Draw(buffers + thread * WriteBlockSize, WriteBlockSize);
        block.seedAfter = blocks.Seed();
        return blocks.Left() > 0;
    };
    const auto write = [&](unsigned thread) {
        const Block& block = turns[thread];
        RandSeed = block.seedAfter;
        WriteAll(fd, buffers + thread * WriteBlockSize, block.size);
        if (written)
            written(block.size);
    };
    return TakeTurns(fill, write);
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
        return TurnSlots * WriteBlockSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, WriteBlockSize));
}

void WriteSymbols(int fd, std::uint64_t count, const char* table, std::uint32_t bound,
                  const WriteBuffers& buffers, const BlockWritten& written)
{
    if (count >= ParallelWriteFrom && WriteBlocksTakingTurns(fd, count, table, bound, buffers.Data(), written))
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
