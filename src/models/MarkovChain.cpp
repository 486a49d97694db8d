#include "models/MarkovChain.h"

#include <algorithm>
#include <cstring>

namespace zufall::models {

MarkovChain::MarkovChain(std::string_view record, unsigned order) : m_record(record)
{
    const std::size_t n = record.size();
    if (n == 0)
        return;
    m_order = static_cast<unsigned>(std::min<std::size_t>(order, n - 1));
    // Order 0 draws positions of the record itself: nothing to estimate.
    if (m_order == 0)
        return;
    if (KletIndex::MostLets(record, m_order, n) <= std::size_t{1} << 16)
        Estimate(m_next16);
    else
        Estimate(m_next32);
}

template <typename Id>
void MarkovChain::Estimate(std::vector<Id>& next)
{
    const std::size_t n = m_record.size();
    std::vector<Id> context;
    KletIndex index;
    const std::uint32_t contexts = index.Number(m_record, m_order, n, context, true);
    m_offsets.assign(contexts + 1, 0);
    m_first.resize(contexts);
    m_residue.resize(contexts);
    std::uint32_t seen = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t c = context[p];
        ++m_offsets[c + 1];
        // Numbers go in the order of first occurrence.
        if (c == seen) {
            m_first[c] = static_cast<std::uint32_t>(p);
            m_residue[c] = At(p + m_order - 1);
            ++seen;
        }
    }
    for (std::uint32_t c = 0; c < contexts; ++c)
        m_offsets[c + 1] += m_offsets[c];
    std::vector<std::uint32_t> cursor(m_offsets.begin(), m_offsets.end() - 1);
    // The context after an occurrence at p is the one at p + 1 (on the
    // circle); the residue it adds is that context's last.
    next.resize(n);
    for (std::size_t p = 0; p < n; ++p)
        next[cursor[context[p]]++] = context[p + 1 == n ? 0 : p + 1];
}

std::uint32_t MarkovChain::ContextAt(std::size_t position) const
{
    // The context's number is the rank of its first occurrence: found by
    // looking for that occurrence from the start, which for a frequent
    // context is near.
    const std::size_t n = m_record.size();
    const std::size_t L = m_order;
    const auto same = [&](std::size_t p) {
        if (p + L <= n && position + L <= n)
            return std::memcmp(m_record.data() + p, m_record.data() + position, L) == 0;
        for (std::size_t i = 0; i < L; ++i)
            if (At(p + i) != At(position + i))
                return false;
        return true;
    };
    std::size_t p = 0;
    while (p < position) {
        const void* hit = std::memchr(m_record.data() + p, m_record[position], position - p);
        if (hit == nullptr) {
            p = position;
            break;
        }
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - m_record.data());
        if (same(p))
            break;
        ++p;
    }
    const auto it = std::lower_bound(m_first.begin(), m_first.end(), static_cast<std::uint32_t>(p));
    return static_cast<std::uint32_t>(it - m_first.begin());
}

std::string MarkovChain::Draw(std::size_t length, RandomStream& draws) const
{
    std::string out;
    if (m_record.empty() || length == 0)
        return out;
    out.resize(length);
    Draw(length, draws, out.data());
    return out;
}

void MarkovChain::Draw(std::size_t length, RandomStream& draws, char* to) const
{
    const std::size_t n = m_record.size();
    if (n == 0 || length == 0)
        return;
    const std::uint32_t start = draws.Index(static_cast<std::uint32_t>(n));
    const std::size_t first = std::min<std::size_t>(m_order, length);
    for (std::size_t i = 0; i < first; ++i)
        to[i] = At(start + i);
    if (m_order == 0) {
        // One context, whose occurrences are the record's positions: every
        // bound is known ahead, so the draws are taken in groups, Chunk at
        // a time.
        constexpr std::size_t Chunk = 512;
        std::uint32_t bounds[Chunk], picks[Chunk];
        std::fill_n(bounds, Chunk, static_cast<std::uint32_t>(n));
        for (std::size_t i = first; i < length; i += Chunk) {
            const std::size_t take = std::min(Chunk, length - i);
            Draws(draws, bounds, picks, take);
            for (std::size_t j = 0; j < take; ++j)
                to[i + j] = m_record[picks[j]];
        }
        return;
    }
    if (first == length)
        return;
    const std::uint32_t context = ContextAt(start);
    if (!m_next16.empty())
        Walk(m_next16.data(), context, to, first, length, draws);
    else
        Walk(m_next32.data(), context, to, first, length, draws);
}

template <typename Id>
void MarkovChain::Walk(const Id* next, std::uint32_t context, char* to, std::size_t from, std::size_t length,
                       RandomStream& draws) const
{
    const std::uint32_t* const offsets = m_offsets.data();
    const char* const residue = m_residue.data();
    for (std::size_t i = from; i < length; ++i) {
        const std::uint32_t begin = offsets[context];
        context = next[begin + draws.SmallIndex(offsets[context + 1] - begin)];
        to[i] = residue[context];
    }
}

} // namespace zufall::models
