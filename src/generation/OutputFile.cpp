/*
 * Wraps the POSIX calls for creating, writing and closing a file, and turns their errno values
 * into EInOutError. An OutputFile owns its descriptor from the reopen until Close() or the
 * destructor, whichever comes first.
 */
#include "OutputFile.h"

#include "Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall {

namespace {

int OpenOrThrow(const std::string& name, int flags, FileStep step)
{
    int fd;
    // An open interrupted by a signal has opened nothing, so it is simply repeated.
    do
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowFileError(errno, step);
    return fd;
}

void CloseOrThrow(int fd)
{
    // Don't retry close on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowFileError(errno, FileStep::Write);
}

} // namespace

void ThrowFileError(int err, FileStep step)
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
    throw EInOutError(kind, err);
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
        // After a short write, go on with the rest: 60 of 100 bytes written leaves 40.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

OutputFile::OutputFile(const std::string& name)
{
    // A name with a NUL would silently name a different, shorter path.
    if (name.find('\0') != std::string::npos)
        throw EInOutError(EInOutError::Kind::Other, EINVAL);
    // Creates or empties the file; this descriptor is closed at once.
    CloseOrThrow(OpenOrThrow(name, O_WRONLY | O_CREAT | O_TRUNC, FileStep::Create));
    m_fd = OpenOrThrow(name, O_RDWR, FileStep::Reopen);
    struct stat info {};
    // When fstat fails, the target counts as no device.
    m_device = ::fstat(m_fd, &info) == 0 && S_ISCHR(info.st_mode);
    // A pipe has no position to set; ESPIPE is therefore accepted.
    if (::lseek(m_fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
        // Kept because close may change errno. The descriptor is closed by hand, since the
        // destructor does not run when the constructor throws.
        const int err = errno;
        ::close(m_fd);
        m_fd = -1;
        ThrowFileError(err, FileStep::Write);
    }
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void OutputFile::Close()
{
    // Given up before closing, so that the destructor does not close the same number again, even
    // when CloseOrThrow throws.
    const int fd = m_fd;
    m_fd = -1;
    CloseOrThrow(fd);
}

} // namespace zufall
