#include "seqio/FastaText.h"

#include "seqio/FastaBytes.h"
#include "seqio/SequenceError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace zufall::seqio {

namespace {

using namespace fasta_bytes;

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t High = 0x8080808080808080ull;

// Per byte of `w`, its high bit set where the byte lies in [lo, hi]. Each
// byte is taken without its high bit, so that no sum carries into the
// next byte, and bytes of 0x80 and above are left out.
constexpr std::uint64_t InRange(std::uint64_t w, unsigned lo, unsigned hi) noexcept
{
    const std::uint64_t low = w & ~High;
    const std::uint64_t atLeastLo = low + Ones * (0x80u - lo);
    const std::uint64_t aboveHi = low + Ones * (0x80u - hi - 1u);
    return atLeastLo & ~aboveHi & ~w & High;
}

// Per byte of `w`, its high bit set where the byte is no letter: folded to
// lower case by setting bit 5, a letter and only a letter lies in a..z.
constexpr std::uint64_t NonLetters(std::uint64_t w) noexcept
{
    return ~InRange(w | (Ones * 0x20u), 'a', 'z') & High;
}

static_assert(NonLetters(0x4142434445464748ull) == 0 && NonLetters(0x7a7a5a5a61614141ull) == 0);
static_assert(NonLetters(0x414243444546472aull) == 0x80 && NonLetters(0x4142434445460a48ull) == 0x8000 &&
              NonLetters(0x41424344454647c1ull) == 0x80 && NonLetters(0x414243444546475bull) == 0x80 &&
              NonLetters(0x4142434445464740ull) == 0x80 && NonLetters(0x6042434445464741ull) == 0x8000000000000000ull);

// The first byte in memory order of a non-zero mask of NonLetters.
unsigned FirstMarked(std::uint64_t mask) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(mask)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(mask)) / 8;
}

std::string DescribeChar(unsigned char c)
{
    if (c >= 0x21 && c < 0x7f)
        return std::string("'") + static_cast<char>(c) + "' is not a residue";
    char text[32];
    std::snprintf(text, sizeof text, "byte 0x%02X is not a residue", static_cast<unsigned>(c));
    return text;
}

// Folds the ASCII letters of [p, p + n) to `letterCase`.
void Fold(char* p, std::size_t n, LetterCase letterCase) noexcept
{
    const bool upper = letterCase == LetterCase::Upper;
    const unsigned lo = upper ? 'a' : 'A', hi = upper ? 'z' : 'Z';
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= InRange(w, lo, hi) >> 2; // 0x80 >> 2 is the case bit, 0x20
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= lo && c <= hi)
            p[i] = static_cast<char>(c ^ 0x20u);
    }
}

} // namespace

ParsedRecord ParseRecordText(std::string_view text, char* residues, std::uint64_t line, bool cutShort,
                             const std::string& path)
{
    ParsedRecord record;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto* headerEnd = static_cast<const char*>(std::memchr(begin, '\n', text.size()));
    if (headerEnd == nullptr && cutShort)
        return record;
    std::string_view header(begin + 1, static_cast<std::size_t>((headerEnd ? headerEnd : end) - begin - 1));
    while (!header.empty() && (header.back() == '\r' || header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    const auto nameEnd = header.find_first_of(" \t");
    if (nameEnd == 0 || header.empty())
        throw SequenceError(path, line, "header without a name");
    record.name = header.substr(0, nameEnd);
    if (nameEnd != std::string_view::npos) {
        const auto descStart = header.find_first_not_of(" \t", nameEnd);
        if (descStart != std::string_view::npos)
            record.description = header.substr(descStart);
    }

    char* out = residues;
    std::uint64_t lines = 0;
    const char* p = end;
    if (headerEnd != nullptr) {
        lines = 1;
        p = headerEnd + 1;
    }
    // Eight residues at a time while they are all letters; at a line end,
    // a blank, '*', '-' or a fault, the letters before it are kept and the
    // byte itself is looked at alone.
    const auto take = [&](unsigned char c) {
        switch (Classes[c]) {
        case Residue: *out++ = static_cast<char>(c); break;
        case LineEnd: ++lines; break;
        case Blank: break;
        default: throw SequenceError(path, line + lines, DescribeChar(c));
        }
    };
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // All eight are stored: `out` stays behind `p` by the header's bytes
        // at least, so the room for text.size() bytes holds them.
        std::memcpy(out, &w, 8);
        const std::uint64_t others = NonLetters(w);
        if (others == 0) {
            out += 8;
            p += 8;
            continue;
        }
        const unsigned letters = FirstMarked(others);
        out += letters;
        take(static_cast<unsigned char>(p[letters]));
        p += letters + 1;
    }
    for (; p < end; ++p)
        take(static_cast<unsigned char>(*p));
    record.residues = static_cast<std::size_t>(out - residues);
    record.lines = lines;
    if (record.residues == 0 && !cutShort)
        throw SequenceError(path, line, "empty record '" + std::string(record.name) + "'");
    return record;
}

FastaBuffer::FastaBuffer(FastaBuffer&& other) noexcept
    : m_style(other.m_style), m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
{
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

FastaBuffer& FastaBuffer::operator=(FastaBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_style = other.m_style;
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

void FastaBuffer::Grow(std::size_t n)
{
    const std::size_t capacity = std::max({m_capacity * 2, m_size + n, std::size_t{1} << 16});
    // Not zeroed first, as a std::string's growth would be: every byte
    // handed out is written.
    void* data = std::realloc(m_data, capacity);
    if (data == nullptr)
        throw std::bad_alloc();
    m_data = static_cast<char*>(data);
    m_capacity = capacity;
}

void FastaBuffer::Residues(std::string_view residues)
{
    const std::size_t n = residues.size();
    const std::size_t width = m_style.width == 0 ? std::max<std::size_t>(n, 1) : m_style.width;
    const std::size_t lines = (n + width - 1) / width;
    char* at = Extend(1 + n + lines);
    *at++ = '\n';
    char* const first = at;
    for (std::size_t from = 0; from < n; from += width) {
        const std::size_t take = std::min(width, n - from);
        std::memcpy(at, residues.data() + from, take);
        at += take;
        *at++ = '\n';
    }
    if (m_style.letterCase != LetterCase::AsIs)
        Fold(first, static_cast<std::size_t>(at - first), m_style.letterCase);
}

} // namespace zufall::seqio
