// What each byte is in the sequence lines of a FASTA record: the one table
// the readers of seqio share.
#pragma once

#include <array>
#include <cstddef>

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

} // namespace zufall::seqio::fasta_bytes
