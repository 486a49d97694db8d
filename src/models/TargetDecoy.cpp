#include "TargetDecoy.h"

#include "Draws.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zufall::models {

namespace {

constexpr std::uint64_t Mix = 0xBF58476D1CE4E5B9ull;   // SplitMix64
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio
// Clearing bit 5 of each byte turns a-z into A-Z; '*' and '-' become 0x0A
// and 0x0D, which no residue is, so nothing else is merged.
constexpr std::uint64_t FoldCase = 0xDFDFDFDFDFDFDFDFull;

std::uint64_t Fmix64(std::uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

std::size_t SlotOf(std::uint64_t hash, std::size_t mask) noexcept
{
    // The high bits: fmix64 spreads every input bit to them.
    return static_cast<std::size_t>(hash >> 20) & mask;
}

} // namespace

std::uint64_t PeptideHash(std::string_view peptide) noexcept
{
    const std::size_t n = peptide.size();
    std::uint64_t h = (n + 1) * Golden;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, peptide.data() + i, 8);
        h = (h ^ (w & FoldCase)) * Mix;
        h ^= h >> 31;
    }
    if (i < n) {
        std::uint64_t w = 0;
        std::memcpy(&w, peptide.data() + i, n - i);
        h = (h ^ (w & FoldCase)) * Mix;
        h ^= h >> 31;
    }
    return Fmix64(h);
}

PeptideSet::PeptideSet() : m_slots(1024, 0) {}

void PeptideSet::InsertHash(std::uint64_t hash)
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = SlotOf(hash, mask);; slot = (slot + 1) & mask) {
        if (m_slots[slot] == hash)
            return;
        if (m_slots[slot] == 0) {
            m_slots[slot] = hash;
            ++m_size;
            return;
        }
    }
}

void PeptideSet::Insert(std::string_view peptide)
{
    std::uint64_t hash = PeptideHash(peptide);
    if (hash == 0)
        hash = 1;
    if (2 * (m_size + 1) > m_slots.size()) {
        // Linear probing stays short while at most half the slots are used.
        std::vector<std::uint64_t> old(m_slots.size() * 2, 0);
        std::swap(old, m_slots);
        m_size = 0;
        for (const std::uint64_t h : old)
            if (h != 0)
                InsertHash(h);
    }
    InsertHash(hash);
}

bool PeptideSet::Contains(std::string_view peptide) const noexcept
{
    std::uint64_t hash = PeptideHash(peptide);
    if (hash == 0)
        hash = 1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = SlotOf(hash, mask);; slot = (slot + 1) & mask) {
        if (m_slots[slot] == hash)
            return true;
        if (m_slots[slot] == 0)
            return false;
    }
}

void AddPeptides(const Digest& digest, std::string_view protein, PeptideSet& set, std::vector<std::uint32_t>& ends)
{
    digest.Peptides(protein, ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : ends) {
        if (end - begin >= MinComparedPeptide)
            set.Insert(protein.substr(begin, end - begin));
        begin = end;
    }
}

void CountShared(const Digest& digest, std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap,
                 std::vector<std::uint32_t>& ends)
{
    digest.Peptides(protein, ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : ends) {
        if (end - begin >= MinComparedPeptide) {
            ++overlap.peptides;
            if (set.Contains(protein.substr(begin, end - begin)))
                ++overlap.shared;
        }
        begin = end;
    }
}

DecoyMaker::DecoyMaker(DecoyMethod method, Enzyme enzyme, const PeptideSet* targets)
    : m_method(method), m_digest(enzyme), m_targets(targets)
{
}

void DecoyMaker::Make(std::string_view target, std::uint32_t& seed, std::string& out)
{
    if (m_method == DecoyMethod::Reverse) {
        out.assign(target.rbegin(), target.rend());
        return;
    }
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const std::size_t kept = m_digest.KeptResidue(target, begin, end);
        if (m_method == DecoyMethod::PseudoReverse) {
            // The free residues are those before the kept one (C-terminal
            // cutters) or after it (asp-n), or all when none is kept.
            const std::size_t from = kept == begin ? begin + 1 : begin;
            const std::size_t to = kept == begin || kept == end ? end : kept;
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to));
        } else {
            ShufflePeptide(out, begin, end, kept, seed);
        }
        begin = end;
    }
}

void DecoyMaker::ShufflePeptide(std::string& out, std::size_t begin, std::size_t end, std::size_t kept,
                                std::uint32_t& seed)
{
    const std::size_t from = kept == begin ? begin + 1 : begin;
    const std::size_t to = kept == begin || kept == end ? end : kept;
    if (to - from < 2)
        return;
    char* free = out.data() + from;
    const std::size_t n = to - from;
    const bool canChange = std::any_of(free + 1, free + n, [&](char c) { return c != free[0]; });
    const std::string_view peptide(out.data() + begin, end - begin);
    const bool checked = m_targets != nullptr && peptide.size() >= MinComparedPeptide;
    m_seeds.resize(n);
    for (unsigned attempt = 1;; ++attempt) {
        // Fisher-Yates from the end: position i takes one of 0..i.
        NextSeeds(seed, m_seeds.data(), n - 1);
        for (std::size_t i = n - 1, j = 0; i > 0; --i, ++j)
            std::swap(free[i], free[ScaleIndex(m_seeds[j], static_cast<std::uint32_t>(i + 1))]);
        if (!checked || !m_targets->Contains(peptide))
            return;
        if (!canChange || attempt == MaxShuffles) {
            ++m_unresolved;
            return;
        }
        if (attempt == 1)
            ++m_reshuffled;
    }
}

std::string MakeDecoy(std::string_view target, DecoyMethod method, Enzyme enzyme, std::uint32_t seed,
                      const PeptideSet* targets)
{
    DecoyMaker maker(method, enzyme, targets);
    std::string out;
    maker.Make(target, seed, out);
    return out;
}

} // namespace zufall::models
