// The peptides that targets and decoys are compared by: those of
// MinComparedPeptide residues or more, hashed a batch at a time, put into
// the table of target peptides or counted where the table holds them.
#pragma once

#include "proteomics/Digest.h"
#include "proteomics/PeptideSet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// Peptides shorter than this are not compared between targets and decoys:
/// too many of them occur by chance in any large database.
inline constexpr std::size_t MinComparedPeptide = 7;

/// Peptides of MinComparedPeptide residues or more, and how many of them
/// are in a set.
struct PeptideOverlap {
    std::uint64_t peptides = 0;
    std::uint64_t shared = 0;
};

/// Hashes of the peptides of MinComparedPeptide residues or more of one
/// protein after another, gathered into batches that a PeptideSet takes
/// (or is asked about) at once.
class PeptideBatch {
public:
    /// Batches of up to `limit` peptides (at least 1). The default, 64 Ki
    /// (512 KiB of hashes per batch), keeps the table's look-ups as fast
    /// as larger batches do: the slots fetched ahead cover the waits as
    /// well after a few dozen hashes as after a million.
    explicit PeptideBatch(const Digest& digest, std::size_t limit = 1u << 16);

    /// Adds the peptides of `protein` of MinComparedPeptide residues or more
    /// to `set`, once the batch is full or at InsertRest.
    void Insert(std::string_view protein, PeptideSet& set);
    void InsertRest(PeptideSet& set);

    /// Counts the peptides of `protein` of MinComparedPeptide residues or
    /// more in `overlap.peptides`, and those of them in `set` in
    /// `overlap.shared`, once the batch is full or at CountRest.
    void Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap);
    void CountRest(const PeptideSet& set, PeptideOverlap& overlap);

private:
    void Hash(std::string_view protein);

    Digest m_digest;
    std::size_t m_limit;
    std::vector<std::uint32_t> m_ends;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_found;
};

} // namespace zufall::proteomics
