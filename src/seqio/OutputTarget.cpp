#include "seqio/OutputTarget.h"

#include "core/Errors.h"
#include "core/OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zufall::seqio {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

} // namespace

OutputTarget::OutputTarget(const std::string& name, int standardOutput)
{
    if (name == "-") {
        m_fd = standardOutput;
        m_standard = true;
        return;
    }

    struct stat info {};
    std::string target = name;
    if (::stat(name.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            ThrowFileError(EISDIR, FileStep::Create);
        // Devices, pipes and the /dev/stdout family are written directly:
        // a name under /dev stands for a descriptor, not a file to replace.
        if (!S_ISREG(info.st_mode) || name.rfind("/dev/", 0) == 0) {
            m_file = platform::FileDescriptor(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
            if (!m_file)
                ThrowFileError(errno, FileStep::Create);
            m_fd = m_file.Get();
            return;
        }
        // Replace the file a link points to, not the link.
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        m_mode = static_cast<unsigned>(info.st_mode) & 07777u;
        m_keepOwner = true;
        m_uid = info.st_uid;
        m_gid = info.st_gid;
    } else {
        m_mode = 0666u & ~CurrentUmask();
    }

    std::string pattern = FolderOf(target) + "/." + BaseOf(target) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_file = platform::FileDescriptor(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!m_file)
        ThrowFileError(errno, FileStep::Create);
    m_fd = m_file.Get();
    m_temporary = buffer.data();
    m_target = target;
}

OutputTarget::~OutputTarget()
{
    // Closed before the name goes, as a run that fails would leave it.
    m_file = platform::FileDescriptor();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void OutputTarget::Commit()
{
    if (m_standard)
        return;
    if (m_temporary.empty()) {
        m_fd = -1;
        if (const int err = m_file.Close())
            ThrowFileError(err, FileStep::Write);
        return;
    }
    // The owner can only be kept by root (or when it is us already); a
    // failure leaves the file ours, which is what a new file would be.
    if (m_keepOwner)
        (void)!::fchown(m_fd, m_uid, m_gid);
    if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0)
        ThrowFileError(errno, FileStep::Write);
    m_fd = -1;
    if (const int err = m_file.Close())
        ThrowFileError(err, FileStep::Write);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        ThrowFileError(errno, FileStep::Write);
    m_temporary.clear();
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-")
        return false;
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace zufall::seqio
