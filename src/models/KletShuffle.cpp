#include "KletShuffle.h"

#include "Draws.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zufall::models {

KletShuffler::KletShuffler(unsigned k) : m_k(k)
{
    if (k == 0)
        throw std::invalid_argument("k-let shuffles need k >= 1");
}

void KletShuffler::Shuffle(std::string_view record, std::uint32_t& seed, std::string& out)
{
    out.assign(record);
    const std::size_t n = record.size();
    if (n <= m_k)
        return;
    if (m_k >= 2) {
        ShuffleEuler(record, seed, out);
        return;
    }
    // Fisher-Yates from the end: position i takes one of 0..i. The states
    // are computed ahead in chunks; the swaps themselves stay in order.
    constexpr std::size_t Chunk = 1024;
    m_seeds.resize(Chunk);
    std::size_t i = n - 1;
    while (i > 0) {
        const std::size_t take = std::min(i, Chunk);
        NextSeeds(seed, m_seeds.data(), take);
        for (std::size_t j = 0; j < take; ++j, --i) {
            const std::uint32_t pick = ScaleIndex(m_seeds[j], static_cast<std::uint32_t>(i + 1));
            std::swap(out[i], out[pick]);
        }
    }
}

void KletShuffler::ShuffleEuler(std::string_view record, std::uint32_t& seed, std::string& out)
{
    const std::size_t n = record.size();
    const std::size_t L = m_k - 1;
    const std::size_t edges = n - m_k + 1; // k-lets
    const std::size_t places = edges + 1;  // (k-1)-lets
    const std::uint32_t vertices = m_index.Number(record, L, places, m_ids);
    const std::uint32_t root = m_ids[places - 1];

    // Exits of each vertex, in the order of the record (the draws below then
    // depend on the record alone). Each exit holds the vertex it leads to
    // and the residue it adds, so that the walk reads one entry per step.
    m_offsets.assign(vertices + 1, 0);
    for (std::size_t p = 0; p < edges; ++p)
        ++m_offsets[m_ids[p] + 1];
    for (std::uint32_t v = 0; v < vertices; ++v)
        m_offsets[v + 1] += m_offsets[v];
    m_cursor.assign(m_offsets.begin(), m_offsets.end() - 1);
    m_exits.resize(edges);
    for (std::size_t p = 0; p < edges; ++p)
        m_exits[m_cursor[m_ids[p]]++] = {m_ids[p + 1], static_cast<unsigned char>(record[p + L])};
    auto degree = [&](std::uint32_t v) { return m_offsets[v + 1] - m_offsets[v]; };

    // Wilson: from each vertex not yet in the tree, walk at random until the
    // tree is met, each vertex remembering its latest exit (which erases the
    // loops), then add the walk's path to the tree.
    DrawStream draws(seed);
    m_inTree.assign(vertices, 0);
    m_next.assign(vertices, 0);
    m_inTree[root] = 1;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        std::uint32_t u = v;
        while (m_inTree[u] == 0) {
            m_next[u] = draws.Index(degree(u));
            u = m_exits[m_offsets[u] + m_next[u]].target;
        }
        u = v;
        while (m_inTree[u] == 0) {
            m_inTree[u] = 1;
            u = m_exits[m_offsets[u] + m_next[u]].target;
        }
    }

    // The last exit of each vertex but the root goes last; the others are
    // put in uniform order by Fisher-Yates.
    for (std::uint32_t v = 0; v < vertices; ++v) {
        Exit* list = m_exits.data() + m_offsets[v];
        std::uint32_t free = degree(v);
        if (v != root && free > 0) {
            std::swap(list[m_next[v]], list[free - 1]);
            --free;
        }
        for (std::uint32_t i = free; i > 1; --i)
            std::swap(list[i - 1], list[draws.Index(i)]);
    }

    // The walk: the first (k-1)-let stays, then each exit taken adds its
    // residue.
    m_cursor.assign(m_offsets.begin(), m_offsets.end() - 1);
    std::uint32_t at = m_ids[0];
    for (std::size_t i = L; i < n; ++i) {
        const Exit exit = m_exits[m_cursor[at]++];
        out[i] = static_cast<char>(exit.residue);
        at = exit.target;
    }
}

std::string KletShuffle(std::string_view record, unsigned k, std::uint32_t& seed)
{
    KletShuffler shuffler(k);
    std::string out;
    shuffler.Shuffle(record, seed, out);
    return out;
}

std::string Reverse(std::string_view record)
{
    return std::string(record.rbegin(), record.rend());
}

} // namespace zufall::models
