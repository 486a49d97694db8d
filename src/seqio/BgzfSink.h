// Blocks compressed as BGZF (blocked gzip, which gzip -d reads and indexed
// tools seek in), by htslib or, for drawn text, by DrawnBlocks; with the
// .gzi index of the blocks where asked.
#pragma once

#include "core/BlockRun.h"
#include "seqio/DrawnBlocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BGZF;

namespace zufall::seqio {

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

/// Where a BgzfSink writes its .gzi index: an open descriptor (-1: no
/// index), and the index's name for its errors.
struct GziOutput {
    int fd = -1;
    std::string name;
};

/// Takes blocks into an open BGZF stream (htslib), compressed by
/// `threads` threads. The stream is closed by Close(), or without
/// reporting by the destructor.
class BgzfSink final : public BlockSink {
public:
    /// Compresses onto a duplicate of `fd` (which the caller still closes)
    /// on `threads` threads. With a `gzi` descriptor, keeps the offsets
    /// that Close writes there (from its start). Throws EInOutError when the
    /// stream cannot be set up, MissingLibrary when htslib or zlib cannot be
    /// loaded.
    BgzfSink(int fd, unsigned threads, BgzfCoding coding = BgzfCoding::Matches, GziOutput gzi = {});
    ~BgzfSink() override;
    BgzfSink(const BgzfSink&) = delete;
    BgzfSink& operator=(const BgzfSink&) = delete;

    void Write(const char* data, std::size_t size) override;
    /// Writes what is buffered, the end-of-file block and the .gzi index,
    /// and closes the stream. Throws EInOutError ("I/O error 32" when the
    /// reader of a pipe has gone), IndexFileError when the index cannot be
    /// written. After a failed write the stream is closed and its memory
    /// freed all the same.
    void Close();

private:
    [[noreturn]] void Fail();
    void Discard() noexcept;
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
    int m_copy = -1; ///< the duplicate of m_fd the stream writes to
    GziOutput m_gzi;
};

} // namespace zufall::seqio
