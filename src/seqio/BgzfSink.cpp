#include "seqio/BgzfSink.h"

#include "core/Errors.h"
#include "core/OutputFile.h"
#include "seqio/Libraries.h"
#include "seqio/OutputTarget.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall::seqio {

namespace {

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

} // namespace

BgzfSink::BgzfSink(int fd, unsigned threads, BgzfCoding coding, GziOutput gzi) : m_fd(fd), m_gzi(std::move(gzi))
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
    m_copy = copy;
    if (!m_bgzf) {
        const int err = errno != 0 ? errno : EIO;
        ::close(copy);
        ThrowFileError(err, FileStep::Create);
    }
    if (m_drawn)
        return; // htslib only passes the blocks on and ends the file
    // The index must be asked for before any thread starts.
    if ((m_gzi.fd >= 0 && Hts().bgzf_index_build_init(m_bgzf) != 0) ||
        (threads > 1 && Hts().bgzf_mt(m_bgzf, static_cast<int>(threads), 256) != 0)) {
        Hts().bgzf_close(m_bgzf);
        m_bgzf = nullptr;
        throw EOutOfMemory();
    }
}

BgzfSink::~BgzfSink()
{
    Discard();
}

void BgzfSink::Discard() noexcept
{
    if (!m_bgzf)
        return;
    // htslib frees a stream only when its close gets everything out: one
    // whose writes failed keeps its blocks and threads for ever. Its
    // descriptor is ours (a duplicate), so the rest goes to /dev/null, the
    // error is forgotten, and the close then frees it all.
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup3(sink, m_copy, O_CLOEXEC);
        ::close(sink);
        m_bgzf->errcode = 0;
        if (m_bgzf->fp)
            m_bgzf->fp->has_errno = 0;
    }
    Hts().bgzf_close(m_bgzf);
    m_bgzf = nullptr;
}

void BgzfSink::Fail()
{
    // Writes may fail on htslib's own threads, whose errno does not come
    // back; the stream's file keeps the error it met.
    int err = errno;
    if (m_bgzf && m_bgzf->fp && m_bgzf->fp->has_errno != 0)
        err = m_bgzf->fp->has_errno;
    Discard();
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
    if (m_gzi.fd >= 0 && m_fileOffset > 0) {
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
    try {
        WriteAll(m_gzi.fd, index.data(), index.size());
    } catch (const EInOutError& e) {
        throw IndexFileError(m_gzi.name, e);
    }
}

void BgzfSink::Close()
{
    if (m_drawn)
        m_drawn->Finish([this](const BgzfBlock& block) { WriteBlock(block); });
    errno = 0;
    if (Hts().bgzf_flush(m_bgzf) != 0)
        Fail();
    if (!m_drawn && m_gzi.fd >= 0) {
        // htslib writes the index by name: the descriptor's own.
        const std::string self = "/proc/self/fd/" + std::to_string(m_gzi.fd);
        errno = 0;
        if (Hts().bgzf_index_dump(m_bgzf, self.c_str(), nullptr) != 0) {
            const int err = errno != 0 ? errno : EIO;
            Discard();
            throw IndexFileError(m_gzi.name, FileError(err, FileStep::Write));
        }
    }
    // Everything is pushed out while a failure can still be cleaned up:
    // a close that fails has freed the stream or not, and is left alone.
    // Only its last block (28 bytes) is still to be written then.
    errno = 0;
    if (Hts().hflush(m_bgzf->fp) != 0)
        Fail();
    BGZF* bgzf = m_bgzf;
    m_bgzf = nullptr;
    if (Hts().bgzf_close(bgzf) != 0)
        Fail();
    if (m_drawn && m_gzi.fd >= 0)
        WriteIndex();
}

} // namespace zufall::seqio
