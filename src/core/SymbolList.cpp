/*
 * Keeps each symbol and its mark in one item, so appending and removing cannot part them. Entries
 * come in through the constructor and Add, and both hold the count to Capacity. The indexed
 * methods pass CheckIndex before they touch the vector. Entries() hands out copies, which later
 * changes to the list do not reach.
 */
#include "core/SymbolList.h"

#include "core/Errors.h"

#include <algorithm>
#include <stdexcept>

namespace zufall {

const std::vector<std::string>& SymbolList::Defaults()
{
    // Built on the first call and shared afterwards. The order matters, since a drawn index picks
    // an entry by its position.
    static const std::vector<std::string> defaults{"a", "c", "d", "e", "f", "g", "h",
                                                   "i", "k", "l", "m", "n", "p", "q",
                                                   "r", "s", "t", "v", "w", "y"};
    return defaults;
}

SymbolList::SymbolList() : SymbolList(Defaults()) {}

SymbolList::SymbolList(std::vector<std::string> entries)
{
    if (entries.size() > static_cast<std::size_t>(Capacity))
        throw std::length_error("a symbol list holds at most 20 entries");
    m_entries.reserve(entries.size());
    for (auto& text : entries)
        m_entries.push_back({std::move(text), false});
}

void SymbolList::CheckIndex(int index) const
{
    // On an empty list even index 0 throws. Negative values are caught here, before the callers
    // cast the index to an unsigned type.
    if (index < 0 || index >= Count())
        throw EStringListError(index);
}

const std::string& SymbolList::Entry(int index) const
{
    CheckIndex(index);
    return m_entries[static_cast<std::size_t>(index)].text;
}

bool SymbolList::IsMarked(int index) const
{
    CheckIndex(index);
    return m_entries[static_cast<std::size_t>(index)].marked;
}

void SymbolList::SetMarked(int index, bool marked)
{
    CheckIndex(index);
    m_entries[static_cast<std::size_t>(index)].marked = marked;
}

bool SymbolList::Add(const std::string& text)
{
    // Duplicates are accepted: a symbol listed twice fills two positions.
    if (text.empty())
        return false;
    // Signed comparison on purpose: the count is an int everywhere it is shown.
    if (!(Count() < Capacity))
        return false;
    m_entries.push_back({text, false});
    return true;
}

int SymbolList::RemoveMarked()
{
    const auto before = m_entries.size();
    // Kept items move forward in order and the leftover tail is erased, so later indices shift:
    // with 1 and 3 of five entries marked, the old index 4 becomes 2.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Item& item) { return item.marked; }),
                    m_entries.end());
    return static_cast<int>(before - m_entries.size());
}

std::vector<std::string> SymbolList::Entries() const
{
    std::vector<std::string> texts;
    texts.reserve(m_entries.size());
    for (const auto& item : m_entries)
        texts.push_back(item.text);
    return texts;
}

} // namespace zufall
