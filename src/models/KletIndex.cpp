#include "KletIndex.h"

#include <array>

namespace zufall::models {

std::uint32_t KletIndex::Number(std::string_view text, std::size_t length, std::size_t count,
                                std::vector<std::uint32_t>& ids)
{
    ids.assign(count, 0);
    if (count == 0)
        return 0;
    if (length == 0)
        return 1;

    // Symbols as digits 0..sigma-1 of `bits` bits each; an L-let is then
    // the number its digits spell, updated from one position to the next by
    // a shift and a mask, not a multiplication.
    const std::string_view used = text.substr(0, count + length - 1);
    std::array<std::uint8_t, 256> seen{};
    for (const char c : used)
        seen[static_cast<unsigned char>(c)] = 1;
    std::array<std::uint64_t, 256> digit{};
    std::uint32_t sigma = 0;
    for (std::size_t b = 0; b < seen.size(); ++b)
        if (seen[b] != 0)
            digit[b] = sigma++;
    unsigned bits = 1;
    while ((1u << bits) < sigma)
        ++bits;

    std::uint32_t next = 0;
    if (bits * length > 62) {
        m_strings.clear();
        for (std::size_t p = 0; p < count; ++p) {
            const auto [it, added] = m_strings.try_emplace(text.substr(p, length), next);
            if (added)
                ++next;
            ids[p] = it->second;
        }
        return next;
    }

    const std::uint64_t space = std::uint64_t{1} << (bits * length);
    const std::uint64_t mask = space - 1;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i + 1 < length; ++i)
        key = (key << bits) | digit[static_cast<unsigned char>(text[i])];
    // Key of position p: the one before it, shifted, with text[p+L-1] added.
    auto at = [&](std::size_t p) {
        key = ((key << bits) | digit[static_cast<unsigned char>(text[p + length - 1])]) & mask;
        return key;
    };

    // A direct table while it is no larger than a few times the text: its
    // cost is then paid by the text anyway.
    if (space <= 4 * count + 4096) {
        if (m_direct.size() < space)
            m_direct.resize(space, 0);
        m_used.clear();
        for (std::size_t p = 0; p < count; ++p) {
            const std::uint64_t k = at(p);
            std::uint32_t& slot = m_direct[k];
            if (slot == 0) {
                slot = ++next;
                m_used.push_back(k);
            }
            ids[p] = slot - 1;
        }
        // Clear only what was used, so the table costs nothing per record.
        for (const std::uint64_t k : m_used)
            m_direct[k] = 0;
        return next;
    }

    m_packed.clear();
    for (std::size_t p = 0; p < count; ++p) {
        const auto [it, added] = m_packed.try_emplace(at(p), next);
        if (added)
            ++next;
        ids[p] = it->second;
    }
    return next;
}

} // namespace zufall::models
