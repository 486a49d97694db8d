#include "models/Reverse.h"

#include <cstdint>
#include <cstring>

namespace zufall::models {

void CopyReversed(const char* from, std::size_t n, char* to) noexcept
{
    // Eight bytes at a time from the end, their order turned by a byte
    // swap: the compiler turns a plain reverse copy into a loop over
    // single bytes.
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, from + n - 8, 8);
        w = __builtin_bswap64(w);
        std::memcpy(to, &w, 8);
        to += 8;
        n -= 8;
    }
    while (n > 0)
        *to++ = from[--n];
}

std::string Reverse(std::string_view record)
{
    std::string out(record.size(), '\0');
    CopyReversed(record.data(), record.size(), out.data());
    return out;
}

} // namespace zufall::models
