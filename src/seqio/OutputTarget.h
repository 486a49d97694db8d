// Where every command's output goes: the one way ptngen replaces a target.
// What the target *is* decides, never its name. A regular file (wherever it
// lives, /dev/shm too) is replaced only when complete: the output goes into
// a file without a name in the target's folder, which takes the target's
// name in one step at the end, so that a run that fails, is interrupted or
// killed leaves the target as it was and no file of its own behind. The
// target is locked against other writers for the whole run, and the
// indexes beside it (.fai, .gzi) are put in place with it or removed.
#pragma once

#include "core/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/NameLock.h"
#include "platform/UnnamedFile.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zufall::seqio {

/// The indexes a FASTA file may have beside it, as NAME + suffix: the
/// .fai of `samtools faidx` and the .gzi of a BGZF file.
inline constexpr const char* IndexSuffixes[] = {".fai", ".gzi"};

/// A file error met on an index beside the target rather than on the
/// target itself: File() names the index.
class IndexFileError : public EInOutError {
public:
    IndexFileError(std::string file, const EInOutError& error);
    [[nodiscard]] const std::string& File() const noexcept { return m_file; }

private:
    std::string m_file;
};

/// An output opened for writing.
///
/// - "-" is standard output, written as it is.
/// - A FIFO, a terminal or another character device (/dev/null,
///   /dev/stdout onto a pipe) is written directly: there is nothing to
///   replace.
/// - A regular file, existing or not, is written into an unnamed file in
///   its folder (platform::UnnamedFile) that Commit() links over its name.
///   Until then the target keeps its old bytes, and a new target does not
///   appear; nothing of the run is left when it fails or is killed.
///
/// Symbolic links are followed, also dangling ones: the file the link
/// leads to is written, the link stays. A file with other hard links, and
/// a writable file in a folder we may not write, cannot be replaced
/// without losing the other names or cannot be replaced at all: its new
/// bytes are kept in an unnamed file (in the folder, or in $TMPDIR) and
/// copied into it in place at Commit(), so every name sees them and a run
/// that fails still leaves it as it was.
///
/// A regular target is locked from the start to the end of the run, by its
/// name (platform::NameLock, keyed by the folder's device and inode and
/// the file's name) and, when it exists, by its file (platform::
/// TryWriteLock, which the window takes too): a second writer, whichever
/// command it runs, is refused with "I/O error 11" (locked by another
/// writer) before it changes anything.
class OutputTarget {
public:
    /// Opens the output `name`; "-" uses `standardOutput`, which stays
    /// open. Throws EInOutError (see ThrowFileError, step Create) when the
    /// target or its new file cannot be opened: "File access denied" for a
    /// folder, a read-only file or a folder we may not write; "I/O error
    /// 11" when another writer holds it; "I/O error 40" for a loop of
    /// symbolic links. Nothing on disk is changed then.
    OutputTarget(const std::string& name, int standardOutput);
    /// Leaves the target as it was unless Commit() succeeded. Never throws.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    /// The descriptor to write the output to (from its start, in order).
    [[nodiscard]] int Descriptor() const noexcept { return m_fd; }
    /// Whether the output is standard output.
    [[nodiscard]] bool IsStandardOutput() const noexcept { return m_standard; }

    /// A descriptor for the index NAME + `suffix` (one of IndexSuffixes),
    /// beside the name given (a link's name: where readers look for it),
    /// written during the run and put in place by Commit() with the
    /// target. Call it before the output is written, so that an index that
    /// cannot be made is told first. Throws IndexFileError naming the index
    /// ("File access denied" for a folder of that name); not for "-".
    [[nodiscard]] int Index(const std::string& suffix);

    /// Ends the output. For a regular target, with the catchable signals
    /// held back: gives the new file the target's permissions (and owner
    /// where allowed), removes the indexes beside the target and beside
    /// the name given (they describe the bytes being replaced), links the new file over the
    /// target (or copies it in), then puts the indexes of this run in
    /// place; then releases the lock. Only SIGKILL or a crash in between
    /// can leave the new file without its index, never with an old one.
    /// Throws EInOutError when closing or replacing fails (the target is
    /// then as it was), IndexFileError when an index cannot be put in place.
    void Commit();

private:
    void Open(const std::string& name);

    int m_fd = -1;         ///< what is written to
    bool m_standard = false;
    bool m_direct = false; ///< a FIFO or device, written through m_lock
    bool m_copyIn = false; ///< m_data is copied into the target, not linked over it
    bool m_committed = false;
    std::string m_name;    ///< the name given, beside which the indexes go
    std::string m_target;  ///< the file written (links followed)
    platform::NameLock m_nameLock;   ///< the target's name, locked whether it exists or not
    platform::FileDescriptor m_lock; ///< the existing target (or the device): its file locked
    platform::UnnamedFile m_data;
    unsigned m_mode = 0;   ///< permissions to keep; 0: a new file's
    bool m_keepOwner = false;
    unsigned m_uid = 0, m_gid = 0;
    std::vector<std::pair<std::string, std::unique_ptr<platform::UnnamedFile>>> m_indexes;
};

/// Whether the two names reach the same existing file (same device and
/// inode), following links. "-" is standard input or output and never
/// names a file here; a name that does not exist matches nothing.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

} // namespace zufall::seqio
