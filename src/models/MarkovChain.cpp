#include "models/MarkovChain.h"


#include <algorithm>

namespace zufall::models {

MarkovChain::MarkovChain(std::string_view record, unsigned order)
{
    const std::size_t n = record.size();
    if (n == 0)
        return;
    m_order = static_cast<unsigned>(std::min<std::size_t>(order, n - 1));
    m_circle.assign(record);
    m_circle.append(record.substr(0, m_order));
    KletIndex index;
    const std::uint32_t contexts = index.Number(m_circle, m_order, n, m_context);
    m_offsets.assign(contexts + 1, 0);
    for (std::size_t p = 0; p < n; ++p)
        ++m_offsets[m_context[p] + 1];
    for (std::uint32_t c = 0; c < contexts; ++c)
        m_offsets[c + 1] += m_offsets[c];
    std::vector<std::uint32_t> cursor(m_offsets.begin(), m_offsets.end() - 1);
    // The context after an occurrence at p is the one at p + 1 (on the
    // circle): kept with the occurrence, so that a draw reads one entry.
    m_steps.resize(n);
    for (std::size_t p = 0; p < n; ++p)
        m_steps[cursor[m_context[p]]++] = {m_context[p + 1 == n ? 0 : p + 1], m_circle[p + m_order]};
}

std::string MarkovChain::Draw(std::size_t length, RandomStream& draws) const
{
    std::string out;
    const std::size_t n = m_context.size();
    if (n == 0 || length == 0)
        return out;
    out.resize(length);
    char* const to = out.data();
    const std::uint32_t start = draws.Index(static_cast<std::uint32_t>(n));
    const std::size_t first = std::min<std::size_t>(m_order, length);
    std::copy_n(m_circle.data() + start, first, to);
    const Step* const steps = m_steps.data();
    if (m_order == 0) {
        // One context: every bound is known ahead, so the draws are taken
        // in groups, Chunk at a time.
        constexpr std::size_t Chunk = 512;
        std::uint32_t bounds[Chunk], picks[Chunk];
        std::fill_n(bounds, Chunk, static_cast<std::uint32_t>(n));
        for (std::size_t i = first; i < length; i += Chunk) {
            const std::size_t take = std::min(Chunk, length - i);
            Draws(draws, bounds, picks, take);
            for (std::size_t j = 0; j < take; ++j)
                to[i + j] = steps[picks[j]].residue;
        }
        return out;
    }
    const std::uint32_t* const offsets = m_offsets.data();
    std::uint32_t context = m_context[start];
    for (std::size_t i = first; i < length; ++i) {
        const std::uint32_t from = offsets[context];
        const Step step = steps[from + draws.SmallIndex(offsets[context + 1] - from)];
        to[i] = step.residue;
        context = step.next;
    }
    return out;
}

} // namespace zufall::models
