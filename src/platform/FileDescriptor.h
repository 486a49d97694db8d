// A file descriptor with one owner, closed exactly once.
#pragma once

namespace zufall::platform {

/// Owns a descriptor (or none: -1) and closes it when destroyed, reporting
/// nothing. Moving hands the descriptor on; the source is left empty.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    /// Takes `fd` (-1 for none) to close.
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    /// The descriptor, still owned; -1 when empty.
    [[nodiscard]] int Get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    /// Closes the descriptor now and leaves this empty. Returns 0, or the
    /// errno close reported. An interrupted close (EINTR) counts as closed
    /// and is not retried: Linux has released the descriptor by then, and
    /// a second close could close one another thread just opened. Empty,
    /// it returns EBADF, as close(-1) does.
    [[nodiscard]] int Close() noexcept;

private:
    int m_fd = -1;
};

} // namespace zufall::platform
