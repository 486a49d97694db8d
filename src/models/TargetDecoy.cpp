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

// The free residues of the peptide [begin, end): all but the kept one,
// which stands at one end of it.
std::pair<std::size_t, std::size_t> FreeResidues(const Digest& digest, std::string_view protein, std::size_t begin,
                                                 std::size_t end) noexcept
{
    const std::size_t kept = digest.KeptResidue(protein, begin, end);
    if (kept == end)
        return {begin, end};
    return kept == begin ? std::pair{begin + 1, end} : std::pair{begin, kept};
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
    h = Fmix64(h);
    return h == 0 ? 1 : h;
}

PeptideSet::PeptideSet() : m_slots(1024, 0) {}

void PeptideSet::InsertOne(std::uint64_t hash)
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

void PeptideSet::InsertHashes(const std::uint64_t* hashes, std::size_t count)
{
    if (2 * (m_size + count) > m_slots.size()) {
        // Linear probing stays short while at most half the slots are used.
        std::size_t slots = m_slots.size();
        while (2 * (m_size + count) > slots)
            slots *= 2;
        std::vector<std::uint64_t> old(slots, 0);
        std::swap(old, m_slots);
        m_size = 0;
        for (const std::uint64_t h : old)
            if (h != 0)
                InsertOne(h);
    }
    for (std::size_t i = 0; i < count; ++i)
        Prefetch(hashes[i]);
    for (std::size_t i = 0; i < count; ++i)
        InsertOne(hashes[i]);
}

void PeptideSet::Prefetch(std::uint64_t hash) const noexcept
{
    __builtin_prefetch(m_slots.data() + SlotOf(hash, m_slots.size() - 1));
}

bool PeptideSet::ContainsHash(std::uint64_t hash) const noexcept
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = SlotOf(hash, mask);; slot = (slot + 1) & mask) {
        if (m_slots[slot] == hash)
            return true;
        if (m_slots[slot] == 0)
            return false;
    }
}

namespace {

// The hashes of the protein's peptides of MinComparedPeptide residues or
// more, into scratch.hashes.
void HashPeptides(const Digest& digest, std::string_view protein, PeptideScratch& scratch)
{
    digest.Peptides(protein, scratch.ends);
    scratch.hashes.clear();
    std::size_t begin = 0;
    for (const std::uint32_t end : scratch.ends) {
        if (end - begin >= MinComparedPeptide)
            scratch.hashes.push_back(PeptideHash(protein.substr(begin, end - begin)));
        begin = end;
    }
}

} // namespace

void AddPeptides(const Digest& digest, std::string_view protein, PeptideSet& set, PeptideScratch& scratch)
{
    HashPeptides(digest, protein, scratch);
    set.InsertHashes(scratch.hashes.data(), scratch.hashes.size());
}

void CountShared(const Digest& digest, std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap,
                 PeptideScratch& scratch)
{
    HashPeptides(digest, protein, scratch);
    for (const std::uint64_t h : scratch.hashes)
        set.Prefetch(h);
    overlap.peptides += scratch.hashes.size();
    for (const std::uint64_t h : scratch.hashes)
        overlap.shared += set.ContainsHash(h) ? 1 : 0;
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
    if (m_method == DecoyMethod::Shuffle) {
        Shuffle(target, seed, out);
        return;
    }
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to));
        begin = end;
    }
}

void DecoyMaker::ShuffleFree(char* free, std::size_t n, std::uint32_t& seed)
{
    if (n < 2)
        return;
    // Fisher-Yates from the end: position i takes one of 0..i.
    m_seeds.resize(n - 1);
    NextSeeds(seed, m_seeds.data(), n - 1);
    for (std::size_t i = n - 1, j = 0; i > 0; --i, ++j)
        std::swap(free[i], free[ScaleIndex(m_seeds[j], static_cast<std::uint32_t>(i + 1))]);
}

void DecoyMaker::Shuffle(std::string_view target, std::uint32_t& seed, std::string& out)
{
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    m_checks.clear();
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        ShuffleFree(out.data() + from, to - from, seed);
        if (m_targets != nullptr && end - begin >= MinComparedPeptide) {
            const std::uint64_t hash = PeptideHash(std::string_view(out).substr(begin, end - begin));
            m_targets->Prefetch(hash);
            m_checks.push_back({static_cast<std::uint32_t>(begin), end, hash});
        }
        begin = end;
    }
    // The checks come after all first shuffles, so that the look-ups of a
    // protein's peptides wait for memory together.
    for (const Check& check : m_checks) {
        if (!m_targets->ContainsHash(check.hash))
            continue;
        const auto [from, to] = FreeResidues(m_digest, target, check.begin, check.end);
        char* free = out.data() + from;
        const std::string_view peptide(out.data() + check.begin, check.end - check.begin);
        const bool canChange = std::any_of(free + 1, free + (to - from), [&](char c) { return c != free[0]; });
        unsigned shuffles = 1;
        if (canChange) {
            ++m_reshuffled;
            do {
                ShuffleFree(free, to - from, seed);
                ++shuffles;
            } while (m_targets->Contains(peptide) && shuffles < MaxShuffles);
        }
        if (m_targets->Contains(peptide))
            ++m_unresolved;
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
