#include "RecordFiles.h"

#include "Errors.h"
#include "OutputFile.h"
#include "OutputTarget.h"
#include "ResidueDeflate.h"

#include "Libraries.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

#include <fcntl.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zufall::seqio {

namespace {

bool EndsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `fd` is a pipe whose reader has gone: the write end then polls
// as an error, which tells a reader that left from a real failure.
bool ReaderGone(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
        return false;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

void AppendNumber(std::string& text, std::uint64_t value)
{
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

} // namespace

bool IsCompressedName(const std::string& name)
{
    return EndsWith(name, ".gz") || EndsWith(name, ".bgz");
}

BgzfSink::BgzfSink(int fd, unsigned threads, std::string gzi) : m_fd(fd), m_gzi(std::move(gzi))
{
    Hts(); // loaded before a descriptor is taken
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        ThrowFileError(errno, FileStep::Create);
    const char mode[] = {'w', static_cast<char>('0' + CompressionLevel), '\0'};
    m_bgzf = Hts().bgzf_dopen(copy, mode);
    if (!m_bgzf) {
        const int err = errno != 0 ? errno : EIO;
        ::close(copy);
        ThrowFileError(err, FileStep::Create);
    }
    // The index must be asked for before any thread starts.
    if ((!m_gzi.empty() && Hts().bgzf_index_build_init(m_bgzf) != 0) ||
        (threads > 1 && Hts().bgzf_mt(m_bgzf, static_cast<int>(threads), 256) != 0)) {
        Hts().bgzf_close(m_bgzf);
        m_bgzf = nullptr;
        throw EOutOfMemory();
    }
}

BgzfSink::~BgzfSink()
{
    if (m_bgzf)
        Hts().bgzf_close(m_bgzf);
}

void BgzfSink::Fail()
{
    // Writes may fail on htslib's own threads, whose errno does not come
    // back; the stream's file keeps the error it met.
    int err = errno;
    if (m_bgzf && m_bgzf->fp && m_bgzf->fp->has_errno != 0)
        err = m_bgzf->fp->has_errno;
    if (m_bgzf) {
        // htslib frees a stream whose writes failed only in part (its close
        // stops at the failing flush); the run ends with the error anyway.
        Hts().bgzf_close(m_bgzf);
        m_bgzf = nullptr;
    }
    if (ReaderGone(m_fd))
        ThrowFileError(EPIPE, FileStep::Write);
    ThrowFileError(err != 0 && err != EPIPE ? err : EIO, FileStep::Write);
}

void BgzfSink::Write(const char* data, std::size_t size)
{
    errno = 0;
    if (Hts().bgzf_write(m_bgzf, data, size) != static_cast<ssize_t>(size))
        Fail();
}

void BgzfSink::Close()
{
    errno = 0;
    if (Hts().bgzf_flush(m_bgzf) != 0)
        Fail();
    if (!m_gzi.empty() && Hts().bgzf_index_dump(m_bgzf, m_gzi.c_str(), nullptr) != 0)
        Fail();
    // A failing close may have freed the stream or not: it is left alone.
    BGZF* bgzf = m_bgzf;
    m_bgzf = nullptr;
    if (Hts().bgzf_close(bgzf) != 0)
        Fail();
}

namespace {

// BGZF (the SAM/BAM format description, section 4.1): gzip members of at
// most 64 KiB, each with an extra field "BC" that holds its size less one.
constexpr std::size_t BgzfHeaderSize = 18;
constexpr std::size_t BgzfFooterSize = 8; // CRC-32 and the data's size
constexpr std::size_t BgzfMaxData = 65280; // what bgzip puts in a block
constexpr std::size_t BgzfSlot = BgzfHeaderSize + DeflateResiduesBound(BgzfMaxData) + BgzfFooterSize + 64;
// The empty block that ends every BGZF file.
constexpr unsigned char BgzfEnd[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                                       0x02, 0,    0x1b, 0,    0x03, 0, 0, 0, 0, 0, 0, 0,    0,    0};

void PutLittle(unsigned char* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// All of `count` pieces, retrying after interruptions and short writes.
void WriteVector(int fd, iovec* pieces, std::size_t count)
{
    while (count > 0) {
        const int batch = static_cast<int>(std::min<std::size_t>(count, IOV_MAX));
        ssize_t written = ::writev(fd, pieces, batch);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, FileStep::Write);
        }
        while (count > 0 && static_cast<std::size_t>(written) >= pieces->iov_len) {
            written -= static_cast<ssize_t>(pieces->iov_len);
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + written;
            pieces->iov_len -= static_cast<std::size_t>(written);
        }
    }
}

} // namespace

ResidueBgzfSink::ResidueBgzfSink(unsigned threads, std::size_t writeSize) : m_crc32(Deflate().libdeflate_crc32)
{
    try {
        m_scratch.resize(std::max(threads, 1u));
        m_workers.reserve(m_scratch.size() - 1);
        Reserve(writeSize);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    // A thread that cannot be had leaves the work to the others.
    for (std::size_t i = 1; i < m_scratch.size(); ++i) {
        try {
            m_workers.emplace_back([this, i] { Work(m_scratch[i]); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

void ResidueBgzfSink::Reserve(std::size_t writeSize)
{
    const std::size_t pieces = (writeSize + BgzfMaxData - 1) / BgzfMaxData;
    if (pieces <= m_slotCount)
        return;
    // Left uninitialised: only the bytes written are ever touched.
    m_slots = std::make_unique_for_overwrite<unsigned char[]>(pieces * BgzfSlot);
    m_slotCount = pieces;
    m_blockSizes.resize(pieces);
}

ResidueBgzfSink::~ResidueBgzfSink()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ResidueBgzfSink::Work(DeflateScratch& scratch)
{
    std::uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
        if (m_quit)
            return;
        seen = m_round;
        ++m_busy;
        lock.unlock();
        CompressClaimed(scratch);
        lock.lock();
        if (--m_busy == 0)
            m_idle.notify_one();
    }
}

void ResidueBgzfSink::CompressClaimed(DeflateScratch& scratch) noexcept
{
    for (;;) {
        const std::size_t piece = m_next.fetch_add(1, std::memory_order_relaxed);
        if (piece >= m_pieces)
            return;
        Compress(piece, scratch);
    }
}

void ResidueBgzfSink::Compress(std::size_t piece, DeflateScratch& scratch) noexcept
{
    const std::size_t start = piece * m_pieceSize;
    const std::size_t size = std::min(m_pieceSize, m_size - start);
    const unsigned char* data = m_data + start;
    unsigned char* block = m_slots.get() + piece * BgzfSlot;
    const std::size_t packed = DeflateResidues(data, size, block + BgzfHeaderSize, scratch);
    const std::size_t total = BgzfHeaderSize + packed + BgzfFooterSize;
    std::memcpy(block, BgzfEnd, BgzfHeaderSize); // the same header but for the size
    PutLittle(block + 16, total - 1, 2);
    PutLittle(block + BgzfHeaderSize + packed, m_crc32(0, data, size), 4);
    PutLittle(block + BgzfHeaderSize + packed + 4, size, 4);
    m_blockSizes[piece] = total;
}

void ResidueBgzfSink::Write(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t pieces = (size + BgzfMaxData - 1) / BgzfMaxData;
    Reserve(size);
    {
        // A worker that woke late for the last write may still be looking
        // for pieces: it is done before the next write's are set out.
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_busy == 0; });
        m_data = reinterpret_cast<const unsigned char*>(data);
        m_size = size;
        m_pieces = pieces;
        m_pieceSize = (size + pieces - 1) / pieces;
        m_next.store(0, std::memory_order_relaxed);
        ++m_round;
    }
    if (!m_workers.empty())
        m_wake.notify_all();
    CompressClaimed(m_scratch[0]);
    {
        // Every piece is claimed; wait until those the workers took are done.
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_busy == 0; });
    }

    iovec vector[64];
    std::size_t queued = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (m_compressedOffset > 0)
            m_index.emplace_back(m_compressedOffset, m_dataOffset);
        vector[queued++] = {m_slots.get() + piece * BgzfSlot, m_blockSizes[piece]};
        m_compressedOffset += m_blockSizes[piece];
        m_dataOffset += std::min(m_pieceSize, size - piece * m_pieceSize);
        if (queued == std::size(vector) || piece + 1 == pieces) {
            WriteVector(m_fd, vector, queued);
            queued = 0;
        }
    }
}

void ResidueBgzfSink::Close()
{
    WriteAll(m_fd, reinterpret_cast<const char*>(BgzfEnd), sizeof BgzfEnd);
}

void ResidueBgzfSink::WriteIndex(const std::string& path) const
{
    std::string bytes(8 + 16 * m_index.size(), '\0');
    auto* at = reinterpret_cast<unsigned char*>(bytes.data());
    PutLittle(at, m_index.size(), 8);
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        PutLittle(at + 8 + 16 * i, m_index[i].first, 8);
        PutLittle(at + 16 + 16 * i, m_index[i].second, 8);
    }
    OutputTarget target(path, -1);
    WriteAll(target.Descriptor(), bytes.data(), bytes.size());
    target.Commit();
}

namespace {

// The .fai index of the FASTA text StreamRecords writes: per record its
// name, length, the offset of its first residue, the residues per line and
// the bytes per line. The lines go to `flush` a megabyte or so at a
// time: a run of a hundred million records has an index of gigabytes.
template <class Flush>
void BuildFastaIndex(std::int32_t length, const RecordLayout& layout, std::uint32_t seed, Flush flush)
{
    const auto residues = static_cast<std::uint64_t>(std::max(length, 0));
    const std::uint64_t lineBases = layout.width == 0 ? residues : std::min<std::uint64_t>(layout.width, residues);
    const std::uint64_t lines = residues == 0 ? 0 : layout.width == 0 ? 1 : (residues + layout.width - 1) / layout.width;
    std::string seedText = " seed=";
    AppendNumber(seedText, seed);
    std::string index;
    std::uint64_t offset = 0;
    for (std::uint64_t number = 1; number <= layout.count; ++number) {
        const std::size_t start = index.size();
        index += FastaRecordName;
        index += '_';
        AppendNumber(index, number);
        const std::size_t nameSize = index.size() - start;
        offset += 1 + nameSize + seedText.size() + 1; // ">", name, " seed=N", "\n"
        index += '\t';
        AppendNumber(index, residues);
        index += '\t';
        AppendNumber(index, offset);
        index += '\t';
        AppendNumber(index, lineBases);
        index += '\t';
        AppendNumber(index, lineBases + 1);
        index += '\n';
        offset += residues + lines;
        if (index.size() >= (1u << 20)) {
            flush(index);
            index.clear();
        }
    }
    flush(index);
}

void WriteFastaIndex(const std::string& path, std::int32_t length, const RecordLayout& layout, std::uint32_t seed)
{
    OutputTarget target(path, -1);
    BuildFastaIndex(length, layout, seed,
                    [&](const std::string& text) { WriteAll(target.Descriptor(), text.data(), text.size()); });
    target.Commit();
}

} // namespace


Outcome GenerateRecordFiles(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                            const RecordLayout& layout, std::uint32_t seed, const FileOptions& options,
                            const RecordProgress& progress)
{
    if (IsMissingTarget(target))
        return Outcome::NoTarget;
    const bool compressed = IsCompressedName(target);
    const bool fai = options.index && layout.format == RecordFormat::Fasta;
    const bool gzi = options.index && compressed;
    if (!compressed) {
        const Outcome outcome = GenerateRecords(target, lengthText, symbols, layout, seed, progress);
        if (fai)
            WriteFastaIndex(target + ".fai", CheckRecords(lengthText, symbols, layout).length, layout, seed);
        return outcome;
    }

    const CheckedRun run = CheckRecords(lengthText, symbols, layout);
    const auto buffers = RecordBuffers(run.length, layout);
    ResidueBgzfSink sink(std::max(options.threads, 1u), buffers->BlockSize()); // before the target is touched
    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    sink.Target(file.Descriptor());
    StreamRecords(sink, *buffers, run.length, run.table, layout, seed, progress);
    sink.Close();
    file.Close();
    if (gzi)
        sink.WriteIndex(target + ".gzi");
    if (fai)
        WriteFastaIndex(target + ".fai", run.length, layout, seed);
    return Outcome::Completed;
}

} // namespace zufall::seqio
