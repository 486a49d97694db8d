// A file that gets its name only once it is complete: made without a name
// (O_TMPFILE) in the folder it is to appear in, and linked over its name at
// the end, so that nothing of an unfinished file is ever visible there,
// whatever ends the process.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/RemoveOnSignal.h"

#include <memory>
#include <string>

namespace zufall::platform {

/// A new regular file, open for reading and writing, that appears as
/// `folder`/`name` only by Publish(), replacing what had that name in one
/// step (rename). Where the file system refuses O_TMPFILE (some network and
/// FUSE file systems), it is a hidden file ".NAME.XXXXXX" in `folder`,
/// removed by the destructor and by RemoveOnSignal; only SIGKILL or a
/// crash can leave that one behind.
class UnnamedFile {
public:
    UnnamedFile() = default;
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    /// Makes the file in `folder` for the later name `name` (no slash),
    /// with permissions `mode` less the umask. Returns 0, or the errno
    /// that refused it (EACCES for a folder we may not write).
    [[nodiscard]] int Create(const std::string& folder, const std::string& name, unsigned mode) noexcept;

    [[nodiscard]] int Descriptor() const noexcept { return m_fd.Get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(m_fd); }
    /// Whether it fell back to a hidden named file.
    [[nodiscard]] bool Named() const noexcept { return !m_hidden.empty(); }

    /// Gives the file its name, replacing a file of that name (a symbolic
    /// link there is replaced itself: resolve it first). The descriptor
    /// stays open. Returns 0, or the errno that refused it; the name is
    /// then as it was. Call it with the catchable signals blocked when a
    /// moment's hidden name must not be left behind.
    [[nodiscard]] int Publish() noexcept;

    /// Closes the descriptor. Returns 0 or the errno close reported.
    [[nodiscard]] int Close() noexcept { return m_fd.Close(); }

private:
    FileDescriptor m_fd;
    std::string m_folder, m_name;
    std::string m_hidden; ///< the fallback's name, while it exists
    std::unique_ptr<RemoveOnSignal> m_guard;
};

} // namespace zufall::platform
