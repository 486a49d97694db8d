#include "Digest.h"

#include <utility>

namespace zufall::models {

namespace {

struct EnzymeRule {
    Enzyme enzyme;
    std::string_view name;
    std::string_view sites;
    bool after;
    bool notBeforeProline;
};

constexpr EnzymeRule Rules[] = {
    {Enzyme::Trypsin, "trypsin", "KR", true, true},
    {Enzyme::TrypsinP, "trypsin/p", "KR", true, false},
    {Enzyme::LysC, "lys-c", "K", true, true},
    {Enzyme::ArgC, "arg-c", "R", true, true},
    {Enzyme::GluC, "glu-c", "E", true, true},
    {Enzyme::AspN, "asp-n", "D", false, false},
    {Enzyme::Chymotrypsin, "chymotrypsin", "FWYL", true, true},
    {Enzyme::None, "none", "", true, false},
};

const EnzymeRule& RuleOf(Enzyme enzyme) noexcept
{
    for (const auto& rule : Rules)
        if (rule.enzyme == enzyme)
            return rule;
    return Rules[0];
}

} // namespace

std::optional<Enzyme> EnzymeByName(std::string_view name) noexcept
{
    for (const auto& rule : Rules)
        if (rule.name == name)
            return rule.enzyme;
    return std::nullopt;
}

std::string_view EnzymeName(Enzyme enzyme) noexcept
{
    return RuleOf(enzyme).name;
}

std::string_view EnzymeNames() noexcept
{
    return "trypsin, trypsin/p, lys-c, arg-c, glu-c, asp-n, chymotrypsin, none";
}

Digest::Digest(Enzyme enzyme) noexcept : m_enzyme(enzyme)
{
    const auto& rule = RuleOf(enzyme);
    m_after = rule.after;
    if (rule.notBeforeProline) {
        m_proline['P'] = 1;
        m_proline['p'] = 1;
    }
    for (const char c : rule.sites) {
        m_site[static_cast<unsigned char>(c)] = 1;
        m_site[static_cast<unsigned char>(c - 'A' + 'a')] = 1;
    }
}

bool Digest::CutsBefore(std::string_view protein, std::size_t i) const noexcept
{
    if (i == 0 || i >= protein.size())
        return false;
    if (!m_after)
        return IsSite(protein[i]);
    return IsSite(protein[i - 1]) && m_proline[static_cast<unsigned char>(protein[i])] == 0;
}

void Digest::Peptides(std::string_view protein, std::vector<std::uint32_t>& ends) const
{
    const std::size_t n = protein.size();
    ends.resize(n + 1);
    std::uint32_t* out = ends.data();
    std::size_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(protein.data());
    // Without branches: sites are frequent and irregular, so a branch per
    // residue would be mispredicted often. Every position is written, and
    // the count moves on only past a cut.
    if (m_after) {
        for (std::size_t i = 1; i < n; ++i) {
            out[count] = static_cast<std::uint32_t>(i);
            count += m_site[p[i - 1]] & ~m_proline[p[i]] & 1u;
        }
    } else {
        for (std::size_t i = 1; i < n; ++i) {
            out[count] = static_cast<std::uint32_t>(i);
            count += m_site[p[i]];
        }
    }
    if (n > 0)
        out[count++] = static_cast<std::uint32_t>(n);
    ends.resize(count);
}

std::size_t Digest::KeptResidue(std::string_view protein, std::size_t begin, std::size_t end) const noexcept
{
    if (begin >= end)
        return end;
    if (m_after)
        return IsSite(protein[end - 1]) ? end - 1 : end;
    return IsSite(protein[begin]) ? begin : end;
}

} // namespace zufall::models
