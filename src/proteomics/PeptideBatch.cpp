#include "proteomics/PeptideBatch.h"

#include <algorithm>

namespace zufall::proteomics {

PeptideBatch::PeptideBatch(const Digest& digest, std::size_t limit) : m_digest(digest), m_limit(std::max<std::size_t>(limit, 1)) {}

void PeptideBatch::Hash(std::string_view protein)
{
    m_digest.Peptides(protein, m_ends);
    // The peptides to hash listed first, without a branch on their
    // lengths, which are irregular: each is written, and kept by moving on
    // past it or not. Their ends go over the ends read already.
    m_starts.resize(m_ends.size());
    std::uint32_t* const ends = m_ends.data();
    std::size_t kept = 0;
    std::uint32_t begin = 0;
    for (std::size_t k = 0; k < m_ends.size(); ++k) {
        const std::uint32_t end = ends[k];
        m_starts[kept] = begin;
        ends[kept] = end;
        kept += end - begin >= MinComparedPeptide ? 1 : 0;
        begin = end;
    }
    for (std::size_t k = 0; k < kept; ++k)
        m_hashes.push_back(PeptideHash(protein.substr(m_starts[k], ends[k] - m_starts[k])));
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

} // namespace zufall::proteomics
