#include "platform/UnnamedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall::platform {

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A hidden name in `folder` nobody else uses now: a link to it fails with
// EEXIST otherwise and the next is tried.
std::string HiddenName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(::getpid()), counter++);
    return Join(folder, "." + name + suffix);
}

} // namespace

UnnamedFile::~UnnamedFile()
{
    m_guard.reset();
    (void)m_fd.Close();
    if (!m_hidden.empty())
        ::unlink(m_hidden.c_str());
}

int UnnamedFile::Create(const std::string& folder, const std::string& name, unsigned mode) noexcept
{
    m_folder = folder;
    m_name = name;
    const std::string place = folder.empty() ? "." : folder;
    int fd = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
        m_fd = FileDescriptor(fd);
        return 0;
    }
    // Kernels and file systems without O_TMPFILE refuse it with one of
    // these; any other error the named file would meet as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    std::string pattern = Join(place, "." + name + ".XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    m_fd = FileDescriptor(fd);
    m_hidden = buffer.data();
    m_guard = std::make_unique<RemoveOnSignal>(m_hidden);
    // mkostemp makes 0600; a new file gets what open would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, static_cast<mode_t>(mode) & ~mask) != 0)
        return errno;
    return 0;
}

int UnnamedFile::Publish() noexcept
{
    const std::string target = Join(m_folder.empty() ? "." : m_folder, m_name);
    if (!m_hidden.empty()) {
        if (::rename(m_hidden.c_str(), target.c_str()) != 0)
            return errno;
        m_guard.reset();
        m_hidden.clear();
        return 0;
    }
    // linkat cannot replace a name: the file gets a hidden name first, which
    // rename then moves over the target in one step.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(m_folder.empty() ? "." : m_folder, m_name);
        int linked = ::linkat(AT_FDCWD, self, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, only a process that may search any folder links
        // a descriptor directly.
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_fd.Get(), "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH);
        if (linked != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (::rename(hidden.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(hidden.c_str());
            return err;
        }
        return 0;
    }
    return EEXIST;
}

} // namespace zufall::platform
