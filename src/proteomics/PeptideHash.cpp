#include "proteomics/PeptideHash.h"

#include <cstring>

namespace zufall::proteomics {

namespace {

constexpr std::uint64_t Mix = 0xBF58476D1CE4E5B9ull;   // SplitMix64
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio
// Clearing bit 5 of each byte turns a-z into A-Z; '*' and '-' become 0x0A
// and 0x0D, which no residue is, so nothing else is merged.
constexpr std::uint64_t FoldCase = 0xDFDFDFDFDFDFDFDFull;

// wyhash's first two secrets: odd, with as many bits set as clear.
constexpr std::uint64_t Wy0 = 0xA0761D6478BD642Full;
constexpr std::uint64_t Wy1 = 0xE7037ED1A0B428DBull;

// The 128-bit product's halves xored: every bit of both factors reaches
// the middle of it (wyhash's mix).
__extension__ using Product = unsigned __int128; // GCC and Clang, on 64-bit targets

std::uint64_t Mum(std::uint64_t x, std::uint64_t y) noexcept
{
    const Product r = static_cast<Product>(x) * y;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

std::uint64_t Load64(const char* p) noexcept
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t Load32(const char* p) noexcept
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

std::uint64_t Fmix64(std::uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Each byte of `w` with its case folded, and when `IL` an I as an L:
// 0x49 ('I' folded) is found in all eight bytes at once, exactly (a byte
// of w ^ 0x49... is zero only there), and turned into 0x4C.
template <bool IL>
std::uint64_t Fold(std::uint64_t w) noexcept
{
    w &= FoldCase;
    if constexpr (IL) {
        constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t t = w ^ 0x4949494949494949ull;
        const std::uint64_t isI = ~(((t & Low7) + Low7) | t | Low7);
        w ^= (isI >> 7) * 0x05;
    }
    return w;
}

template <bool IL>
std::uint64_t HashOf(std::string_view peptide) noexcept
{
    const std::size_t n = peptide.size();
    const char* const p = peptide.data();
    // The peptide as three words that together hold all its bytes (they
    // overlap where it is short), with the length beside them: one
    // peptide, one set of words. Most peptides are 7 to 24 residues long,
    // so there is no loop for them.
    std::uint64_t a = 0, b = 0, c = 0;
    if (n >= 8) {
        a = Load64(p);
        b = Load64(p + n - 8);
        // The middle word of 17 to 24 residues without a branch, which the
        // irregular lengths would often mispredict: loaded from inside the
        // peptide whatever its length, and kept only past 16.
        const bool middle = n > 16;
        c = Fold<IL>(Load64(p + (middle ? 8 : 0))) & (middle ? ~std::uint64_t{0} : 0);
        for (std::size_t i = 16; i + 8 < n; i += 8)
            c = Mum(c ^ Mix, Fold<IL>(Load64(p + i)) ^ Golden);
    } else if (n >= 4) {
        a = Load32(p);
        b = Load32(p + n - 4);
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    const std::uint64_t h = Mum(Fold<IL>(a) ^ Golden, Fold<IL>(b) ^ Mix ^ n);
    const std::uint64_t mixed = Fmix64(h ^ Mum(c ^ Wy0, n ^ Wy1));
    return mixed == 0 ? 1 : mixed;
}

} // namespace

std::uint64_t PeptideHash(std::string_view peptide) noexcept
{
    return HashOf<false>(peptide);
}

std::uint64_t PeptideHash(std::string_view peptide, bool foldIL) noexcept
{
    return foldIL ? HashOf<true>(peptide) : HashOf<false>(peptide);
}

} // namespace zufall::proteomics
