#include "proteomics/PeptideBatch.h"

#include <algorithm>

namespace zufall::proteomics {

PeptideBatch::PeptideBatch(const Digest& digest, const PeptideRules& rules, std::size_t limit)
    : m_digest(digest), m_rules(rules), m_limit(std::max<std::size_t>(limit, 1))
{
}

void PeptideBatch::Hash(std::string_view protein)
{
    m_digest.Peptides(protein, m_ends);
    ForEachSearched(m_ends, m_rules, [&](std::size_t, std::size_t, std::uint32_t begin, std::uint32_t end) {
        m_hashes.push_back(PeptideHash(protein.substr(begin, end - begin), m_rules.foldIL));
    });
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

void PeptideBatch::Count(std::string_view protein, const PeptideSet& set, PeptideOverlap& overlap, PeptideSet* also)
{
    Hash(protein);
    if (m_hashes.size() >= m_limit)
        CountRest(set, overlap, also);
}

void PeptideBatch::CountRest(const PeptideSet& set, PeptideOverlap& overlap, PeptideSet* also)
{
    set.FindHashes(m_hashes.data(), m_hashes.size(), m_found);
    overlap.peptides += m_hashes.size();
    for (const std::uint8_t f : m_found)
        overlap.shared += f;
    if (also != nullptr)
        also->InsertHashes(m_hashes.data(), m_hashes.size());
    m_hashes.clear();
}

} // namespace zufall::proteomics
