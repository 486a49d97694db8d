// The vector kernels behind FillSymbols, one per instruction set, each in a
// file of its own that is compiled for that set. Internal to the core.
//
// Each kernel runs many copies ("lanes") of the generator side by side. Lane
// j of a W-lane kernel draws symbols j, j + W, j + 2W, ... of the block, so
// it steps W generator steps at a time with the jump map JumpStep(W) (see
// Random.h). Every lane holds its 32-bit seed in the low half of a 64-bit
// element, because the one cheap 32 x 32 -> 64-bit vector multiply
// (pmuludq) reads exactly that half: one multiply steps the seed (the high
// half may hold garbage, it is never read), another gives seed * bound,
// whose upper 32 bits are the symbol's index (< 20, so the pack below never
// saturates).
//
// The index halves of eight product vectors P0..P7 are merged and narrowed
// by a blend, two 32->16-bit packs and one 16->8-bit pack, all of which work
// within 128-bit lanes. Rather than reorder bytes afterwards, the lanes are
// assigned so that the packed bytes come out in draw order: 64-bit element
// e of vector k draws symbol LanePosition(k, e) of each group of W.
//
// Nothing here may be an inline function with external linkage: the
// kernels' files are compiled with -mavx2 / -mavx512*, and the linker could
// otherwise keep their copy of such a function for callers on any
// processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zufall::kernels {

namespace {

/// Vectors per kernel step (the eight products P0..P7 above).
constexpr std::size_t VectorsPerStep = 8;

/// Which symbol of a group element `e` of vector `k` draws; the inverse of
/// the blend-and-pack order (16 bytes per 128-bit lane, 4 per pair of
/// vectors, then alternating vectors of a pair and elements of a lane).
constexpr std::size_t LanePosition(std::size_t k, std::size_t e)
{
    return 16 * (e / 2) + 4 * (k / 2) + 2 * (e % 2) + (k % 2);
}

/// Lays the table out for two 16-byte byte shuffles: `halves[0..16)` holds
/// entries 0..15, `halves[16..32)` entries 16..31 XOR entries 0..15 (unused
/// places are 0). Shuffling the index into the low half, and the index - 16
/// into the high half (whose top bit then zeroes every index below 16), and
/// XORing the two gives the entry for any index below 32.
[[maybe_unused]] void SplitTable(const char* table, std::uint32_t bound, char* halves)
{
    for (std::size_t i = 0; i < 32; ++i)
        halves[i] = i < bound ? table[i] : '\0';
    for (std::size_t i = 0; i < 16; ++i)
        halves[16 + i] = static_cast<char>(halves[16 + i] ^ halves[i]);
}

} // namespace

/// Fills out[0 .. groups * W) for a kernel of W lanes (W = 16, 32, 64):
/// `first[p]` (p < W) is the seed that draws symbol p of the first group,
/// (`stepMultiplier`, `stepIncrement`) is JumpStep(W), `table` holds `bound`
/// (1..20) symbols. The caller works out the seed after the groups.
using GroupKernel = void (*)(char* out, std::size_t groups, const std::uint32_t* first,
                             std::uint32_t stepMultiplier, std::uint32_t stepIncrement,
                             const char* table, std::uint32_t bound);

void FillGroupsSse41(char* out, std::size_t groups, const std::uint32_t* first, std::uint32_t stepMultiplier,
                     std::uint32_t stepIncrement, const char* table, std::uint32_t bound) noexcept;
void FillGroupsAvx2(char* out, std::size_t groups, const std::uint32_t* first, std::uint32_t stepMultiplier,
                    std::uint32_t stepIncrement, const char* table, std::uint32_t bound) noexcept;
void FillGroupsAvx512Vbmi(char* out, std::size_t groups, const std::uint32_t* first,
                          std::uint32_t stepMultiplier, std::uint32_t stepIncrement, const char* table,
                          std::uint32_t bound) noexcept;

} // namespace zufall::kernels
