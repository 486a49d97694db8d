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

[[noreturn]] void CannotKeep(const std::string& folder, int err, const std::string& input = "-")
{
    throw SequenceError(input, "cannot be kept for a second reading in " + folder + ": " + std::strerror(err));
}

[[noreturn]] void ReadFault(int err, const std::string& input = "-")
{
    throw SequenceError(input, std::string("read error: ") + std::strerror(err));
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

void WriteAll(int fd, const char* data, std::size_t size, const std::string& folder, const std::string& input)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            CannotKeep(folder, errno, input);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

// `from` read to its end into a new unlinked file in `folder`. The raw
// bytes: htslib finds gzip or BGZF in the copy as it would in the pipe.
// A failure closes the copy.
platform::FileDescriptor CopyToEnd(int from, const std::string& folder, const std::string& input)
{
    platform::FileDescriptor copy(UnlinkedFile(folder));
    if (!copy)
        CannotKeep(folder, errno, input);
    const std::unique_ptr<char[]> block(new char[CopyBlock]);
    for (;;) {
        const ssize_t got = ::read(from, block.get(), CopyBlock);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ReadFault(errno, input);
        }
        if (got == 0)
            return copy;
        WriteAll(copy.Get(), block.get(), static_cast<std::size_t>(got), folder, input);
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

    m_fd = CopyToEnd(STDIN_FILENO, folder, "-");
    m_copied = true;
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

namespace zufall::seqio {

RereadableInputs::RereadableInputs(const std::vector<std::string>& inputs, const std::string& folder)
{
    m_copies.resize(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string& input = inputs[k];
        m_openAs.push_back(input);
        if (input == "-") {
            m_standardInput.emplace(folder);
            continue;
        }
        struct stat info {};
        // What cannot be looked at is left to the reading, which tells why.
        if (::stat(input.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            continue;
        platform::FileDescriptor from(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
        if (!from)
            throw SequenceError(input, std::strerror(errno));
        m_copies[k] = CopyToEnd(from.Get(), folder, input);
        m_openAs[k] = "/proc/self/fd/" + std::to_string(m_copies[k].Get());
    }
}

void RereadableInputs::Rewind()
{
    if (m_standardInput)
        m_standardInput->Rewind();
}

std::optional<std::uint64_t> RereadableInputs::PlainBytes(std::size_t k) const
{
    if (m_openAs[k] == "-")
        return m_standardInput->PlainBytes();
    if (m_copies[k])
        return PlainFileBytes(m_copies[k].Get(), 0);
    return PlainFileBytes(m_openAs[k]);
}

} // namespace zufall::seqio
