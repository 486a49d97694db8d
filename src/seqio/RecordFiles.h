// Runs of records written as files of the field: BGZF-compressed (blocked
// gzip, which gzip -d reads and indexed tools seek in) for target names
// ending in .gz or .bgz, and with --index the .fai and .gzi indexes beside
// the file.
#pragma once

#include "seqio/BlockSinks.h"
#include "core/GenerateSequence.h"
#include "seqio/Records.h"

#include "seqio/DrawnBlocks.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct BGZF;

namespace zufall::seqio {

/// Whether output to `name` is compressed: a name ending in ".gz" or ".bgz".
bool IsCompressedName(const std::string& name);

/// The deflate level of BgzfSink (htslib), which compresses what other
/// commands write (shuffles, decoys, draws with a composition). Measured
/// on 32 MB of FASTA (htslib with libdeflate): level 1 gave a file 3.7 %
/// larger than the default level 6, level 2 one 0.4 % larger for about a
/// fifth less processor time than level 6; levels 3 to 5 no smaller than 2
/// and no faster.
inline constexpr int CompressionLevel = 2;

/// How a BgzfSink deflates its blocks.
enum class BgzfCoding {
    /// htslib at CompressionLevel: repeats found and coded (any text).
    Matches,
    /// htslib at its default level, bgzip's: text whose repeats are most
    /// of what there is to gain (few symbols, short records).
    AllMatches,
    /// DrawnBlocks: drawn residues between numbered header lines, several
    /// times faster.
    DrawnText,
};

/// The coding for drawn text: `residues` symbols drawn with `bits` of
/// entropy each (log2 of the symbols for uniform draws), in lines of
/// `width` (0: one line per record), and `headerBytes` of FASTA headers in
/// all. DrawnText where the residues carry at least 3.3 bits (ten uniform
/// symbols) and the headers are at most 1/5 of the text: there its files
/// stay within 1.5 % of bgzip's (0.2 % for raw twenty letters, 0.3 % for
/// records of 300). Else AllMatches: fewer symbols repeat often enough for
/// matches to pay (DrawnText: 3 % larger for four letters, 77 times for
/// one; level 2 still 9 % for four), and short records' headers match
/// more than the header before them.
BgzfCoding CodingForDraws(std::uint64_t headerBytes, std::uint64_t residues, std::uint32_t width, double bits);

/// The entropy in bits of one draw with these weights (not all 0).
double DrawBits(std::span<const std::uint32_t> weights);

/// The entropy in bits of a uniform draw from `table`, one symbol per
/// byte (a symbol listed twice is drawn twice as often); log2 of its size
/// when all differ.
double UniformBits(std::string_view table);

/// The bytes of `count` header lines numbered 1 to `count`, each of
/// `fixedBytes` besides the digits of its number. `count` at most
/// 10^19 - 1.
std::uint64_t NumberedHeaderBytes(std::uint64_t count, std::uint64_t fixedBytes);

/// How a run of records is written to a file.
struct FileOptions {
    unsigned threads = 1; ///< compressing threads besides the writer; 1 or more
    bool index = false;   ///< write NAME.fai (FASTA) and NAME.gzi (compressed) beside NAME
};

/// Takes blocks into an open BGZF stream (htslib), compressed by
/// `threads` threads. The stream is closed by Close(), or without
/// reporting by the destructor.
class BgzfSink final : public BlockSink {
public:
    /// Compresses onto a duplicate of `fd` (which the caller still closes)
    /// on `threads` threads. With `gzi`, keeps the offsets that Close
    /// writes to that file. Throws EInOutError when the stream cannot be
    /// set up, MissingLibrary when htslib or zlib cannot be loaded.
    BgzfSink(int fd, unsigned threads, std::string gzi, BgzfCoding coding = BgzfCoding::Matches);
    ~BgzfSink() override;
    BgzfSink(const BgzfSink&) = delete;
    BgzfSink& operator=(const BgzfSink&) = delete;

    void Write(const char* data, std::size_t size) override;
    /// Writes what is buffered, the end-of-file block and the .gzi index,
    /// and closes the stream. Throws EInOutError ("I/O error 32" when the
    /// reader of a pipe has gone).
    void Close();

private:
    [[noreturn]] void Fail();
    void WriteBlock(const BgzfBlock& block);
    void WriteIndex();

    BGZF* m_bgzf = nullptr;
    std::optional<DrawnBlocks> m_drawn;
    // With DrawnText and an index: where each block after the first
    // starts, in the file and in the text.
    std::vector<std::uint64_t> m_offsets;
    std::uint64_t m_fileOffset = 0;
    std::uint64_t m_textOffset = 0;
    int m_fd;
    std::string m_gzi;
};

/// The blocks of a command's output to the open target `fd` named `name`:
/// BGZF by a BgzfSink on `threads` threads when IsCompressedName(name),
/// else written as they are.
class TargetSink {
public:
    TargetSink(const std::string& name, int fd, unsigned threads);

    BlockSink& Sink() noexcept { return m_packed ? static_cast<BlockSink&>(*m_packed) : m_plain; }
    /// Ends a compressed stream (BgzfSink::Close); nothing for a plain one.
    void Close();

private:
    std::optional<BgzfSink> m_packed;
    DescriptorSink m_plain;
};

/// GenerateRecords with the file options: compressed as BGZF when
/// IsCompressedName(target), and with `options.index` the indexes written
/// after the file. Checks and throws as GenerateRecords does; an index
/// that cannot be written is an EInOutError too.
Outcome GenerateRecordFiles(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                            const RecordLayout& layout, std::uint32_t seed, const FileOptions& options,
                            const RecordProgress& progress = {});

} // namespace zufall::seqio
