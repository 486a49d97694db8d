#include "platform/NameLock.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

namespace zufall::platform {

namespace {

// FNV-1a, 64 bits (Fowler, Noll, Vo: offset basis 14695981039346656037,
// prime 1099511628211): keys of any length in an address of 108 bytes.
std::uint64_t Hash(std::string_view key)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

int NameLock::Take(std::string_view key) noexcept
{
    Release();
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return errno;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A leading NUL makes the address abstract: no file is made.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "zufall-lock-%016llx",
                                     static_cast<unsigned long long>(Hash(key)));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
        return errno;
    m_socket = std::move(socket);
    return 0;
}

} // namespace zufall::platform
