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

// Batches this large are put in the order of their slots first: that
// costs less than waiting for memory once per hash.
constexpr std::size_t SortedBatch = 256;
// Buckets of that order: 2^16 of them, so that each spans 1/65536 of the
// table (4 KiB of a 256 MiB one).
constexpr std::size_t OrderBits = 16;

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

std::size_t PeptideSet::Slot(std::uint64_t hash) const noexcept
{
    return SlotOf(hash, m_slots.size() - 1);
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
    if (count < SortedBatch) {
        for (std::size_t i = 0; i < count; ++i)
            InsertOne(hashes[i]);
        return;
    }
    SlotOrder(hashes, count, m_order);
    for (const std::uint32_t i : m_order)
        InsertOne(hashes[i]);
}

void PeptideSet::SlotOrder(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint32_t>& order) const
{
    // A counting sort by the top bits of the slot: one pass to count, one
    // to place. Within a bucket the order stays as given, but a bucket
    // spans only a few kilobytes of the table, so the table is still swept
    // in order, a page at a time.
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < m_slots.size())
        ++bits;
    const std::size_t shift = bits > OrderBits ? bits - OrderBits : 0;
    m_buckets.assign((std::size_t{1} << OrderBits) + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        ++m_buckets[(Slot(hashes[i]) >> shift) + 1];
    for (std::size_t b = 1; b < m_buckets.size(); ++b)
        m_buckets[b] += m_buckets[b - 1];
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        order[m_buckets[Slot(hashes[i]) >> shift]++] = static_cast<std::uint32_t>(i);
}

void PeptideSet::FindHashes(const std::uint64_t* hashes, std::size_t count, std::vector<std::uint8_t>& found) const
{
    found.resize(count);
    if (count < SortedBatch) {
        for (std::size_t i = 0; i < count; ++i)
            found[i] = ContainsHash(hashes[i]) ? 1 : 0;
        return;
    }
    SlotOrder(hashes, count, m_order);
    for (const std::uint32_t i : m_order)
        found[i] = ContainsHash(hashes[i]) ? 1 : 0;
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

PeptideBatch::PeptideBatch(const Digest& digest, std::size_t limit) : m_digest(digest), m_limit(std::max<std::size_t>(limit, 1)) {}

void PeptideBatch::Hash(std::string_view protein)
{
    m_digest.Peptides(protein, m_ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        if (end - begin >= MinComparedPeptide)
            m_hashes.push_back(PeptideHash(protein.substr(begin, end - begin)));
        begin = end;
    }
}

void PeptideBatch::Insert(std::string_view protein, PeptideSet& set)
{
    Hash(protein);
    if (m_hashes.size() >= m_limit)
        InsertRest(set);
}

void PeptideBatch::InsertRest(PeptideSet& set)
{
    set.InsertHashes(m_hashes.data(), m_hashes.size());
    m_hashes.clear();
}

void PeptideBatch::Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap)
{
    Hash(protein);
    if (m_hashes.size() >= m_limit)
        CountRest(set, overlap);
}

void PeptideBatch::CountRest(const PeptideSet& set, PeptideOverlap& overlap)
{
    set.FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    overlap.peptides += m_hashes.size();
    for (const std::uint8_t f : m_found)
        overlap.shared += f;
    m_hashes.clear();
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
        std::vector<std::string_view> targets{target};
        std::vector<std::uint32_t> seeds{seed};
        std::vector<std::string> decoys(1);
        MakeAll(targets, seeds, decoys);
        seed = seeds[0];
        out = std::move(decoys[0]);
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

void DecoyMaker::MakeAll(const std::vector<std::string_view>& targets, std::vector<std::uint32_t>& seeds,
                         std::vector<std::string>& decoys)
{
    decoys.resize(targets.size());
    if (m_method != DecoyMethod::Shuffle) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            Make(targets[i], seeds[i], decoys[i]);
        return;
    }
    m_checks.clear();
    m_hashes.clear();
    for (std::size_t i = 0; i < targets.size(); ++i)
        FirstShuffles(static_cast<std::uint32_t>(i), targets[i], seeds[i], decoys[i]);
    if (m_targets == nullptr)
        return;
    // All look-ups at once, in the table's order; then, in each decoy's
    // order, the peptides that equal a target peptide are shuffled again.
    m_targets->FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    for (std::size_t c = 0; c < m_checks.size(); ++c) {
        if (m_found[c] == 0)
            continue;
        const Check& check = m_checks[c];
        Reshuffle(targets[check.record], check.begin, check.end, seeds[check.record], decoys[check.record]);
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

void DecoyMaker::FirstShuffles(std::uint32_t record, std::string_view target, std::uint32_t& seed, std::string& out)
{
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        ShuffleFree(out.data() + from, to - from, seed);
        if (m_targets != nullptr && end - begin >= MinComparedPeptide) {
            m_hashes.push_back(PeptideHash(std::string_view(out).substr(begin, end - begin)));
            m_checks.push_back({record, static_cast<std::uint32_t>(begin), end});
        }
        begin = end;
    }
}

void DecoyMaker::Reshuffle(std::string_view target, std::uint32_t begin, std::uint32_t end, std::uint32_t& seed,
                           std::string& out)
{
    const auto [from, to] = FreeResidues(m_digest, target, begin, end);
    char* free = out.data() + from;
    const std::string_view peptide(out.data() + begin, end - begin);
    const bool canChange = std::any_of(free + 1, free + (to - from), [&](char c) { return c != free[0]; });
    if (canChange) {
        ++m_reshuffled;
        unsigned shuffles = 1;
        do {
            ShuffleFree(free, to - from, seed);
            ++shuffles;
        } while (m_targets->Contains(peptide) && shuffles < MaxShuffles);
    }
    if (m_targets->Contains(peptide))
        ++m_unresolved;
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
