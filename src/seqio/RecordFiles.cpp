#include "seqio/RecordFiles.h"

#include "core/Errors.h"
#include "core/OutputFile.h"
#include "seqio/OutputTarget.h"

#include "seqio/Libraries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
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

std::uint64_t NumberedHeaderBytes(std::uint64_t count, std::uint64_t fixedBytes)
{
    std::uint64_t digits = 0;
    for (std::uint64_t low = 1, width = 1; low <= count; low *= 10, ++width)
        digits += (std::min(count, low * 10 - 1) - low + 1) * width;
    return count * fixedBytes + digits;
}

BgzfCoding CodingForDraws(std::uint64_t headerBytes, std::uint64_t residues, std::uint32_t width, double bits)
{
    const std::uint64_t lineEnds = width == 0 ? 0 : residues / width;
    const std::uint64_t text = headerBytes + residues + lineEnds;
    return bits >= 3.3 && headerBytes * 5 <= text ? BgzfCoding::DrawnText : BgzfCoding::AllMatches;
}

double DrawBits(std::span<const std::uint32_t> weights)
{
    double total = 0;
    for (const std::uint32_t weight : weights)
        total += weight;
    double bits = 0;
    for (const std::uint32_t weight : weights)
        if (weight != 0) {
            const double p = weight / total;
            bits -= p * std::log2(p);
        }
    return bits;
}

double UniformBits(std::string_view table)
{
    std::array<std::uint32_t, 256> count{};
    for (const char c : table)
        ++count[static_cast<unsigned char>(c)];
    return DrawBits(count);
}

BgzfSink::BgzfSink(int fd, unsigned threads, std::string gzi, BgzfCoding coding) : m_fd(fd), m_gzi(std::move(gzi))
{
    Hts(); // loaded before a descriptor is taken
    if (coding == BgzfCoding::DrawnText)
        m_drawn.emplace(std::max(threads, 1u));
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        ThrowFileError(errno, FileStep::Create);
    // htslib's default level is bgzip's: "w" without a digit.
    const char mode[] = {'w', coding == BgzfCoding::AllMatches ? '\0' : static_cast<char>('0' + CompressionLevel), '\0'};
    m_bgzf = Hts().bgzf_dopen(copy, mode);
    if (!m_bgzf) {
        const int err = errno != 0 ? errno : EIO;
        ::close(copy);
        ThrowFileError(err, FileStep::Create);
    }
    if (m_drawn)
        return; // htslib only passes the blocks on and ends the file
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
    if (m_drawn) {
        m_drawn->Add(data, size, [this](const BgzfBlock& block) { WriteBlock(block); });
        return;
    }
    errno = 0;
    if (Hts().bgzf_write(m_bgzf, data, size) != static_cast<ssize_t>(size))
        Fail();
}

void BgzfSink::WriteBlock(const BgzfBlock& block)
{
    if (!m_gzi.empty() && m_fileOffset > 0) {
        m_offsets.push_back(m_fileOffset);
        m_offsets.push_back(m_textOffset);
    }
    errno = 0;
    if (Hts().bgzf_raw_write(m_bgzf, block.data, block.size) != static_cast<ssize_t>(block.size))
        Fail();
    m_fileOffset += block.size;
    m_textOffset += block.input;
}

// The .gzi index as htslib writes it: the number of blocks after the
// first, then for each where it starts in the file and in the text, all
// as 64-bit little-endian numbers.
void BgzfSink::WriteIndex()
{
    std::string index;
    index.reserve(8 * (1 + m_offsets.size()));
    auto put = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            index.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(m_offsets.size() / 2);
    for (const std::uint64_t offset : m_offsets)
        put(offset);
    OutputTarget target(m_gzi, -1);
    WriteAll(target.Descriptor(), index.data(), index.size());
    target.Commit();
}

void BgzfSink::Close()
{
    if (m_drawn)
        m_drawn->Finish([this](const BgzfBlock& block) { WriteBlock(block); });
    errno = 0;
    if (Hts().bgzf_flush(m_bgzf) != 0)
        Fail();
    if (!m_drawn && !m_gzi.empty() && Hts().bgzf_index_dump(m_bgzf, m_gzi.c_str(), nullptr) != 0)
        Fail();
    // A failing close may have freed the stream or not: it is left alone.
    BGZF* bgzf = m_bgzf;
    m_bgzf = nullptr;
    if (Hts().bgzf_close(bgzf) != 0)
        Fail();
    if (m_drawn && !m_gzi.empty())
        WriteIndex();
}

TargetSink::TargetSink(const std::string& name, int fd, unsigned threads) : m_plain(fd)
{
    if (IsCompressedName(name))
        m_packed.emplace(fd, threads, std::string());
}

void TargetSink::Close()
{
    if (m_packed)
        m_packed->Close();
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

// The bytes of all header lines of a run's FASTA records (none for raw):
// each is the first one's less its number's one digit, and its own number.
std::uint64_t HeaderBytes(const RecordLayout& layout, std::uint32_t seed)
{
    if (layout.format != RecordFormat::Fasta)
        return 0;
    return NumberedHeaderBytes(layout.count, FastaHeader(1, seed).size() - 1);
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
    Hts(); // loaded before the target is touched
    OutputFile file(target);
    const BrokenPipeAsError quietPipe;
    const std::uint64_t residues = static_cast<std::uint64_t>(std::max(run.length, 0)) * layout.count;
    BgzfSink sink(file.Descriptor(), std::max(options.threads, 1u), gzi ? target + ".gzi" : std::string(),
                  CodingForDraws(HeaderBytes(layout, seed), residues, layout.format == RecordFormat::Fasta ? layout.width : 0,
                                 UniformBits(run.table)));
    StreamRecords(sink, *buffers, run.length, run.table, layout, seed, progress);
    sink.Close();
    file.Close();
    if (fai)
        WriteFastaIndex(target + ".fai", run.length, layout, seed);
    return Outcome::Completed;
}

} // namespace zufall::seqio
