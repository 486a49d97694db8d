#include "KletShuffle.h"

#include "Draws.h"

#include <algorithm>
#include <cstring>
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
    out.resize(record.size());
    Shuffle(record, seed, out.data());
}

void KletShuffler::Shuffle(std::string_view record, std::uint32_t& seed, char* out)
{
    const std::size_t n = record.size();
    if (n <= m_k) {
        std::memmove(out, record.data(), n);
        return;
    }
    if (m_k >= 2) {
        ShuffleEuler(record, seed, out);
        return;
    }
    std::memmove(out, record.data(), n);
    // Fisher-Yates from the end: position i takes one of 0..i. The draws
    // are computed ahead in chunks, eight at a time; the swaps themselves
    // stay in order.
    constexpr std::size_t Chunk = 512;
    std::uint32_t picks[Chunk];
    std::size_t i = n - 1;
    while (i > 0) {
        const std::size_t take = std::min(i, Chunk);
        DescendingDraws(seed, static_cast<std::uint32_t>(i + 1), picks, take);
        char* const end = out + i;
        for (std::size_t j = 0; j < take; ++j) {
            const std::uint32_t pick = picks[j];
            const char here = end[-static_cast<std::ptrdiff_t>(j)];
            end[-static_cast<std::ptrdiff_t>(j)] = out[pick];
            out[pick] = here;
        }
        i -= take;
    }
}

void KletShuffler::ShuffleEuler(std::string_view record, std::uint32_t& seed, char* out)
{
    const std::size_t n = record.size();
    const std::size_t L = m_k - 1;
    const std::size_t edges = n - m_k + 1; // k-lets
    const std::size_t places = edges + 1;  // (k-1)-lets
    const std::uint32_t vertices = m_index.Number(record, L, places, m_ids);
    const std::uint32_t* const ids = m_ids.data();
    const std::uint32_t root = ids[places - 1];
    const char* const text = record.data();

    // Exits of each vertex, in the order of the record (the draws below then
    // depend on the record alone): a counting sort by the vertex they leave.
    // An exit holds the vertex it leads to; the residue it adds is that
    // vertex's last one, kept once per vertex.
    m_offsets.assign(vertices + 1, 0);
    std::uint32_t* const offsets = m_offsets.data();
    for (std::size_t p = 0; p < edges; ++p)
        ++offsets[ids[p] + 1];
    for (std::uint32_t v = 0; v < vertices; ++v)
        offsets[v + 1] += offsets[v];
    m_cursor.resize(vertices);
    std::uint32_t* const cursor = m_cursor.data();
    std::copy(offsets, offsets + vertices, cursor);
    m_exits.resize(edges);
    std::uint32_t* const exits = m_exits.data();
    m_residue.resize(vertices);
    char* const residue = m_residue.data();
    for (std::size_t p = 0; p < edges; ++p) {
        const std::uint32_t to = ids[p + 1];
        exits[cursor[ids[p]]++] = to;
        residue[to] = text[p + L];
    }
    auto degree = [offsets](std::uint32_t v) { return offsets[v + 1] - offsets[v]; };

    // Wilson: from each vertex not yet in the tree, walk at random until the
    // tree is met, each vertex remembering its latest exit (which erases the
    // loops), then add the walk's path to the tree.
    m_inTree.assign(vertices, 0);
    m_next.resize(vertices);
    std::uint8_t* const inTree = m_inTree.data();
    std::uint32_t* const next = m_next.data();
    inTree[root] = 1;
    {
        DrawStream draws(seed);
        for (std::uint32_t v = 0; v < vertices; ++v) {
            std::uint32_t u = v;
            while (inTree[u] == 0) {
                const std::uint32_t pick = draws.Index(degree(u));
                next[u] = pick;
                u = exits[offsets[u] + pick];
            }
            u = v;
            while (inTree[u] == 0) {
                inTree[u] = 1;
                u = exits[offsets[u] + next[u]];
            }
        }
    }

    // The last exit of each vertex but the root goes last; the others are
    // put in uniform order by Fisher-Yates. Their draws follow Wilson's in
    // the stream, so they are all computed ahead at once.
    std::size_t shuffles = 0;
    for (std::uint32_t v = 0; v < vertices; ++v) {
        const std::uint32_t free = degree(v) - (v != root ? 1 : 0);
        shuffles += free > 1 ? free - 1 : 0;
    }
    m_draws.resize(shuffles);
    NextSeeds(seed, m_draws.data(), shuffles);
    const std::uint32_t* state = m_draws.data();
    for (std::uint32_t v = 0; v < vertices; ++v) {
        std::uint32_t* const list = exits + offsets[v];
        std::uint32_t free = degree(v);
        if (v != root) {
            std::swap(list[next[v]], list[free - 1]);
            --free;
        }
        for (std::uint32_t i = free; i > 1; --i)
            std::swap(list[i - 1], list[ScaleIndex(*state++, i)]);
    }

    // The walk: the first (k-1)-let stays, then each exit taken adds its
    // residue.
    std::memmove(out, text, L);
    std::copy(offsets, offsets + vertices, cursor);
    std::uint32_t at = ids[0];
    for (std::size_t i = L; i < n; ++i) {
        at = exits[cursor[at]++];
        out[i] = residue[at];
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
