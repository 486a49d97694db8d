#include "proteomics/Digest.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zufall::proteomics {

namespace {

// The one table of enzymes: their names, the help's and the messages'
// lists and each rule told in words (EnzymeCleavage) all come from it, in
// its order.
struct EnzymeRule {
    Enzyme enzyme;
    std::string_view name;
    std::string_view sites; ///< upper case; none for none
    bool after;             ///< cuts on the C-terminal side of a site
    bool notBeforeProline;
};

constexpr EnzymeRule Rules[] = {
    {Enzyme::Trypsin, "trypsin", "KR", true, true},
    {Enzyme::TrypsinP, "trypsin/p", "KR", true, false},
    {Enzyme::LysC, "lys-c", "K", true, true},
    {Enzyme::ArgC, "arg-c", "R", true, true},
    {Enzyme::GluC, "glu-c", "E", true, true},
    {Enzyme::AspN, "asp-n", "D", false, false},
    {Enzyme::Chymotrypsin, "chymotrypsin", "FWYL", true, true},
    {Enzyme::None, "none", "", true, false},
};

constexpr auto AllOf = [] {
    std::array<Enzyme, std::size(Rules)> all{};
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = Rules[k].enzyme;
    return all;
}();

// The names, comma-separated, made once at compile time so that
// EnzymeNames can hand out a view that lives as long as the program.
constexpr std::string_view Separator = ", ";
constexpr std::size_t NamesLength = [] {
    std::size_t length = 0;
    for (const auto& rule : Rules)
        length += rule.name.size() + Separator.size();
    return length - Separator.size();
}();
constexpr auto NamesText = [] {
    std::array<char, NamesLength> text{};
    std::size_t at = 0;
    for (const auto& rule : Rules) {
        if (at != 0)
            for (const char c : Separator)
                text[at++] = c;
        for (const char c : rule.name)
            text[at++] = c;
    }
    return text;
}();

#ifdef __SSE2__
// Bits set in a 16-bit mask, by table: the baseline x86-64 has no popcnt
// instruction, and the library's call in its place costs more than the
// compares that made the mask.
constexpr auto ByteBits = [] {
    std::array<unsigned char, 256> bits{};
    for (unsigned b = 0; b < 256; ++b)
        bits[b] = static_cast<unsigned char>(std::popcount(b));
    return bits;
}();

unsigned Bits16(unsigned mask) noexcept
{
    return ByteBits[mask & 0xFF] + ByteBits[mask >> 8];
}
#endif

const EnzymeRule& RuleOf(Enzyme enzyme) noexcept
{
    for (const auto& rule : Rules)
        if (rule.enzyme == enzyme)
            return rule;
    return Rules[0];
}

} // namespace

std::optional<Enzyme> EnzymeByName(std::string_view name) noexcept
{
    const auto same = [name](std::string_view known) {
        return known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
               });
    };
    for (const auto& rule : Rules)
        if (same(rule.name))
            return rule.enzyme;
    // DecoyDatabase's (OpenMS's) names for two of the table's rules; its
    // others for them are the table's own, in its capitals.
    if (same("no cleavage"))
        return Enzyme::None;
    if (same("v8-e"))
        return Enzyme::GluC;
    return std::nullopt;
}

std::string_view EnzymeName(Enzyme enzyme) noexcept
{
    return RuleOf(enzyme).name;
}

std::string_view EnzymeNames() noexcept
{
    return {NamesText.data(), NamesText.size()};
}

std::span<const Enzyme> AllEnzymes() noexcept
{
    return AllOf;
}

std::string EnzymeCleavage(Enzyme enzyme)
{
    const auto& rule = RuleOf(enzyme);
    if (rule.sites.empty())
        return "nowhere";
    std::string text = rule.after ? "after " : "before ";
    for (std::size_t k = 0; k < rule.sites.size(); ++k) {
        if (k > 0)
            text += '/';
        text += rule.sites[k];
    }
    if (rule.notBeforeProline)
        text += " not before P";
    return text;
}

Digest::Digest(Enzyme enzyme) noexcept : m_enzyme(enzyme)
{
    const auto& rule = RuleOf(enzyme);
    m_after = rule.after;
    m_blockedByProline = rule.notBeforeProline;
    m_hasSites = !rule.sites.empty();
    for (std::size_t k = 0; k < m_letters.size() && m_hasSites; ++k)
        m_letters[k] = static_cast<char>(rule.sites[k < rule.sites.size() ? k : 0] - 'A' + 'a');
    if (rule.notBeforeProline) {
        m_proline['P'] = 1;
        m_proline['p'] = 1;
    }
    for (const char c : rule.sites) {
        m_site[static_cast<unsigned char>(c)] = 1;
        m_site[static_cast<unsigned char>(c - 'A' + 'a')] = 1;
    }
}

bool Digest::CutsBefore(std::string_view protein, std::size_t i) const noexcept
{
    if (i == 0 || i >= protein.size())
        return false;
    if (!m_after)
        return IsSite(protein[i]);
    return IsSite(protein[i - 1]) && m_proline[static_cast<unsigned char>(protein[i])] == 0;
}

void Digest::Peptides(std::string_view protein, std::vector<std::uint32_t>& ends) const
{
    const std::size_t n = protein.size();
    ends.clear();
    if (n == 0)
        return;
    if (!m_hasSites) {
        ends.push_back(static_cast<std::uint32_t>(n));
        return;
    }
#ifdef __SSE2__
    // Chosen when compiling, not asked through platform's CPU-feature check
    // like the other kernels: SSE2 is the x86-64 baseline, and the question
    // per protein cost measurably (bench/decoy_benchmark's Digest, 400
    // residues a protein: 0.99-1.04 ms against 0.93-0.98 ms a round, about
    // 6% slower, even marked likely).
    // Sixteen positions at a time: a bit mask of the cuts before i..i+15
    // from byte compares. Setting bit 5 folds case: only 'K' and 'k'
    // become 'k', and so on for every letter.
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i l0 = _mm_set1_epi8(m_letters[0]), l1 = _mm_set1_epi8(m_letters[1]);
    const __m128i l2 = _mm_set1_epi8(m_letters[2]), l3 = _mm_set1_epi8(m_letters[3]);
    const __m128i proline = _mm_set1_epi8(m_blockedByProline ? 'p' : 0);
    // Cuts before positions 1..16 of the 17 bytes at `at`.
    const auto cutMask = [&](const unsigned char* at) {
        const __m128i here = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), fold);
        const __m128i site = m_after ? _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), fold) : here;
        const __m128i sites = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(site, l0), _mm_cmpeq_epi8(site, l1)),
                                           _mm_or_si128(_mm_cmpeq_epi8(site, l2), _mm_cmpeq_epi8(site, l3)));
        const __m128i cuts = m_after ? _mm_andnot_si128(_mm_cmpeq_epi8(here, proline), sites) : sites;
        return static_cast<unsigned>(_mm_movemask_epi8(cuts));
    };
    const auto* p = reinterpret_cast<const unsigned char*>(protein.data());
    const std::size_t blocks = (n - 1) / 16; // whole blocks of positions 1..n-1
    // The last positions, fewer than 16, from a copy padded with bytes that
    // are no residue.
    unsigned char tail[32] = {};
    const std::size_t rest = n - 1 - 16 * blocks;
    std::memcpy(tail, p + 16 * blocks, rest + 1);
    const unsigned tailMask = cutMask(tail) & ((1u << rest) - 1);

    // Two passes: the number of cuts first, so that the second writes
    // without a branch per cut (sites are frequent and irregular, and
    // mispredicted branches would cost more than the compares again).
    std::size_t cuts = Bits16(tailMask);
    for (std::size_t b = 0; b < blocks; ++b)
        cuts += Bits16(cutMask(p + 16 * b));
    ends.resize(cuts + 1 + 4); // four spare: each block writes four at least
    std::uint32_t* out = ends.data();
    const auto write = [&out](unsigned mask, std::size_t base) {
        const auto at = static_cast<std::uint32_t>(base);
        const unsigned count = Bits16(mask);
        // Bits 16 to 19 stand in where the mask has run out, so that the
        // first four are written without a branch: spare entries, written
        // over by the next block or dropped at the end.
        mask |= 0xF0000;
        for (int k = 0; k < 4; ++k) {
            out[k] = at + static_cast<std::uint32_t>(__builtin_ctz(mask));
            mask &= mask - 1;
        }
        for (unsigned k = 4; k < count; ++k) {
            out[k] = at + static_cast<std::uint32_t>(__builtin_ctz(mask));
            mask &= mask - 1;
        }
        out += count;
    };
    for (std::size_t b = 0; b < blocks; ++b)
        write(cutMask(p + 16 * b), 16 * b + 1);
    write(tailMask, 16 * blocks + 1);
    *out = static_cast<std::uint32_t>(n);
    ends.resize(cuts + 1);
#else
    for (std::size_t i = 1; i < n; ++i)
        if (CutsBefore(protein, i))
            ends.push_back(static_cast<std::uint32_t>(i));
    ends.push_back(static_cast<std::uint32_t>(n));
#endif
}

} // namespace zufall::proteomics
