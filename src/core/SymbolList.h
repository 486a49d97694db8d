// The alphabet a sequence is drawn from: an ordered list of at most 20
// single-byte strings, each with a mark that only the user sets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zufall {

class SymbolList {
public:
    /// Most entries the list ever holds.
    static constexpr int Capacity = 20;

    /// The twenty one-letter amino-acid codes in lower case, "a" first, "y" last.
    [[nodiscard]] static const std::vector<std::string>& Defaults();

    /// A list holding the defaults, none marked.
    SymbolList();
    /// A list holding `entries` in this order, none marked. Throws
    /// std::length_error for more than Capacity entries.
    explicit SymbolList(std::vector<std::string> entries);

    /// Number of entries, 0 to Capacity.
    [[nodiscard]] int Count() const noexcept { return static_cast<int>(m_entries.size()); }
    /// The entry at `index` (0-based). Throws EStringListError
    /// "List index out of bounds (%d)" for an index outside 0..Count()-1.
    [[nodiscard]] const std::string& Entry(int index) const;
    /// Whether the entry at `index` is marked. Throws like Entry().
    [[nodiscard]] bool IsMarked(int index) const;
    /// Sets or clears the mark of the entry at `index`. Throws like Entry().
    void SetMarked(int index, bool marked);

    /// Appends `text` as a new, unmarked entry after the last one. Does
    /// nothing for an empty text or when Count() is not less than Capacity.
    /// Returns whether the entry was appended.
    bool Add(const std::string& text);
    /// Removes every marked entry; the others keep their order. Returns how
    /// many entries were removed.
    int RemoveMarked();

    /// The entries in list order, without marks.
    [[nodiscard]] std::vector<std::string> Entries() const;

private:
    void CheckIndex(int index) const;

    struct Item {
        std::string text;
        bool marked = false;
    };
    std::vector<Item> m_entries;
};

} // namespace zufall
