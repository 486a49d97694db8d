// The file side of a generation: opening the target the way protein chain
// files are opened, writing all of a buffer, and the host error codes
// translated to EInOutError.
#pragma once

#include <cstddef>
#include <string>

namespace zufall {

/// Which operation failed. It decides what a missing file means: while
/// creating, a missing entry can only be a folder on the path; once the file
/// was created, it is the file itself that has gone.
enum class FileStep { Create, Reopen, Write };

/// Throws the EInOutError for host error `err` (errno) met in `step`:
/// ENOENT -> "Invalid filename" while creating, else "File not found";
/// ENOTDIR -> "Invalid filename"; EACCES, EPERM, EISDIR, EROFS, ETXTBSY ->
/// "File access denied"; EMFILE, ENFILE -> "Too many open files"; any other
/// -> "I/O error %d" with `err`.
[[noreturn]] void ThrowFileError(int err, FileStep step);

/// Writes all `size` bytes to `fd`, retrying after interruptions and short
/// writes. Throws EInOutError; bytes written before the failure stay written.
void WriteAll(int fd, const char* data, std::size_t size);

/// A target file open for writing. The constructor creates the file (or
/// truncates an existing one), closes it, and opens it again for reading and
/// writing with the position at its end. The destructor releases the file
/// without reporting; Close() releases it and reports.
class OutputFile {
public:
    /// Throws EInOutError when the file cannot be created or reopened; the
    /// created file stays on disk, empty, when only the reopen fails.
    explicit OutputFile(const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const noexcept { return m_fd; }
    /// A terminal, /dev/null, /dev/full and the like: such targets get each
    /// symbol written at once.
    bool IsCharacterDevice() const noexcept { return m_device; }
    /// Closes the file. Throws EInOutError when closing reports a failure.
    void Close();

private:
    int m_fd = -1;
    bool m_device = false;
};

} // namespace zufall
