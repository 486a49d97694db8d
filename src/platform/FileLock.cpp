#include "platform/FileLock.h"

#include <cerrno>

#include <fcntl.h>

namespace zufall::platform {

WriteLock TryWriteLock(int fd) noexcept
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file grows
    int result;
    do
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return WriteLock::Taken;
    if (errno == EAGAIN || errno == EACCES)
        return WriteLock::Held;
    // ENOLCK, EINVAL, EOPNOTSUPP: no locks here.
    return WriteLock::Unsupported;
}

} // namespace zufall::platform
