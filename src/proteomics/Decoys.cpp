#include "proteomics/Decoys.h"

#include "models/Reverse.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zufall::proteomics {

namespace {

// The free residues of the peptide [begin, end), begin < end: all but the
// kept one (Digest::KeptResidue), which stands at one end of it. Without
// a branch on the residues, which would be mispredicted often.
std::pair<std::size_t, std::size_t> FreeResidues(const Digest& digest, std::string_view protein, std::size_t begin,
                                                 std::size_t end) noexcept
{
    if (digest.CutsAfterSite())
        return {begin, end - (digest.IsSite(protein[end - 1]) ? 1 : 0)};
    return {begin + (digest.IsSite(protein[begin]) ? 1 : 0), end};
}

} // namespace

DecoyMaker::DecoyMaker(DecoyMethod method, Enzyme enzyme, const PeptideSet* targets)
    : m_method(method), m_digest(enzyme), m_targets(targets)
{
}

void DecoyMaker::Make(std::string_view target, models::RandomStream& stream, std::string& out)
{
    if (m_method == DecoyMethod::Reverse) {
        out.resize(target.size());
        models::CopyReversed(target.data(), target.size(), out.data());
        return;
    }
    if (m_method == DecoyMethod::Shuffle) {
        m_checks.clear();
        m_hashes.clear();
        FirstShuffles(0, target, stream, out);
        if (m_targets == nullptr)
            return;
        m_targets->FindHashes(m_hashes.data(), m_hashes.size(), m_found);
        for (std::size_t c = 0; c < m_checks.size(); ++c)
            if (m_found[c] != 0)
                Reshuffle(target, m_checks[c].begin, m_checks[c].end, stream, out);
        return;
    }
    PseudoReverse(target, out);
}

void DecoyMaker::PseudoReverse(std::string_view target, std::string& out)
{
    // Each peptide's free residues reversed are a piece of the whole
    // protein reversed. The pieces are copied 32 bytes at a time, whatever
    // their lengths, from left to right: what a copy writes past its piece
    // belongs to the pieces after it, which are written later, or to the
    // spare bytes at the end; the kept residues are put back after their
    // piece. So nothing branches on a peptide's length.
    constexpr std::size_t Block = 32;
    const std::size_t n = target.size();
    m_digest.Peptides(target, m_ends);
    if (m_reversed.size() < n + Block)
        m_reversed.resize(n + Block);
    models::CopyReversed(target.data(), n, m_reversed.data());
    out.resize(n + Block);
    const char* const reversed = m_reversed.data();
    char* const o = out.data();
    const bool after = m_digest.CutsAfterSite();
    std::size_t begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        for (std::size_t k = 0; k == 0 || k < to - from; k += Block)
            std::memcpy(o + from + k, reversed + (n - to) + k, Block);
        if (to - from < end - begin) {
            const std::size_t kept = after ? to : begin;
            o[kept] = target[kept];
        }
        begin = end;
    }
    out.resize(n);
}

void DecoyMaker::MakeAll(std::span<const std::string_view> targets, std::span<models::RandomStream> streams,
                         std::vector<std::string>& decoys)
{
    decoys.resize(targets.size());
    if (m_method != DecoyMethod::Shuffle) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            Make(targets[i], streams[i], decoys[i]);
        return;
    }
    m_checks.clear();
    m_hashes.clear();
    for (std::size_t i = 0; i < targets.size(); ++i)
        FirstShuffles(static_cast<std::uint32_t>(i), targets[i], streams[i], decoys[i]);
    if (m_targets == nullptr)
        return;
    // All look-ups at once; then, in each decoy's order, the peptides that
    // equal a target peptide are shuffled again.
    m_targets->FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    for (std::size_t c = 0; c < m_checks.size(); ++c) {
        if (m_found[c] == 0)
            continue;
        const Check& check = m_checks[c];
        Reshuffle(targets[check.record], check.begin, check.end, streams[check.record], decoys[check.record]);
    }
}

void DecoyMaker::ShuffleFree(char* free, std::size_t n, models::RandomStream& stream)
{
    // Fisher-Yates from the end: position i takes one of 0..i.
    if (n < 2)
        return;
    m_picks.resize(n - 1);
    std::uint32_t* const picks = m_picks.data();
    models::DescendingDraws(stream, static_cast<std::uint32_t>(n), picks, n - 1);
    for (std::size_t j = 0; j + 1 < n; ++j)
        std::swap(free[n - 1 - j], free[picks[j]]);
}

// Aligned to a cache line: where the build happened to place it 32 bytes
// past one, its draw loop ran 4% slower (ptngen decoy -m shuffle -j 1).
[[gnu::aligned(64)]] void DecoyMaker::FirstShuffles(std::uint32_t record, std::string_view target,
                                                  models::RandomStream& stream, std::string& out)
{
    out.assign(target);
    m_digest.Peptides(target, m_ends);
    // The peptides with two free residues or more (the others draw
    // nothing) and those to look up, listed without a branch on their
    // lengths, which are irregular: each entry is written, and kept by
    // moving on past it or not.
    const std::size_t peptides = m_ends.size();
    m_runs.resize(peptides);
    const std::size_t checked = m_checks.size();
    m_checks.resize(checked + peptides);
    Run* const runs = m_runs.data();
    Check* const checks = m_checks.data() + checked;
    const bool compare = m_targets != nullptr;
    std::size_t kept = 0, listed = 0, begin = 0;
    for (const std::uint32_t end : m_ends) {
        const auto [from, to] = FreeResidues(m_digest, target, begin, end);
        const std::size_t free = to - from;
        runs[kept] = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(free - 1)};
        kept += free > 1 ? 1 : 0;
        checks[listed] = {record, static_cast<std::uint32_t>(begin), end};
        listed += compare && end - begin >= MinComparedPeptide ? 1 : 0;
        begin = end;
    }
    m_checks.resize(checked + listed);

    // Each peptide's draws, from its last free residue down to its second
    // (Fisher-Yates: position i takes one of 0..i), one peptide after
    // another's in the stream, a call of DescendingDraws each: most
    // peptides' draws fit in one word.
    char* const o = out.data();
    std::uint32_t picks[PeptidePicks];
    for (std::size_t r = 0; r < kept; ++r) {
        char* const free = o + runs[r].from;
        const std::uint32_t top = runs[r].top;
        if (top > PeptidePicks) [[unlikely]] {
            ShuffleFree(free, top + 1, stream);
            continue;
        }
        models::DescendingDraws(stream, top + 1, picks, top);
        for (std::uint32_t j = 0; j < top; ++j)
            std::swap(free[top - j], free[picks[j]]);
    }

    for (std::size_t c = checked; c < m_checks.size(); ++c)
        m_hashes.push_back(PeptideHash(std::string_view(o + m_checks[c].begin, m_checks[c].end - m_checks[c].begin)));
}

void DecoyMaker::Reshuffle(std::string_view target, std::uint32_t begin, std::uint32_t end,
                           models::RandomStream& stream, std::string& out)
{
    const auto [from, to] = FreeResidues(m_digest, target, begin, end);
    char* free = out.data() + from;
    const std::string_view peptide(out.data() + begin, end - begin);
    const bool canChange = std::any_of(free + 1, free + (to - from), [&](char c) { return c != free[0]; });
    if (canChange) {
        ++m_reshuffled;
        unsigned shuffles = 1;
        do {
            ShuffleFree(free, to - from, stream);
            ++shuffles;
        } while (m_targets->Contains(peptide) && shuffles < MaxShuffles);
    }
    if (m_targets->Contains(peptide))
        ++m_unresolved;
}

std::string MakeDecoy(std::string_view target, DecoyMethod method, Enzyme enzyme, const models::StreamKey& key,
                      const PeptideSet* targets)
{
    DecoyMaker maker(method, enzyme, targets);
    models::RandomStream stream(key);
    std::string out;
    maker.Make(target, stream, out);
    return out;
}

} // namespace zufall::proteomics
