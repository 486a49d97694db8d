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

    // Symbols as digits 0..sigma-1; an L-let is then a number in base sigma.
    std::array<std::uint32_t, 256> digit{};
    std::uint32_t sigma = 0;
    {
        std::array<bool, 256> seen{};
        for (const char c : text.substr(0, count + length - 1)) {
            const auto b = static_cast<unsigned char>(c);
            if (!seen[b]) {
                seen[b] = true;
                digit[b] = sigma++;
            }
        }
    }
    // sigma^L, or 0 when it does not fit in 63 bits.
    std::uint64_t space = 1;
    for (std::size_t i = 0; i < length && space != 0; ++i)
        space = space > (std::uint64_t{1} << 62) / sigma ? 0 : space * sigma;

    std::uint32_t next = 0;
    if (space == 0) {
        m_strings.clear();
        for (std::size_t p = 0; p < count; ++p) {
            const auto [it, added] = m_strings.try_emplace(text.substr(p, length), next);
            if (added)
                ++next;
            ids[p] = it->second;
        }
        return next;
    }

    std::uint64_t top = space / sigma; // weight of an L-let's first symbol
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < length; ++i)
        key = key * sigma + digit[static_cast<unsigned char>(text[i])];
    auto advance = [&](std::size_t p) { // key of position p+1 from key of p
        key = (key - digit[static_cast<unsigned char>(text[p])] * top) * sigma +
              digit[static_cast<unsigned char>(text[p + length])];
    };

    // A direct table while it is no larger than a few times the text: its
    // cost is then paid by the text anyway.
    if (space <= 4 * count + 4096) {
        if (m_direct.size() < space)
            m_direct.resize(space, 0);
        m_used.clear();
        for (std::size_t p = 0; p < count; ++p) {
            std::uint32_t& slot = m_direct[key];
            if (slot == 0) {
                slot = ++next;
                m_used.push_back(key);
            }
            ids[p] = slot - 1;
            if (p + 1 < count)
                advance(p);
        }
        // Clear only what was used, so the table costs nothing per record.
        for (const std::uint64_t used : m_used)
            m_direct[used] = 0;
        return next;
    }

    m_packed.clear();
    for (std::size_t p = 0; p < count; ++p) {
        const auto [it, added] = m_packed.try_emplace(key, next);
        if (added)
            ++next;
        ids[p] = it->second;
        if (p + 1 < count)
            advance(p);
    }
    return next;
}

} // namespace zufall::models
