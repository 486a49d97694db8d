#include "core/OutputFile.h"

#include "core/Errors.h"
#include "platform/FileLock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall {

static_assert(LockedTargetError == EAGAIN, "a held lock is reported with the host's code for it");

namespace {

platform::FileDescriptor OpenOrThrow(const std::string& name, int flags, FileStep step)
{
    int fd;
    do
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowFileError(errno, step);
    return platform::FileDescriptor(fd);
}

// A file system that keeps no locks is written unlocked, as before.
void LockOrThrow(int fd)
{
    if (platform::TryWriteLock(fd) == platform::WriteLock::Held)
        throw EInOutError(EInOutError::Kind::Other, LockedTargetError, LockedTargetReason);
}

} // namespace

EInOutError FileError(int err, FileStep step)
{
    using Kind = EInOutError::Kind;
    Kind kind = Kind::Other;
    switch (err) {
    case ENOENT:
        kind = step == FileStep::Create ? Kind::PathNotFound : Kind::FileNotFound;
        break;
    case ENOTDIR:
        kind = Kind::PathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        kind = Kind::AccessDenied;
        break;
    case EMFILE:
    case ENFILE:
        kind = Kind::TooManyOpen;
        break;
    default:
        break;
    }
    return EInOutError(kind, err);
}

void ThrowFileError(int err, FileStep step)
{
    throw FileError(err, step);
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(errno, FileStep::Write);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

OutputFile::OutputFile(const std::string& name)
{
    // A name with a NUL would silently name a different, shorter path.
    if (name.find('\0') != std::string::npos)
        throw EInOutError(EInOutError::Kind::Other, EINVAL);
    // No O_TRUNC: a file held by another writer must be found locked before
    // anything of it is lost.
    platform::FileDescriptor created = OpenOrThrow(name, O_WRONLY | O_CREAT, FileStep::Create);
    struct stat info {};
    if (::fstat(created.Get(), &info) != 0)
        ThrowFileError(errno, FileStep::Create);
    if (!S_ISREG(info.st_mode)) {
        m_device = S_ISCHR(info.st_mode);
        m_terminal = m_device && ::isatty(created.Get()) == 1;
        m_fd = std::move(created);
        return;
    }
    LockOrThrow(created.Get());
    // Only a file with something in it is cut: on ext4 a truncation to
    // nothing marks the file for replacement (auto_da_alloc), and its close
    // then forces the new bytes out to the disk (measured: about 0.28 s more
    // per gigabyte). The size is taken again under the lock, since another
    // writer may have written since the fstat above.
    if (::fstat(created.Get(), &info) != 0)
        ThrowFileError(errno, FileStep::Create);
    if (info.st_size != 0 && ::ftruncate(created.Get(), 0) != 0)
        ThrowFileError(errno, FileStep::Create);
    m_lockFd = std::move(created);
    // Write-only: a file its owner may write but not read (mode 0200)
    // is written as a shell's redirection would write it. Should the reopen
    // fail, the lock is released with the half-built object.
    m_fd = OpenOrThrow(name, O_WRONLY | O_APPEND, FileStep::Reopen);
}

OutputFile::~OutputFile() = default;

void OutputFile::Close()
{
    platform::FileDescriptor lock = std::move(m_lockFd);
    // The lock's descriptor has written nothing: its close, as `lock` goes,
    // loses nothing and releases the lock, also when this close fails.
    if (const int err = m_fd.Close())
        ThrowFileError(err, FileStep::Write);
}

BrokenPipeAsError::BrokenPipeAsError() noexcept
    : m_wasPending(platform::IsPending(SIGPIPE)), m_block({SIGPIPE})
{
}

BrokenPipeAsError::~BrokenPipeAsError()
{
    // Only a SIGPIPE this block held back is taken back; the mask returns as
    // m_block goes.
    if (!m_wasPending && !m_block.WasBlocked(SIGPIPE))
        platform::DiscardPending(SIGPIPE);
}

} // namespace zufall
