// Runs of records written as files of the field: BGZF-compressed (blocked
// gzip, which gzip -d reads and indexed tools seek in) for target names
// ending in .gz or .bgz, and with --index the .fai and .gzi indexes beside
// the file.
#pragma once

#include "BlockStream.h"
#include "GenerateSequence.h"
#include "Records.h"
#include "ResidueDeflate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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
/// and no faster. Drawn records go through ResidueBgzfSink instead.
inline constexpr int CompressionLevel = 2;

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
    /// Compresses onto a duplicate of `fd` (which the caller still closes).
    /// With `gzi`, keeps the offsets that Close writes to that file.
    /// Throws EInOutError when the stream cannot be set up.
    BgzfSink(int fd, unsigned threads, std::string gzi);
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

    BGZF* m_bgzf = nullptr;
    int m_fd;
    std::string m_gzi;
};

/// BGZF of drawn records, each block compressed by DeflateResidues (no
/// match finding in the residues) on `threads` threads: several times
/// faster than htslib at any level, files the size of bgzip's. Each Write
/// is cut into BGZF blocks of about equal size, at most 65280 bytes (as
/// bgzip cuts), compressed at once and written in order on the calling
/// thread; so a failed write is reported with its own error, and bytes
/// handed on before it stay written. Writes of whole blocks (the stream's
/// 2 MiB) keep the blocks full.
class ResidueBgzfSink final : public BlockSink {
public:
    /// Takes the memory for writes of up to `writeSize` bytes (larger ones
    /// take more when they come) and starts the threads, before a target
    /// is opened. Throws MissingLibrary when libdeflate (its checksums)
    /// cannot be loaded, EOutOfMemory.
    ResidueBgzfSink(unsigned threads, std::size_t writeSize);
    ~ResidueBgzfSink() override;
    ResidueBgzfSink(const ResidueBgzfSink&) = delete;
    ResidueBgzfSink& operator=(const ResidueBgzfSink&) = delete;

    /// The descriptor the blocks go to, which stays open; set before the
    /// first Write.
    void Target(int fd) noexcept { m_fd = fd; }
    void Write(const char* data, std::size_t size) override;
    /// Writes the end-of-file block. Throws EInOutError.
    void Close();
    /// Writes the .gzi index of what was written (the format htslib and
    /// bgzip -r write) to `path`. Throws EInOutError.
    void WriteIndex(const std::string& path) const;

private:
    void Reserve(std::size_t writeSize);
    void Compress(std::size_t piece, DeflateScratch& scratch) noexcept;
    void CompressClaimed(DeflateScratch& scratch) noexcept;
    void Work(DeflateScratch& scratch);

    int m_fd = -1;
    std::uint32_t (*m_crc32)(std::uint32_t, const void*, std::size_t);
    std::vector<DeflateScratch> m_scratch; // one per thread, the calling one first
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::uint64_t m_round = 0;
    unsigned m_busy = 0;
    bool m_quit = false;
    // The write in hand, cut into m_pieces pieces of m_pieceSize bytes
    // (the last may be shorter).
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pieces = 0;
    std::size_t m_pieceSize = 0;
    std::atomic<std::size_t> m_next{0};
    std::unique_ptr<unsigned char[]> m_slots;
    std::size_t m_slotCount = 0;
    std::vector<std::size_t> m_blockSizes;
    // Per block after the first: its offset in the file and in the data.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_index;
    std::uint64_t m_compressedOffset = 0;
    std::uint64_t m_dataOffset = 0;
};

/// GenerateRecords with the file options: compressed as BGZF when
/// IsCompressedName(target), and with `options.index` the indexes written
/// after the file. Checks and throws as GenerateRecords does; an index
/// that cannot be written is an EInOutError too.
Outcome GenerateRecordFiles(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                            const RecordLayout& layout, std::uint32_t seed, const FileOptions& options,
                            const RecordProgress& progress = {});

} // namespace zufall::seqio
