#include "GenerateSequence.h"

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

// From this length on, a second thread fills the next blocks while this one
// writes: below it, starting the thread costs more than the overlap saves.
constexpr std::size_t PipelineFrom = 4 * WriteBlockSize;

// Blocks in flight between the filling thread and the writing one. Two
// suffice for the overlap; more smooth out an uneven write.
constexpr std::size_t PipelineSlots = 4;

// Single-byte symbols, one thread: fill a block, write it, repeat.
void WriteBlocks(int fd, std::size_t remaining, const char* table, std::uint32_t bound)
{
    const auto buffer = std::make_unique<char[]>(WriteBlockSize);
    while (remaining > 0) {
        const std::size_t chunk = std::min(remaining, WriteBlockSize);
        FillSymbols(buffer.get(), chunk, RandSeed, table, bound);
        WriteAll(fd, buffer.get(), chunk);
        remaining -= chunk;
    }
}

// Single-byte symbols, two threads: a filler thread draws block i + 1 while
// this thread writes block i. The writes stay on this thread and in order,
// so a failed write leaves exactly the blocks before it in the file, as the
// one-thread loop does; the filler is then stopped before the error leaves.
// Returns false, having written nothing, when no thread can be started.
bool WriteBlocksPipelined(int fd, std::size_t remaining, const char* table, std::uint32_t bound)
{
    struct Slot {
        std::size_t size = 0;
        std::uint32_t seedAfter = 0; // RandSeed once this block is drawn
    };
    const std::size_t blocks = (remaining + WriteBlockSize - 1) / WriteBlockSize;
    const auto buffers = std::make_unique<char[]>(PipelineSlots * WriteBlockSize);
    Slot slots[PipelineSlots];
    std::atomic<std::size_t> filled{0};  // blocks ready, written by the filler
    std::atomic<std::size_t> written{0}; // blocks done with, written by this thread
    std::atomic<bool> stop{false};

    const auto fill = [&, seed = RandSeed]() mutable {
        for (std::size_t block = 0; block < blocks; ++block) {
            for (std::size_t done = written.load(std::memory_order_acquire); block >= done + PipelineSlots;
                 done = written.load(std::memory_order_acquire))
                written.wait(done, std::memory_order_acquire);
            if (stop.load(std::memory_order_relaxed))
                return;
            Slot& slot = slots[block % PipelineSlots];
            slot.size = std::min(remaining - block * WriteBlockSize, WriteBlockSize);
            FillSymbols(buffers.get() + block % PipelineSlots * WriteBlockSize, slot.size, seed, table, bound);
            slot.seedAfter = seed;
            filled.store(block + 1, std::memory_order_release);
            filled.notify_one();
        }
    };
    std::thread filler;
    try {
        filler = std::thread(fill);
    } catch (const std::system_error&) {
        return false;
    }

    for (std::size_t block = 0; block < blocks; ++block) {
        for (std::size_t ready = filled.load(std::memory_order_acquire); ready <= block;
             ready = filled.load(std::memory_order_acquire))
            filled.wait(ready, std::memory_order_acquire);
        const Slot& slot = slots[block % PipelineSlots];
        try {
            WriteAll(fd, buffers.get() + block % PipelineSlots * WriteBlockSize, slot.size);
        } catch (...) {
            // Release a filler waiting for a free slot, and let it go.
            stop.store(true, std::memory_order_relaxed);
            written.store(blocks + PipelineSlots, std::memory_order_release);
            written.notify_one();
            filler.join();
            RandSeed = slot.seedAfter;
            throw;
        }
        RandSeed = slot.seedAfter;
        written.store(block + 1, std::memory_order_release);
        written.notify_one();
    }
    filler.join();
    return true;
}

} // namespace

void WriteSequence(int fd, std::int32_t length, const std::vector<std::string>& entries,
                   WriteMode mode)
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
        if (remaining < PipelineFrom || !WriteBlocksPipelined(fd, remaining, table, bound))
            WriteBlocks(fd, remaining, table, bound);
        return;
    }

    // Entries of other lengths: a symbol may straddle two blocks.
    const auto buffer = std::make_unique<char[]>(WriteBlockSize);
    std::size_t used = 0;
    for (; remaining > 0; --remaining) {
        const std::string& entry = entries[RandomIndex(bound)];
        for (const char c : entry) {
            buffer[used++] = c;
            if (used == WriteBlockSize) {
                WriteAll(fd, buffer.get(), used);
                used = 0;
            }
        }
    }
    WriteAll(fd, buffer.get(), used);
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
    WriteSequence(fd, CheckedLength(lengthText, symbols), symbols.Entries(), WriteMode::Blocks);
}

Outcome GenerateSequence(const std::string& target, std::string_view lengthText,
                         const SymbolList& symbols, const SeedSource& seed)
{
    StartSeed(seed);
    if (target.empty() || target == PlaceholderTarget)
        return Outcome::NoTarget;

    const std::int32_t length = CheckedLength(lengthText, symbols);
    const std::vector<std::string> entries = symbols.Entries();

    OutputFile file(target);
    WriteSequence(file.Descriptor(), length, entries,
                  file.IsCharacterDevice() ? WriteMode::EachSymbolAtOnce : WriteMode::Blocks);
    file.Close();
    return Outcome::Completed;
}

} // namespace zufall
