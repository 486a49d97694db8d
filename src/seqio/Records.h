// Runs of several sequences ("records"), written either as a protein chain
// file (the records back to back) or as FASTA. What they are drawn with is
// the caller's (RecordGenerator): the window's generator continues one
// stream through all records, so that the raw format gives the bytes of one
// run of count * length symbols; keyed draws give each record its own.
#pragma once

#include "core/GenerateSequence.h"
#include "seqio/BlockStream.h"
#include "seqio/ResidueDraws.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zufall {
class SymbolList;
}

namespace zufall::seqio {

/// How records are laid out in the output.
enum class RecordFormat {
    Raw,   ///< the symbols of all records back to back, nothing between them
    Fasta, ///< per record a header line, then the residues in lines of `width`
};

/// The shape of a run of records.
struct RecordLayout {
    RecordFormat format = RecordFormat::Raw;
    std::uint32_t count = 1;  ///< number of records, 0 or more
    std::uint32_t width = 60; ///< FASTA residues per line; 0 puts each record on one line
};

/// The name every FASTA record carries, followed by "_" and its number.
inline constexpr char FastaRecordName[] = "zufall";

/// Told how far a run has got: the symbols written so far and the symbols
/// the run draws in all. Called at most once per written block, and once
/// when the last symbol is written.
using RecordProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

/// The header line of FASTA record `number` (counted from 1) of a run that
/// started from `seed`, with its line end: ">zufall_<number> seed=<seed>\n".
/// The same generator, seed, symbols, length and a count of at least
/// `number` give the record again.
[[nodiscard]] std::string FastaHeader(std::uint32_t number, std::uint64_t seed);

/// Bytes per block of a run of records from ParallelWriteFrom symbols on,
/// which go on two threads (RunStream: into a file each thread draws,
/// formats and writes a block of its own, by turns; into a pipe or BGZF
/// one thread draws up to RecordSlots blocks ahead of the writes): a 2 MiB
/// huge page less the page that holds the
/// block's slack, so that each block is one huge page (see
/// bench/formats.sh: faster than 256 KiB and 1 MiB blocks into files, and
/// into pipes many times faster, since a block lent to a pipe gets fresh
/// pages before it is filled again). Shorter runs go by turns in
/// WriteBlockSize blocks, which touch only the pages they use.
inline constexpr std::size_t RecordBlockSize = 2 * 1024 * 1024 - 4096;
inline constexpr std::size_t RecordSlots = 4;

/// The memory a run of records works in: one WriteBlockSize block, or
/// RecordSlots blocks of `blockSize` for runs long enough to pay for a
/// second thread. `blockSize` is RecordBlockSize but for tests and
/// benchmarks. Throws EOutOfMemory.
[[nodiscard]] std::unique_ptr<StreamBuffers> RecordBuffers(std::int32_t length, const RecordLayout& layout,
                                                           std::size_t blockSize = RecordBlockSize);

/// Streams the records (laid out as WriteRecords says) into `sink` through
/// `buffers`. FASTA residues are drawn into a pool and copied line by line
/// into place, headers are counted up in place. With the pipelined buffers
/// (more than one slot) draws that are not OneStream go on helper threads
/// as well (ParallelDraws), the same bytes. Throws as WriteRecords does.
void StreamRecords(BlockSink& sink, const StreamBuffers& buffers, std::int32_t length, std::string_view table,
                   const RecordLayout& layout, const RecordGenerator& generator,
                   const RecordProgress& progress = {});

/// The sink for descriptor `fd` and `buffers`: a PipeSink for a pipe or
/// FIFO (lending its pages by vmsplice when the buffers are the pipeline's
/// huge-page blocks; small runs are written), else a DescriptorSink.
[[nodiscard]] std::unique_ptr<BlockSink> SinkFor(int fd, const StreamBuffers& buffers);

/// Writes `layout.count` records of max(length, 0) symbols each to `fd`,
/// which stays open. The symbols are drawn from `table` (one byte per
/// symbol, 0 to 20 of them) by `generator`: record k (from 0) is residues
/// 0 .. length - 1 of its record k. FASTA records are a FastaHeader line followed by the residues in lines
/// of `layout.width` (the last line may be shorter; 0: one line); a record
/// of no residues is its header alone. Every line ends with "\n".
///
/// Output goes out in RecordBlockSize blocks (see SinkFor). Throws EStringListError
/// "List index out of bounds (0)" before writing anything when `table` is
/// empty and at least one symbol is to be drawn, and EInOutError when a
/// write fails (blocks written before stay written).
void WriteRecords(int fd, std::int32_t length, std::string_view table, const RecordLayout& layout,
                  const RecordGenerator& generator, const RecordProgress& progress = {});

/// What a run of records is drawn from, as checked before the disk is
/// touched.
struct CheckedRun {
    std::string table;   ///< the symbols, one byte each
    std::int32_t length; ///< symbols per record (0 or less: none)
};

/// Converts `lengthText` with ParseLength and checks that symbols are at
/// hand when any are to be drawn. Every entry of `symbols` must be a single
/// byte (std::invalid_argument otherwise). Throws EConvertError and
/// EStringListError as GenerateRecords does.
[[nodiscard]] CheckedRun CheckRecords(std::string_view lengthText, const SymbolList& symbols,
                                      const RecordLayout& layout);

/// Writes a run of records into the file `target`, checked and opened as
/// GenerateSequence does: returns NoTarget for an empty name or
/// PlaceholderTarget without touching anything; converts `lengthText` with
/// ParseLength and checks that symbols are at hand when any are to be
/// drawn, both before the disk is touched; then creates or truncates the
/// file, reopens it, writes the records (WriteRecords) and closes it.
///
/// Every entry of `symbols` must be a single byte (std::invalid_argument
/// otherwise). Throws EConvertError, EStringListError and EInOutError like
/// GenerateSequence; the file is released on every path.
Outcome GenerateRecords(const std::string& target, std::string_view lengthText,
                        const SymbolList& symbols, const RecordLayout& layout, const RecordGenerator& generator,
                        const RecordProgress& progress = {});

/// The same run onto an open descriptor (standard output, a pipe), which
/// has no name to check and stays open. Throws as GenerateRecords does.
void GenerateRecordsTo(int fd, std::string_view lengthText, const SymbolList& symbols,
                       const RecordLayout& layout, const RecordGenerator& generator,
                       const RecordProgress& progress = {});

} // namespace zufall::seqio
