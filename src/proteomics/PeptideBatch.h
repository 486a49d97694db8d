// The peptides that targets and decoys are compared by, as a search digests
// (PeptideRules): hashed a batch at a time, put into a table of peptides or
// counted where a table holds them.
#pragma once

#include "proteomics/Digest.h"
#include "proteomics/PeptideSet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// Which peptides of a protein a search sees, and how it tells them apart:
/// every stretch of 1 to missedCleavages + 1 consecutive peptides (as the
/// enzyme cuts) of minLength to maxLength residues, I and L alike when
/// foldIL (they have the same mass).
struct PeptideRules {
    std::uint32_t minLength = 7;
    std::uint32_t maxLength = 50;
    unsigned missedCleavages = 2;
    bool foldIL = true;

    /// Whether a stretch of `length` residues is searched.
    [[nodiscard]] bool Searched(std::size_t length) const noexcept
    {
        return length >= minLength && length <= maxLength;
    }
};

/// Searched peptides, and how many of them are in a set.
struct PeptideOverlap {
    std::uint64_t peptides = 0;
    std::uint64_t shared = 0;
};

/// Calls visit(first, last, begin, end) for each searched stretch of the
/// peptides ending at `ends` (Digest::Peptides): peptides first..last,
/// residues [begin, end), in order of first then last.
template <class Visit>
void ForEachSearched(const std::vector<std::uint32_t>& ends, const PeptideRules& rules, const Visit& visit)
{
    std::uint32_t begin = 0;
    for (std::size_t first = 0; first < ends.size(); ++first) {
        for (std::size_t last = first; last < ends.size() && last <= first + rules.missedCleavages; ++last) {
            const std::uint32_t length = ends[last] - begin;
            if (length > rules.maxLength)
                break;
            if (length >= rules.minLength)
                visit(first, last, begin, ends[last]);
        }
        begin = ends[first];
    }
}

/// Hashes (PeptideHash, I/L folded as the rules say) of the searched
/// peptides of one protein after another, gathered into batches that a
/// PeptideSet takes (or is asked about) at once.
class PeptideBatch {
public:
    /// Batches of up to `limit` peptides (at least 1). The default, 64 Ki
    /// (512 KiB of hashes per batch), keeps the table's look-ups as fast
    /// as larger batches do: the slots fetched ahead cover the waits as
    /// well after a few dozen hashes as after a million.
    PeptideBatch(const Digest& digest, const PeptideRules& rules, std::size_t limit = 1u << 16);

    /// Adds the searched peptides of `protein` to `set`, once the batch is
    /// full or at InsertRest.
    void Insert(std::string_view protein, PeptideSet& set);
    void InsertRest(PeptideSet& set);

    /// Counts the searched peptides of `protein` in `overlap.peptides`, and
    /// those of them in `set` in `overlap.shared`, once the batch is full or
    /// at CountRest; when `also` is given, they go into it as well.
    void Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap, PeptideSet* also = nullptr);
    void CountRest(const PeptideSet& set, PeptideOverlap& overlap, PeptideSet* also = nullptr);

private:
    void Hash(std::string_view protein);

    Digest m_digest;
    PeptideRules m_rules;
    std::size_t m_limit;
    std::vector<std::uint32_t> m_ends;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_found;
};

} // namespace zufall::proteomics
