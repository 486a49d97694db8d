// The file side of a generation: opening the target the way protein chain
// files are opened, writing all of a buffer, and the host error codes
// translated to EInOutError.
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/SignalMask.h"

#include <cstddef>
#include <string>

namespace zufall {

class EInOutError;

/// Which operation failed. It decides what a missing file means: while
/// creating, a missing entry can only be a folder on the path; once the file
/// was created, it is the file itself that has gone.
enum class FileStep { Create, Reopen, Write };

/// The EInOutError for host error `err` (errno) met in `step`:
/// ENOENT -> "Invalid filename" while creating, else "File not found";
/// ENOTDIR -> "Invalid filename"; EACCES, EPERM, EISDIR, EROFS, ETXTBSY ->
/// "File access denied"; EMFILE, ENFILE -> "Too many open files"; any other
/// -> "I/O error %d" with `err`.
EInOutError FileError(int err, FileStep step);

/// Throws FileError(err, step).
[[noreturn]] void ThrowFileError(int err, FileStep step);

/// The host code a target held by another writer is reported with:
/// "I/O error 11" (EAGAIN), with the reason LockedTargetReason.
inline constexpr int LockedTargetError = 11;
inline constexpr char LockedTargetReason[] = "locked by another writer";

/// Writes all `size` bytes to `fd`, retrying after interruptions and short
/// writes. Throws EInOutError; bytes written before the failure stay written.
void WriteAll(int fd, const char* data, std::size_t size);

/// A target open for writing.
///
/// The constructor opens `name` for writing, creating it when it is
/// missing. A regular file is then locked against other writers (an
/// open-file-description write lock over the whole file, taken before the
/// file is truncated, so a second writer leaves the first one's file
/// alone), truncated to 0 bytes and opened again by name, write-only for
/// appending; the first descriptor holds the lock until Close(). Any other
/// target (a FIFO, a terminal, /dev/null, /dev/stdout onto a pipe) is
/// written through the descriptor that opened it: closing and reopening
/// would show a reader of a FIFO its end in between.
///
/// Only programs that take such locks are kept out; one that opens the file
/// without asking can still write to it. The destructor releases everything
/// without reporting; Close() releases it and reports.
class OutputFile {
public:
    /// Throws EInOutError when the target cannot be opened, locked,
    /// truncated or reopened; a locked target is reported as "I/O error 11"
    /// and left as it was. A created file stays on disk, empty, when only
    /// the reopen fails.
    explicit OutputFile(const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const noexcept { return m_fd.Get(); }
    /// A terminal, /dev/null, /dev/full and the like.
    bool IsCharacterDevice() const noexcept { return m_device; }
    /// A terminal: a person may watch each symbol arrive.
    bool IsTerminal() const noexcept { return m_terminal; }
    /// Closes the file. Throws EInOutError when closing reports a failure.
    void Close();

private:
    // Declared first, closed last: the lock outlives the writes.
    platform::FileDescriptor m_lockFd; // the creating descriptor of a regular file
    platform::FileDescriptor m_fd;
    bool m_device = false;
    bool m_terminal = false;
};

/// While alive, a write on this thread to a pipe that has lost its reader
/// fails with EPIPE instead of ending the process by SIGPIPE: the window
/// must outlive a reader of its FIFO that leaves early. A SIGPIPE raised
/// meanwhile is taken back before the thread's signal mask is restored.
class BrokenPipeAsError {
public:
    BrokenPipeAsError() noexcept;
    ~BrokenPipeAsError();
    BrokenPipeAsError(const BrokenPipeAsError&) = delete;
    BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

private:
    // Asked before the block is taken: a SIGPIPE already waiting is not ours
    // to take back.
    bool m_wasPending = false;
    platform::SignalBlock m_block;
};

} // namespace zufall
