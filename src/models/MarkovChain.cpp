#include "MarkovChain.h"

#include "Draws.h"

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
    m_positions.resize(n);
    for (std::size_t p = 0; p < n; ++p)
        m_positions[cursor[m_context[p]]++] = static_cast<std::uint32_t>(p);
}

std::string MarkovChain::Draw(std::size_t length, std::uint32_t& seed) const
{
    std::string out;
    const std::size_t n = m_context.size();
    if (n == 0 || length == 0)
        return out;
    out.reserve(length);
    DrawStream draws(seed);
    const std::uint32_t start = draws.Index(static_cast<std::uint32_t>(n));
    out.append(m_circle, start, std::min<std::size_t>(m_order, length));
    // The context after an occurrence at p is the one at p + 1 (on the
    // circle), so no look-up is needed while drawing.
    std::uint32_t context = m_context[start];
    while (out.size() < length) {
        const std::uint32_t first = m_offsets[context];
        const std::uint32_t p = m_positions[first + draws.Index(m_offsets[context + 1] - first)];
        out.push_back(m_circle[p + m_order]);
        context = m_context[p + 1 == n ? 0 : p + 1];
    }
    return out;
}

} // namespace zufall::models
