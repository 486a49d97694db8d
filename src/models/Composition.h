// Drawing residues with given frequencies: a composition.
//
// Weights, of any scale, are turned into integers that sum to exactly
// CompositionTotal = 2^31: each symbol gets floor(w / W * 2^31), and the
// units still missing go one each to the symbols with the largest
// remainders (ties to the earlier symbol); a positive weight that would end
// at 0 gets 1, taken from the largest. So every integer weight is within 1
// of its exact share, and a drawn symbol's frequency differs from the one
// asked for by less than 2^-31 (about 4.7e-10); by at most 20 * 2^-31 when
// some weight is below 2^-31 of the total.
//
// A draw is an index below 2^31 that selects the symbol whose run of integer
// weight holds it. From a keyed stream (RandomStream.h) the index is the top
// 31 bits of 32, two draws to a 64-bit word; from the window's generator it
// is one step, the high half of the product of the new seed and 2^31, as
// RandomIndex takes it.
#pragma once

#include "models/RandomStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::models {

/// The sum of a composition's integer weights.
inline constexpr std::uint32_t CompositionTotal = 1u << 31;

/// A residue and its share of a background, in percent.
struct ResidueShare {
    char residue;
    double percent;
};

/// The amino-acid composition of UniProtKB/Swiss-Prot (see the .cpp for the
/// release), upper-case residues in alphabetical order of their one-letter codes.
extern const std::array<ResidueShare, 20> SwissProtComposition;

class Composition {
public:
    /// `symbols[i]` is drawn with weight `weights[i]`. Throws
    /// std::invalid_argument when the sizes differ, there are no symbols or
    /// more than 255, a weight is negative or not finite, or all are 0.
    Composition(std::string_view symbols, std::span<const double> weights);

    [[nodiscard]] const std::string& Symbols() const noexcept { return m_symbols; }
    /// The integer weights, summing to CompositionTotal.
    [[nodiscard]] const std::vector<std::uint32_t>& Weights() const noexcept { return m_weights; }

    /// Draws one symbol from 32 bits of `stream`.
    [[nodiscard]] char Draw(RandomStream& stream) const noexcept { return Lookup(stream.Bits32() >> 1); }

    /// Fills out[0..count) with symbols, exactly as `count` calls of Draw
    /// would.
    void Fill(char* out, std::size_t count, RandomStream& stream) const noexcept;

    /// Draws one symbol with the window's generator, advancing `seed` once.
    [[nodiscard]] char Draw(std::uint32_t& seed) const noexcept;

    /// Fills out[0..count) with symbols, exactly as `count` calls of
    /// Draw(seed) would, and leaves `seed` after them.
    void Fill(char* out, std::size_t count, std::uint32_t& seed) const noexcept;

private:
    /// The symbol whose run holds `index` (below CompositionTotal).
    [[nodiscard]] char Lookup(std::uint32_t index) const noexcept
    {
        const std::uint16_t bucket = m_buckets[index >> BucketShift];
        if ((bucket >> 8) == 0) [[likely]]
            return static_cast<char>(bucket & 0xFF);
        return Search(index);
    }
    /// Lookup's way through a bucket that holds a boundary.
    [[nodiscard, gnu::noinline]] char Search(std::uint32_t index) const noexcept;

    // The index's top BucketBits select a bucket; a bucket inside one
    // symbol's run answers at once, one that holds a boundary (at most 254
    // of the 4096) searches from its first symbol.
    static constexpr unsigned BucketBits = 12;
    static constexpr unsigned BucketShift = 31 - BucketBits;

    std::string m_symbols;
    std::vector<std::uint32_t> m_weights;
    std::vector<std::uint64_t> m_ends; ///< m_ends[i]: sum of weights 0..i
    /// Per bucket: the symbol byte in the low 8 bits; bits 8..15 hold
    /// (first symbol index + 1) when the bucket holds a boundary, else 0.
    std::vector<std::uint16_t> m_buckets;
};

} // namespace zufall::models
