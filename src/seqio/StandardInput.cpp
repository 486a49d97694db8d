#include "seqio/StandardInput.h"

#include "seqio/FastaReader.h"
#include "seqio/SequenceError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall::seqio {

namespace {

// Bytes copied at a time: a few calls per megabyte of a pipe's 64 KiB
// refills, and little memory beside the batches the pipeline holds.
constexpr std::size_t CopyBlock = 1u << 20;

[[noreturn]] void CannotKeep(const std::string& folder, int err)
{
    throw SequenceError("-", "cannot be kept for a second reading in " + folder + ": " + std::strerror(err));
}

[[noreturn]] void ReadFault(int err)
{
    throw SequenceError("-", std::string("read error: ") + std::strerror(err));
}

// An unlinked file for reading and writing in `folder`: O_TMPFILE where the
// file system has it (no name ever appears), else a named file removed at
// once.
int UnlinkedFile(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Kernels and file systems without O_TMPFILE refuse it with one of
    // these; any other error the named file would meet too.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    const std::string pattern = folder + "/.ptngen-stdin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.data());
    return fd;
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& folder)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            CannotKeep(folder, errno);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

} // namespace

std::string RereadableStandardInput::TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

RereadableStandardInput::RereadableStandardInput(const std::string& folder)
{
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0)
        throw SequenceError("-", std::strerror(errno));
    if (S_ISREG(info.st_mode)) {
        m_start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        // A duplicate outlives the reader, which closes descriptor 0.
        if (m_start >= 0)
            m_fd = platform::FileDescriptor(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        if (m_start < 0 || !m_fd)
            ReadFault(errno);
        return;
    }

    m_fd = platform::FileDescriptor(UnlinkedFile(folder));
    if (!m_fd)
        CannotKeep(folder, errno);
    m_copied = true;
    // The raw bytes: htslib finds gzip or BGZF in the copy as it would in
    // the pipe. A failure closes the copy with the half-built object.
    const std::unique_ptr<char[]> block(new char[CopyBlock]);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block.get(), CopyBlock);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ReadFault(errno);
        }
        if (got == 0)
            break;
        WriteAll(m_fd.Get(), block.get(), static_cast<std::size_t>(got), folder);
    }
}

RereadableStandardInput::~RereadableStandardInput() = default;

void RereadableStandardInput::Rewind()
{
    // dup2 shares the offset with m_fd, so one seek serves both.
    if (::dup2(m_fd.Get(), STDIN_FILENO) < 0 || ::lseek(STDIN_FILENO, m_start, SEEK_SET) < 0)
        ReadFault(errno);
}

std::optional<std::uint64_t> RereadableStandardInput::PlainBytes() const
{
    return PlainFileBytes(m_fd.Get(), static_cast<std::uint64_t>(m_start));
}

} // namespace zufall::seqio
