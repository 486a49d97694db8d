// Shuffles that keep a record's k-let counts exactly.
//
// k = 1 is a Fisher-Yates shuffle: every permutation of the residues is
// equally likely. For k >= 2 the record is read as a walk through the graph
// whose vertices are its (k-1)-lets and whose edges are its k-lets; every
// sequence with the same k-let counts is another Euler path from the same
// first to the same last vertex (Altschul and Erickson 1985, for any k as
// in Jiang et al. 2008, "uShuffle"). One is drawn uniformly, following
// Kandel et al. 1996: a uniformly random arborescence of last exits into
// the final vertex (Wilson's loop-erased random walks, with multiple edges
// counted as many), then a uniform order of each vertex's other exits, then
// the walk. By the BEST theorem each arborescence carries the same number
// of orders, so every Euler path, and so every sequence, is equally likely.
#pragma once

#include "KletIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::models {

/// Shuffles records keeping their k-let counts; keeps its working memory
/// (about 16 bytes per residue) between records.
class KletShuffler {
public:
    /// `k` >= 1 (std::invalid_argument otherwise).
    explicit KletShuffler(unsigned k);

    /// Writes to `out` a sequence drawn uniformly from those with exactly
    /// the k-let counts of `record` (for k >= 2 also its first and last
    /// (k-1)-let, which every such sequence shares), advancing `seed` by
    /// the draws it takes. A record of k residues or fewer has one such
    /// sequence, itself, and draws nothing.
    void Shuffle(std::string_view record, std::uint32_t& seed, std::string& out);

    /// The same, written to out[0, record.size()). `out` may be the
    /// record's own bytes (a shuffle in place); it may not overlap them
    /// otherwise.
    void Shuffle(std::string_view record, std::uint32_t& seed, char* out);

    unsigned K() const noexcept { return m_k; }

private:
    void ShuffleEuler(std::string_view record, std::uint32_t& seed, char* out);

    unsigned m_k;
    KletIndex m_index;
    std::vector<std::uint32_t> m_ids;     ///< (k-1)-let number at each position
    std::vector<std::uint32_t> m_offsets; ///< per vertex: its range in m_exits
    std::vector<std::uint32_t> m_cursor;  ///< per vertex: its next exit
    std::vector<std::uint32_t> m_exits;   ///< the vertex each exit leads to
    std::vector<char> m_residue;          ///< per vertex: the residue an exit into it adds
    std::vector<std::uint32_t> m_next;    ///< per vertex: its exit in the arborescence
    std::vector<std::uint8_t> m_inTree;
    std::vector<std::uint32_t> m_draws;
};

/// Convenience: one record, one shuffle.
std::string KletShuffle(std::string_view record, unsigned k, std::uint32_t& seed);

/// The record reversed.
std::string Reverse(std::string_view record);

} // namespace zufall::models
