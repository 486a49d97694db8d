#include "seqio/OutputTarget.h"

#include "core/OutputFile.h"
#include "platform/FileLock.h"
#include "platform/OpenFiles.h"
#include "platform/SignalMask.h"
#include "seqio/StandardInput.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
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

// The file `path` leads to through symbolic links, which need not exist
// yet: a dangling link is written through, as a shell's `>` writes it.
std::string FollowLinks(std::string path)
{
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return path;
            ThrowFileError(errno, FileStep::Create);
        }
        if (!S_ISLNK(info.st_mode))
            return path;
        if (hops == 40) // the kernel's own limit (MAXSYMLINKS)
            ThrowFileError(ELOOP, FileStep::Create);
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (size < 0)
            ThrowFileError(errno, FileStep::Create);
        const std::string next(link.data(), static_cast<std::size_t>(size));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies all of `from` (from its start) over `to`, which is cut first.
int CopyInto(int from, int to)
{
    if (::ftruncate(to, 0) != 0)
        return errno;
    off_t in = 0, out = 0;
    for (;;) {
        const ssize_t moved = ::copy_file_range(from, &in, to, &out, 1u << 30, 0);
        if (moved == 0)
            return 0;
        if (moved > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
            return errno;
        break; // across file systems the kernel may refuse: copied by hand
    }
    std::vector<char> block(1u << 20);
    for (;;) {
        const ssize_t got = ::pread(from, block.data(), block.size(), in);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, block.data() + done, static_cast<std::size_t>(got - done), out);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
            out += put;
        }
        in += got;
    }
}

bool IsFolderRefusal(int err)
{
    return err == EACCES || err == EPERM;
}

} // namespace

IndexFileError::IndexFileError(std::string file, const EInOutError& error)
    : EInOutError(error), m_file(std::move(file))
{
}

OutputTarget::OutputTarget(const std::string& name, int standardOutput)
{
    if (name == "-") {
        m_fd = standardOutput;
        m_standard = true;
        return;
    }
    // A name with a NUL would silently name a different, shorter path.
    if (name.find('\0') != std::string::npos)
        ThrowFileError(EINVAL, FileStep::Create);
    Open(name);
}

void OutputTarget::Open(const std::string& name)
{
    m_name = name;
    m_target = name;
    struct stat info {};
    // The name may come and go under another process between the looks:
    // a few tries, then what the last one met.
    for (int attempt = 0;; ++attempt) {
        if (::stat(name.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                ThrowFileError(EISDIR, FileStep::Create);
            if (S_ISREG(info.st_mode)) {
                // A file this process already writes (/dev/stdout, /dev/fd/N
                // onto `> file` or `>> file`) is that output: written through
                // its descriptor, at its offset, as standard output is.
                const int inherited = platform::WritableDescriptorOf(info.st_dev, info.st_ino);
                if (inherited >= 0) {
                    m_lock = platform::FileDescriptor(::fcntl(inherited, F_DUPFD_CLOEXEC, 3));
                    if (!m_lock)
                        ThrowFileError(errno, FileStep::Create);
                    m_direct = true;
                    m_fd = m_lock.Get();
                    return;
                }
            }
            const int fd = OpenRetrying(name.c_str(), O_WRONLY);
            if (fd < 0) {
                if (errno == ENOENT && attempt < 3)
                    continue;
                ThrowFileError(errno, FileStep::Create);
            }
            m_lock = platform::FileDescriptor(fd);
            if (::fstat(fd, &info) != 0)
                ThrowFileError(errno, FileStep::Create);
            if (!S_ISREG(info.st_mode)) {
                // Pipes and devices: written as they are, through the
                // descriptor that opened them (a FIFO's reader must not see
                // its end before the output's).
                m_direct = true;
                m_fd = fd;
                return;
            }
            // Replaced is the file a link leads to, not the link.
            if (char* real = ::realpath(name.c_str(), nullptr)) {
                m_target = real;
                std::free(real);
            } else {
                m_target = name;
            }
            m_mode = static_cast<unsigned>(info.st_mode) & 07777u;
            m_keepOwner = true;
            m_uid = info.st_uid;
            m_gid = info.st_gid;
            m_copyIn = info.st_nlink > 1;
            break;
        }
        if (errno != ENOENT)
            ThrowFileError(errno, FileStep::Create);
        m_target = FollowLinks(name);
        break;
    }
    // The name is locked as well as the file: a target that does not exist
    // yet has no file to lock, and one that comes into being meanwhile
    // (another writer's, just linked in) must find the lock all the same.
    struct stat folder {};
    if (::stat(FolderOf(m_target).c_str(), &folder) != 0)
        ThrowFileError(errno, FileStep::Create);
    const std::string key = std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + BaseOf(m_target);
    const int named = m_nameLock.Take(key);
    if (named == EADDRINUSE)
        throw EInOutError(EInOutError::Kind::Other, LockedTargetError, LockedTargetReason);
    if (named == EMFILE || named == ENFILE)
        ThrowFileError(named, FileStep::Create);
    if (m_lock && platform::TryWriteLock(m_lock.Get()) == platform::WriteLock::Held)
        throw EInOutError(EInOutError::Kind::Other, LockedTargetError, LockedTargetReason);

    int err = m_data.Create(FolderOf(m_target), BaseOf(m_target), 0666);
    if (err != 0 && IsFolderRefusal(err) && m_lock) {
        // The file may be written, its folder not: the new bytes wait
        // elsewhere and are copied in at the end.
        m_copyIn = true;
        err = m_data.Create(RereadableStandardInput::TemporaryFolder(), BaseOf(m_target), 0600);
    }
    if (err != 0)
        ThrowFileError(err, FileStep::Create);
    m_fd = m_data.Descriptor();
}

OutputTarget::~OutputTarget() = default;

int OutputTarget::Index(const std::string& suffix)
{
    if (m_standard)
        throw std::logic_error("standard output has no index");
    // Beside the name given, where readers of that name look for it.
    const std::string path = m_name + suffix;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw IndexFileError(path, FileError(EISDIR, FileStep::Create));
    auto file = std::make_unique<platform::UnnamedFile>();
    if (const int err = file->Create(FolderOf(path), BaseOf(path), 0666))
        throw IndexFileError(path, FileError(err, FileStep::Create));
    const int fd = file->Descriptor();
    m_indexes.emplace_back(path, std::move(file));
    return fd;
}

void OutputTarget::Commit()
{
    if (m_standard || m_committed)
        return;
    // Held back until the names are right: an interrupt now would be the
    // one moment that leaves a new file beside an old index.
    const platform::SignalBlock hold({SIGINT, SIGTERM, SIGHUP, SIGQUIT});
    if (m_direct) {
        m_fd = -1;
        if (const int err = m_lock.Close())
            ThrowFileError(err, FileStep::Write);
    } else {
        if (!m_copyIn && m_mode != 0) {
            // The owner can only be kept by root (or when it is us already);
            // a failure leaves the file ours, which is what a new file would be.
            if (m_keepOwner)
                (void)!::fchown(m_fd, m_uid, m_gid);
            if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0)
                ThrowFileError(errno, FileStep::Write);
        }
        for (const std::string& base : {m_name, m_target}) {
            for (const char* suffix : IndexSuffixes) {
                const std::string index = base + suffix;
                struct stat info {};
                if (::lstat(index.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) &&
                    ::unlink(index.c_str()) != 0 && errno != ENOENT)
                    throw IndexFileError(m_name + suffix, FileError(errno, FileStep::Write));
            }
        }
        const int err = m_copyIn ? CopyInto(m_fd, m_lock.Get()) : m_data.Publish();
        if (err != 0)
            ThrowFileError(err, FileStep::Write);
        m_fd = -1;
        if (const int closed = m_data.Close())
            ThrowFileError(closed, FileStep::Write);
        if (m_copyIn) {
            if (const int closed = m_lock.Close())
                ThrowFileError(closed, FileStep::Write);
        }
    }
    m_committed = true;
    for (auto& [path, file] : m_indexes) {
        if (const int err = file->Publish())
            throw IndexFileError(path, FileError(err, FileStep::Write));
        if (const int err = file->Close())
            throw IndexFileError(path, FileError(err, FileStep::Write));
    }
    // The locks go last: a writer let in now finds the run's output whole.
    (void)m_lock.Close();
    m_nameLock.Release();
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
