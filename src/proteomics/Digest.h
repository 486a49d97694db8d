// Enzymes and the peptides they cut a protein into.
//
// Each enzyme cuts next to its site residues, on one side of them, and
// most not before a proline: trypsin after K or R not before P, asp-n
// before D, none nowhere (the protein is one peptide). The table of all of
// them is in Digest.cpp; AllEnzymes, EnzymeName and EnzymeCleavage tell it.
// Letters are matched in either case ('k' is a lysine too). Every cut is
// taken (no missed cleavages), so the peptides tile the protein.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// The enzymes of the table.
enum class Enzyme { Trypsin, TrypsinP, LysC, ArgC, GluC, AspN, Chymotrypsin, None };

/// Every enzyme, in the table's order (trypsin first, none last): the order
/// of the names in messages and help.
[[nodiscard]] std::span<const Enzyme> AllEnzymes() noexcept;

/// The enzyme called `name` in the table, letters of either case
/// ("trypsin", "Trypsin", "Lys-C", "Trypsin/P"), or by another name of
/// the field's tools ("no cleavage" for none, "V8-E" for glu-c); nothing for any other name.
[[nodiscard]] std::optional<Enzyme> EnzymeByName(std::string_view name) noexcept;

/// The enzyme's name as in the table ("trypsin", "lys-c"); it lives as long
/// as the program.
[[nodiscard]] std::string_view EnzymeName(Enzyme enzyme) noexcept;

/// All names, comma-separated ("trypsin, trypsin/p, ..."), for messages.
[[nodiscard]] std::string_view EnzymeNames() noexcept;

/// Where the enzyme cuts, in words: "after K/R not before P", "before D",
/// "nowhere". Throws std::bad_alloc.
[[nodiscard]] std::string EnzymeCleavage(Enzyme enzyme);

/// One enzyme's cleavage rule.
class Digest {
public:
    explicit Digest(Enzyme enzyme) noexcept;

    [[nodiscard]] Enzyme GetEnzyme() const noexcept { return m_enzyme; }

    /// Whether `c` is one of the enzyme's site residues (K and R for
    /// trypsin, D for asp-n; none for none).
    [[nodiscard]] bool IsSite(char c) const noexcept { return m_site[static_cast<unsigned char>(c)] != 0; }

    /// Whether the enzyme cuts on the C-terminal side of its sites (all but
    /// asp-n, which cuts before D).
    [[nodiscard]] bool CutsAfterSite() const noexcept { return m_after; }

    /// Whether the enzyme cuts between the residues `before` and `after`.
    [[nodiscard]] bool Cuts(char before, char after) const noexcept
    {
        if (!m_after)
            return IsSite(after);
        return IsSite(before) && m_proline[static_cast<unsigned char>(after)] == 0;
    }

    /// Whether a cut before P is blocked (trypsin, lys-c: "not before P").
    [[nodiscard]] bool BlockedByProline() const noexcept { return m_blockedByProline; }

    /// Whether the enzyme cuts `protein` between positions i-1 and i, for
    /// 0 < i < protein.size(); false elsewhere.
    [[nodiscard]] bool CutsBefore(std::string_view protein, std::size_t i) const noexcept;

    /// Replaces `ends` by the end (exclusive) of each peptide of `protein`,
    /// in order: the last is protein.size(). An empty protein has none.
    void Peptides(std::string_view protein, std::vector<std::uint32_t>& ends) const;

    /// Within the peptide [begin, end) of a protein, the position of the
    /// residue that stays in place in a decoy: its last residue for a
    /// C-terminal cutter (the K or R of a tryptic peptide, and the last
    /// residue of the protein's last peptide, whatever it is), its first
    /// for asp-n (the D, and the first residue of the protein); end for an
    /// empty peptide.
    [[nodiscard]] std::size_t KeptResidue(std::size_t begin, std::size_t end) const noexcept
    {
        if (begin >= end)
            return end;
        return m_after ? end - 1 : begin;
    }

private:
    Enzyme m_enzyme;
    bool m_after = true;
    bool m_blockedByProline = false;
    /// The site residues in lower case, the first repeated to fill all four
    /// (none for none): compared 16 residues at a time.
    std::array<char, 4> m_letters{};
    bool m_hasSites = false;
    std::array<unsigned char, 256> m_site{};    ///< 1 for a site residue
    std::array<unsigned char, 256> m_proline{}; ///< 1 for P when a cut before P is blocked
};

} // namespace zufall::proteomics
