// A lock on a name rather than a file: held by this process until it lets
// go or ends, however it ends, and visible nowhere on disk.
#pragma once

#include "platform/FileDescriptor.h"

#include <string_view>

namespace zufall::platform {

/// Holds the key `key` for this process: an abstract Unix socket address
/// (Linux; no file, gone when the last descriptor closes, also on SIGKILL)
/// made of the key's 64-bit hash. Keys are seen by every process of the
/// same network namespace, which on one machine is every process but
/// those of containers with a network of their own.
class NameLock {
public:
    NameLock() = default;
    /// Takes the key. Returns 0; EADDRINUSE when another holder has it;
    /// EMFILE or ENFILE when no descriptor is left; any other errno when
    /// the system offers no such sockets (then nothing is held, and a
    /// caller goes on unlocked).
    [[nodiscard]] int Take(std::string_view key) noexcept;
    /// Lets go (as the destructor does).
    void Release() noexcept { (void)m_socket.Close(); }

private:
    FileDescriptor m_socket;
};

} // namespace zufall::platform
