#include "platform/OpenFiles.h"

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zufall::platform {

int WritableDescriptorOf(dev_t device, ino_t inode) noexcept
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    const int own = ::dirfd(folder);
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat info {};
        if (::fstat(static_cast<int>(fd), &info) != 0 || info.st_dev != device || info.st_ino != inode)
            continue;
        // What the process opened itself is close-on-exec; a descriptor it
        // was given by its parent (a shell's redirection) is not.
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
        const int descriptorFlags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || descriptorFlags < 0 || (descriptorFlags & FD_CLOEXEC) != 0)
            continue;
        if (found < 0 || fd < found)
            found = static_cast<int>(fd);
    }
    ::closedir(folder);
    return found;
}

} // namespace zufall::platform
