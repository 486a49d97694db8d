#include "seqio/Records.h"

#include "seqio/RecordSources.h"

#include "core/BlockRun.h"
#include "core/Errors.h"
#include "core/OutputFile.h"
#include "core/ParseLength.h"
#include "core/SymbolList.h"
#include "platform/Pipe.h"
#include "platform/Processors.h"
#include "seqio/BlockSinks.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zufall::seqio {

namespace {

std::string SingleByteTable(const SymbolList& symbols)
{
    std::string table;
    for (const std::string& entry : symbols.Entries()) {
        if (entry.size() != 1)
            throw std::invalid_argument("records are drawn from single-byte symbols only");
        table += entry;
    }
    return table;
}

std::uint64_t TotalSymbols(std::int32_t length, const RecordLayout& layout)
{
    return static_cast<std::uint64_t>(std::max(length, 0)) * layout.count;
}

// Everything that can be found wrong without the disk, before the disk.
std::int32_t CheckedLength(std::string_view lengthText, std::string_view table, const RecordLayout& layout)
{
    const std::int32_t length = ParseLength(lengthText);
    if (TotalSymbols(length, layout) > 0 && table.empty())
        throw EStringListError(0);
    return length;
}

// Threads that draw besides the one filling a block, so that drawing keeps
// up with writing into the page cache. Measured (bench/formats.sh, medians
// of 7): FASTA -c 1000000 -n 300 to a file took 230, 135, 101, 74 and 69
// ms with 1, 2, 3, 5 and 7 helpers, against 61-67 ms for the same residues
// raw; raw runs were the same from 1 helper on.
constexpr unsigned DrawHelpers = 7;

// A FASTA source's pools when its draws go on helper threads: three parts
// of 128 KiB, drawn while the pool before is laid out.
constexpr std::size_t ParallelPool = 1u << 20;

std::uint64_t SymbolsFor(std::int32_t length)
{
    return static_cast<std::uint64_t>(std::max(length, 0));
}

} // namespace

std::unique_ptr<StreamBuffers> RecordBuffers(std::int32_t length, const RecordLayout& layout, std::size_t blockSize)
{
    // FASTA adds at least a line end per record and per line; the raw
    // residues decide whether a second thread pays.
    const std::uint64_t total = TotalSymbols(length, layout);
    const bool pipelined = total >= ParallelWriteFrom || (layout.format == RecordFormat::Fasta &&
                                                         total + layout.count >= ParallelWriteFrom);
    return pipelined ? std::make_unique<StreamBuffers>(blockSize, RecordSlots)
                     : std::make_unique<StreamBuffers>(std::min(blockSize, WriteBlockSize), 1);
}

void StreamRecords(BlockSink& sink, const StreamBuffers& buffers, std::int32_t length, std::string_view table,
                   const RecordLayout& layout, const RecordGenerator& generator, const RecordProgress& progress)
{
    const std::uint64_t total = TotalSymbols(length, layout);
    if (total > 0 && table.empty())
        throw EStringListError(0);
    const auto made = generator.Make(table);
    ResidueDraws* draws = made.get();
    // Runs long enough for the pipelined blocks: positional draws on
    // helper threads as well, so that drawing keeps up with writing.
    std::optional<ParallelDraws> parallel;
    if (buffers.Slots() > 1 && !draws->OneStream()) {
        // A run pinned to one processor gets no helpers to wait for.
        draws = &parallel.emplace(*draws, std::min(DrawHelpers, platform::UsableProcessors() - 1));
    }
    SlotMarks marks;
    std::uint64_t done = 0;
    const StreamWritten written = [&](std::size_t slot, std::size_t) {
        done += marks.residues[slot];
        if (progress && total > 0)
            progress(done, total);
    };
    if (layout.format == RecordFormat::Raw) {
        RawSource source(SymbolsFor(length), layout.count, *draws, marks);
        RunStream(source, sink, buffers, written);
    } else {
        std::optional<FastaSource> source;
        if (parallel)
            source.emplace(SymbolsFor(length), layout, *parallel, generator.seed, marks, ParallelPool);
        else
            source.emplace(SymbolsFor(length), layout, *draws, generator.seed, marks);
        RunStream(*source, sink, buffers, written);
    }
}

std::unique_ptr<BlockSink> SinkFor(int fd, const StreamBuffers& buffers)
{
    if (platform::IsPipe(fd))
        return std::make_unique<PipeSink>(fd, buffers.Slots() > 1);
    return std::make_unique<DescriptorSink>(fd);
}

CheckedRun CheckRecords(std::string_view lengthText, const SymbolList& symbols, const RecordLayout& layout)
{
    std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    return {std::move(table), length};
}

std::string FastaHeader(std::uint32_t number, std::uint64_t seed)
{
    char header[HeaderCapacity];
    return std::string(header, FormatHeader(header, number, seed));
}

void WriteRecords(int fd, std::int32_t length, std::string_view table, const RecordLayout& layout,
                  const RecordGenerator& generator, const RecordProgress& progress)
{
    const auto buffers = RecordBuffers(length, layout);
    StreamRecords(*SinkFor(fd, *buffers), *buffers, length, table, layout, generator, progress);
}

Outcome GenerateRecords(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                        const RecordLayout& layout, const RecordGenerator& generator,
                        const RecordProgress& progress)
{
    if (IsMissingTarget(target))
        return Outcome::NoTarget;
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const auto buffers = RecordBuffers(length, layout);

    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    StreamRecords(*SinkFor(file.Descriptor(), *buffers), *buffers, length, table, layout, generator, progress);
    file.Close();
    return Outcome::Completed;
}

void GenerateRecordsTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                       const RecordLayout& layout, const RecordGenerator& generator,
                       const RecordProgress& progress)
{
    const std::string table = SingleByteTable(symbols);
    const std::int32_t length = CheckedLength(lengthText, table, layout);
    const auto buffers = RecordBuffers(length, layout);
    const BrokenPipeAsError quietPipe;
    StreamRecords(*SinkFor(fd, *buffers), *buffers, length, table, layout, generator, progress);
}

} // namespace zufall::seqio
