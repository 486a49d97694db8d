// Numbering the distinct L-lets (substrings of length L) of a text: the
// common ground of the k-let shuffle and the Markov chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zufall::models {

/// Gives each distinct L-let of a text a number, 0, 1, ... in the order of
/// first occurrence, so that the numbers depend on the text alone. Keeps
/// its tables between calls: one object serves many records cheaply.
class KletIndex {
public:
    /// With `wideTables`, pairs of bytes are numbered through a table of
    /// 2^16 entries (256 KiB, kept), which pays when one object numbers
    /// many texts; without, through one sized to the text's alphabet.
    explicit KletIndex(bool wideTables = false) : m_wideTables(wideTables) {}

    /// ids[p] = number of text[p, p+L) for p in 0..count-1, where
    /// count + L - 1 <= text.size(). Returns the number of distinct L-lets.
    /// L = 0 numbers every position 0.
    [[nodiscard]] std::uint32_t Number(std::string_view text, std::size_t length, std::size_t count,
                         std::vector<std::uint32_t>& ids);

private:
    [[nodiscard]] std::uint32_t NumberDirect(const std::uint64_t* keys, std::size_t count, std::uint64_t space,
                               std::uint32_t* ids);

    bool m_wideTables;
    std::vector<std::uint32_t> m_direct;  ///< key -> number + 1, 0: unseen (all 0 between calls)
    std::vector<std::uint64_t> m_used;    ///< the keys met, in the order of their numbers
    std::vector<std::uint64_t> m_keys;    ///< key at each position
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t number = 0;
        std::uint32_t stamp = 0; ///< the call that filled it; 0: none
    };
    std::vector<Slot> m_slots;   ///< packed keys too wide for a direct table
    std::uint32_t m_stamp = 0;
    std::unordered_map<std::string_view, std::uint32_t> m_strings;
};

} // namespace zufall::models
