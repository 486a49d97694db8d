// Where a command's output goes. A regular file is never written in place:
// the output goes to a temporary file beside it, which replaces the target
// by a rename once everything is written, so a run that fails leaves the
// target exactly as it was.
#pragma once

#include "platform/FileDescriptor.h"

#include <string>

namespace zufall::seqio {

/// An output opened for writing: standard output ("-"), an existing
/// non-regular file (a terminal, /dev/null, a FIFO) written directly, or a
/// regular file, existing or not, written through a temporary file in the
/// same folder.
class OutputTarget {
public:
    /// Opens the output `name`; "-" uses `standardOutput`, which stays open.
    /// A symbolic link is followed: the file it names is replaced, the link
    /// stays. Throws EInOutError (see ThrowFileError, step Create) when the
    /// temporary file or the non-regular file cannot be opened, and
    /// "File access denied" for a folder; nothing on disk is changed then.
    OutputTarget(const std::string& name, int standardOutput);
    /// Removes the temporary file unless Commit() succeeded. Never throws.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    /// The descriptor to write to.
    int Descriptor() const noexcept { return m_fd; }
    /// Whether the output is standard output.
    bool IsStandardOutput() const noexcept { return m_standard; }

    /// Ends the output: for a regular target, gives the temporary file the
    /// target's permissions (those of the file it replaces, else 0666 less
    /// the umask) and owner where allowed, closes it and renames it over
    /// the target. Throws EInOutError when closing or renaming fails; the
    /// target is then left as it was.
    void Commit();

private:
    int m_fd = -1;              ///< the descriptor written to: standard output's or m_file's
    bool m_standard = false;
    platform::FileDescriptor m_file; ///< ours to close; empty for standard output
    std::string m_target;       ///< the file to replace (links resolved); empty: written directly
    std::string m_temporary;    ///< the temporary file while it exists
    unsigned m_mode = 0;        ///< permissions the target gets
    bool m_keepOwner = false;
    unsigned m_uid = 0, m_gid = 0;
};

/// Whether the two names reach the same existing file (same device and
/// inode), following links. "-" is standard input or output and never
/// names a file here; a name that does not exist matches nothing.
bool SameFile(const std::string& a, const std::string& b);

} // namespace zufall::seqio
