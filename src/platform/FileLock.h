// The write lock a target file is held with while it is written.
#pragma once

namespace zufall::platform {

/// What TryWriteLock found.
enum class WriteLock {
    Taken,       ///< this descriptor holds it now
    Held,        ///< another descriptor holds a conflicting lock
    Unsupported, ///< the file system keeps no locks: nothing to keep out
};

/// Takes an open-file-description write lock over all of `fd`'s file
/// (F_OFD_SETLK, from offset 0 to whatever end the file grows to), without
/// waiting. Such a lock belongs to the open file description, not the
/// process: a second open of the same file, even in this process or a
/// thread of it, is refused as any other writer is. It is released when
/// the last descriptor of the description closes, also when the process
/// is killed. `fd` must be open for writing.
[[nodiscard]] WriteLock TryWriteLock(int fd) noexcept;

} // namespace zufall::platform
