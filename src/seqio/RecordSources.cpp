#include "seqio/RecordSources.h"

#include <charconv>

namespace zufall {

std::size_t FormatHeader(char (&out)[HeaderCapacity], std::uint32_t number, std::uint32_t seed) noexcept
{
    char* at = out;
    *at++ = '>';
    for (const char* c = FastaRecordName; *c; ++c)
        *at++ = *c;
    *at++ = '_';
    at = std::to_chars(at, out + HeaderCapacity, number).ptr;
    for (const char c : std::string_view(" seed="))
        *at++ = c;
    at = std::to_chars(at, out + HeaderCapacity, seed).ptr;
    *at++ = '\n';
    return static_cast<std::size_t>(at - out);
}

} // namespace zufall
