#include "platform/Pipe.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

namespace zufall::platform {

bool IsPipe(int fd) noexcept
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

void RaisePipeBuffer(int fd, std::size_t bytes) noexcept
{
    const int current = ::fcntl(fd, F_GETPIPE_SZ);
    if (current >= 0 && static_cast<std::size_t>(current) < bytes)
        (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes)); // refused: keep what there is
}

PipeLending LendToPipe(int fd, const char* data, std::size_t size) noexcept
{
    PipeLending lending;
    while (lending.bytes < size) {
        iovec piece{const_cast<char*>(data + lending.bytes), size - lending.bytes};
        const ssize_t moved = ::vmsplice(fd, &piece, 1, 0);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            lending.error = errno;
            lending.refused = errno == EINVAL || errno == ENOSYS || errno == EPERM || errno == EBADF;
            break;
        }
        lending.bytes += static_cast<std::size_t>(moved);
    }
    return lending;
}

} // namespace zufall::platform
