// The choice of a BgzfSink's coding for drawn text, from what is known of
// the text before it is drawn: its residues' entropy, its line width and
// the bytes of its headers.
#pragma once

#include "seqio/BgzfSink.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zufall::seqio {

/// The coding for drawn text: `residues` symbols drawn with `bits` of
/// entropy each (log2 of the symbols for uniform draws), in lines of
/// `width` (0: one line per record), and `headerBytes` of FASTA headers in
/// all. DrawnText where the residues carry at least 3.3 bits (ten uniform
/// symbols) and the headers are at most 1/5 of the text: there its files
/// stay within 1.5 % of bgzip's (0.2 % for raw twenty letters, 0.3 % for
/// records of 300). Else AllMatches: fewer symbols repeat often enough for
/// matches to pay (DrawnText: 3 % larger for four letters, 77 times for
/// one; level 2 still 9 % for four), and short records' headers match
/// more than the header before them.
[[nodiscard]] BgzfCoding CodingForDraws(std::uint64_t headerBytes, std::uint64_t residues, std::uint32_t width,
                                        double bits);

/// The entropy in bits of one draw with these weights (not all 0).
[[nodiscard]] double DrawBits(std::span<const std::uint32_t> weights);

/// The entropy in bits of a uniform draw from `table`, one symbol per
/// byte (a symbol listed twice is drawn twice as often); log2 of its size
/// when all differ.
[[nodiscard]] double UniformBits(std::string_view table);

/// The bytes of `count` header lines numbered 1 to `count`, each of
/// `fixedBytes` besides the digits of its number. `count` at most
/// 10^19 - 1.
[[nodiscard]] std::uint64_t NumberedHeaderBytes(std::uint64_t count, std::uint64_t fixedBytes);

} // namespace zufall::seqio
