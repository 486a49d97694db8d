#include "models/KletIndex.h"

#include <algorithm>
#include <array>
#include <bit>

namespace zufall::models {

namespace {

// Keys up to this many entries are numbered through a direct table (when
// tables are kept); wider ones are hashed. The table is cleared entry by
// entry after use, so its size costs memory, not time per text.
constexpr std::uint64_t DirectLimit = std::uint64_t{1} << 18;

// The number of `key` in a direct table (entries: number + 1, 0 for keys
// not met yet), giving it the next number if it is new. Without a branch:
// in short texts most keys are new, in long ones most are not, and neither
// is predictable. The stores are made either way; for a key met before
// they write what is there, and used[next] is overwritten by the next new key.
inline std::uint32_t Enter(std::uint32_t* table, std::uint64_t key, std::uint64_t* used, std::uint32_t& next)
{
    // Arithmetic rather than a choice, which the compiler turns into the
    // very branch this avoids.
    const std::uint32_t slot = table[key];
    const std::uint32_t added = slot == 0 ? 1 : 0;
    const std::uint32_t number = slot - 1 + ((0u - added) & (next + 1));
    table[key] = number + 1;
    used[next] = key;
    next += added;
    return number;
}

} // namespace

std::uint32_t KletIndex::NumberDirect(const std::uint64_t* keys, std::size_t count, std::uint64_t space,
                                      std::uint32_t* ids)
{
    if (m_direct.size() < space)
        m_direct.resize(space, 0);
    std::uint32_t* const table = m_direct.data();
    std::uint32_t next = 0;
    std::uint64_t* const used = m_used.data();
    for (std::size_t p = 0; p < count; ++p)
        ids[p] = Enter(table, keys[p], used, next);
    // Clear only what was used, so the table costs nothing per text.
    for (std::uint32_t i = 0; i < next; ++i)
        table[m_used[i]] = 0;
    return next;
}

std::uint32_t KletIndex::Number(std::string_view text, std::size_t length, std::size_t count,
                                std::vector<std::uint32_t>& ids)
{
    ids.resize(count);
    if (count == 0)
        return 0;
    std::uint32_t* const out = ids.data();
    if (length == 0) {
        std::fill(out, out + count, 0);
        return 1;
    }
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());

    // Single residues and pairs: the bytes themselves are the key, into a
    // table of 256 or 65536 entries.
    if (length == 1 || (length == 2 && m_wideTables)) {
        if (m_used.size() < count)
            m_used.resize(count);
        const std::size_t space = std::size_t{1} << (8 * length);
        if (m_direct.size() < space)
            m_direct.resize(space, 0);
        std::uint32_t* const table = m_direct.data();
        std::uint64_t* const used = m_used.data();
        std::uint32_t next = 0;
        if (length == 1) {
            // Few distinct bytes: new ones are rare and their branch is
            // predicted, while storing every time would chain each key's
            // updates one after another.
            for (std::size_t p = 0; p < count; ++p) {
                std::uint32_t slot = table[bytes[p]];
                if (slot == 0) {
                    used[next] = bytes[p];
                    slot = ++next;
                    table[bytes[p]] = slot;
                }
                out[p] = slot - 1;
            }
        } else {
            std::uint32_t key = bytes[0];
            for (std::size_t p = 0; p < count; ++p) {
                key = ((key << 8) | bytes[p + 1]) & 0xFFFFu;
                out[p] = Enter(table, key, used, next);
            }
        }
        for (std::uint32_t i = 0; i < next; ++i)
            table[m_used[i]] = 0;
        return next;
    }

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
            out[p] = it->second;
        }
        return next;
    }

    const std::uint64_t space = std::uint64_t{1} << (bits * length);
    const std::uint64_t mask = space - 1;
    m_keys.resize(count);
    std::uint64_t* const keys = m_keys.data();
    std::uint64_t key = 0;
    for (std::size_t i = 0; i + 1 < length; ++i)
        key = (key << bits) | digit[bytes[i]];
    // Key of position p: the one before it, shifted, with text[p+L-1] added.
    for (std::size_t p = 0; p < count; ++p) {
        key = ((key << bits) | digit[bytes[p + length - 1]]) & mask;
        keys[p] = key;
    }

    // A table kept for many texts may be wide; one made for a single text
    // must cost no more than the text itself.
    if (space <= (m_wideTables ? DirectLimit : 4 * count + 4096)) {
        if (m_used.size() < count)
            m_used.resize(count);
        return NumberDirect(keys, count, space, out);
    }

    // Open addressing with linear probing, at most half full. A slot
    // belongs to this call only if it carries this call's stamp, so the
    // table is never cleared, only grown (and then restamped).
    std::size_t capacity = 64;
    while (capacity < 2 * count)
        capacity *= 2;
    if (m_slots.size() < capacity || ++m_stamp == 0) {
        m_slots.assign(std::max(capacity, m_slots.size()), Slot{});
        m_stamp = 1;
    }
    const std::size_t mask64 = m_slots.size() - 1;
    const unsigned shift = static_cast<unsigned>(64 - std::countr_zero(m_slots.size()));
    Slot* const slots = m_slots.data();
    const std::uint32_t stamp = m_stamp;
    for (std::size_t p = 0; p < count; ++p) {
        // Fibonacci hashing: the multiplier is 2^64 divided by the golden ratio.
        std::size_t at = static_cast<std::size_t>((keys[p] * 0x9E3779B97F4A7C15u) >> shift);
        while (slots[at].stamp == stamp && slots[at].key != keys[p])
            at = (at + 1) & mask64;
        if (slots[at].stamp != stamp)
            slots[at] = {keys[p], next++, stamp};
        out[p] = slots[at].number;
    }
    return next;
}

} // namespace zufall::models
