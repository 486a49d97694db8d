// What each byte is in the sequence lines of a FASTA record: the one table
// the readers of seqio share, and the test of eight bytes at once for a
// range of them that the parser and the case folding share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zufall::seqio::fasta_bytes {

enum CharClass : unsigned char { Other = 0, Residue = 1, Blank = 2, LineEnd = 3 };

constexpr std::array<unsigned char, 256> MakeClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[static_cast<std::size_t>(c)] = Residue;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[static_cast<std::size_t>(c)] = Residue;
    classes['*'] = Residue;
    classes['-'] = Residue;
    classes[' '] = Blank;
    classes['\t'] = Blank;
    classes['\r'] = Blank;
    classes['\n'] = LineEnd;
    return classes;
}

inline constexpr std::array<unsigned char, 256> Classes = MakeClasses();

inline constexpr std::uint64_t Ones = 0x0101010101010101ull;
inline constexpr std::uint64_t High = 0x8080808080808080ull;

/// Per byte of `w`, its high bit set where the byte lies in [lo, hi]
/// (`lo` at least 1, `hi` below 0x80). Each byte is taken without its high
/// bit, so that no sum carries into the next byte, and bytes of 0x80 and
/// above are left out.
constexpr std::uint64_t InRange(std::uint64_t w, unsigned lo, unsigned hi) noexcept
{
    const std::uint64_t low = w & ~High;
    const std::uint64_t atLeastLo = low + Ones * (0x80u - lo);
    const std::uint64_t aboveHi = low + Ones * (0x80u - hi - 1u);
    return atLeastLo & ~aboveHi & ~w & High;
}

} // namespace zufall::seqio::fasta_bytes
