#include "core/GenerateSequence.h"

#include "core/BlockRun.h"
#include "core/Errors.h"
#include "core/OutputFile.h"
#include "core/ParseLength.h"
#include "core/Random.h"
#include "core/SymbolList.h"

#include <algorithm>
#include <memory>

namespace zufall {

namespace {

bool AllSingleBytes(const std::vector<std::string>& entries)
{
    return std::all_of(entries.begin(), entries.end(),
                       [](const std::string& e) { return e.size() == 1; });
}

// Blocks in flight: one per thread (see RunTakingTurns).
constexpr std::size_t TurnSlots = 2;

// WriteBuffers seen as the slots of a run: WriteBlockSize blocks back to
// back in plain memory, which the window's sinks never lend.
class PlainSlots final : public BlockSlots {
public:
    PlainSlots(const WriteBuffers& buffers, std::size_t slots) noexcept : m_data(buffers.Data()), m_slots(slots) {}
    std::size_t BlockSize() const noexcept override { return WriteBlockSize; }
    std::size_t Slots() const noexcept override { return m_slots; }
    char* Slot(std::size_t slot) const noexcept override { return m_data + slot * WriteBlockSize; }
    void Renew(std::size_t) const noexcept override {}

private:
    char* m_data;
    std::size_t m_slots;
};

// Sets RandSeed from the marks of the block in hand before writing it:
// the window's contract is that a failed write leaves RandSeed after the
// block it lost (ptngen's streams set it after each block written).
class SeedMarkingSink final : public BlockSink {
public:
    SeedMarkingSink(int fd, const PlainSlots& slots, const SlotMarks& marks) noexcept
        : m_file(fd), m_slots(slots), m_marks(marks)
    {
    }
    void Write(const char* data, std::size_t size) override
    {
        // A block lies in its slot: where it starts says whose marks it has.
        const auto slot = static_cast<std::size_t>(data - m_slots.Slot(0)) / WriteBlockSize;
        RandSeed = m_marks.seedAfter[slot];
        m_file.Write(data, size);
    }
    bool WritesOnAnyThread() const noexcept override { return true; }

private:
    DescriptorSink m_file;
    const PlainSlots& m_slots;
    const SlotMarks& m_marks;
};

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
    SlotMarks marks;
    SymbolSource source(count, table, bound, RandSeed, marks);
    const PlainSlots slots(buffers, count >= ParallelWriteFrom ? TurnSlots : 1);
    SeedMarkingSink sink(fd, slots, marks);
    StreamWritten each;
    if (written)
        each = [&](std::size_t, std::size_t bytes) { written(bytes); };
    if (slots.Slots() > 1 && RunTakingTurns(source, sink, slots, each))
        return;
    RunByTurns(source, sink, slots, each);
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
