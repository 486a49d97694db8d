// Decoy proteins for target-decoy searches: reversed, reversed per peptide,
// or shuffled per peptide, with each peptide's cut residue kept in place so
// that digesting a decoy gives peptides of the target's lengths and ends.
// Shuffled peptides that equal a target peptide are shuffled again.
#pragma once

#include "models/RandomStream.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// How a decoy is made from its target.
enum class DecoyMethod {
    Reverse,       ///< the whole protein reversed
    PseudoReverse, ///< each peptide reversed, its kept residue (Digest::KeptResidue) in place
    Shuffle,       ///< each peptide shuffled, its kept residue in place
};

/// Makes decoys one target at a time; keeps its working memory between
/// targets.
class DecoyMaker {
public:
    /// Shuffles of a peptide in all, the first included, while it still
    /// equals a target peptide.
    static constexpr unsigned MaxShuffles = 10;

    /// `targets`, when given, holds the target peptides that a shuffled
    /// peptide of MinComparedPeptide residues or more is shuffled again to
    /// avoid; it must outlive the maker. Reverse and PseudoReverse ignore it.
    DecoyMaker(DecoyMethod method, Enzyme enzyme, const PeptideSet* targets = nullptr);

    /// Writes the decoy of `target` to `out`: the same length and
    /// composition. Shuffle draws from `stream`: first a
    /// Fisher-Yates shuffle of each peptide's free residues (all but the
    /// kept one), from the first peptide to the last, each a call of
    /// models::DescendingDraws; then, in the same order, each peptide of
    /// MinComparedPeptide residues or more that equals a target peptide is
    /// shuffled again the same way, until it does not or MaxShuffles
    /// shuffles are done. A peptide whose free residues are all
    /// alike is not shuffled again.
    void Make(std::string_view target, models::RandomStream& stream, std::string& out);

    /// The same for many targets at once, each with its own stream:
    /// decoys[i] is Make(targets[i], streams[i]), and streams[i] is read as
    /// Make would. The look-ups of all their shuffled peptides are done
    /// together.
    void MakeAll(std::span<const std::string_view> targets, std::span<models::RandomStream> streams,
                 std::vector<std::string>& decoys);

    /// Peptides shuffled more than once so far.
    [[nodiscard]] std::uint64_t Reshuffled() const noexcept { return m_reshuffled; }
    /// Peptides still equal to a target peptide after MaxShuffles shuffles
    /// (or after one, when they cannot change).
    [[nodiscard]] std::uint64_t Unresolved() const noexcept { return m_unresolved; }

private:
    void PseudoReverse(std::string_view target, std::string& out);
    void ShuffleFree(char* free, std::size_t n, models::RandomStream& stream);
    void FirstShuffles(std::uint32_t record, std::string_view target, models::RandomStream& stream,
                       std::string& out);
    void Reshuffle(std::string_view target, std::uint32_t begin, std::uint32_t end, models::RandomStream& stream,
                   std::string& out);

    DecoyMethod m_method;
    Digest m_digest;
    const PeptideSet* m_targets;
    std::vector<std::uint32_t> m_ends;
    /// A peptide's free residues that are shuffled: the first's position
    /// and the last's index among them (1 or more).
    struct Run {
        std::uint32_t from, top;
    };
    std::vector<Run> m_runs;
    /// The draws of a peptide's shuffle kept on the stack, up to a peptide
    /// of this many free residues and one more.
    static constexpr std::uint32_t PeptidePicks = 64;
    std::vector<std::uint32_t> m_picks; ///< the draws of a longer peptide's shuffle
    std::string m_reversed; ///< the target reversed, and spare bytes
    struct Check {
        std::uint32_t record, begin, end;
    };
    std::vector<Check> m_checks;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_found;
    std::uint64_t m_reshuffled = 0;
    std::uint64_t m_unresolved = 0;
};

/// Convenience: the decoy of one target, drawn from the stream `key`
/// (seed 0, record 0 unless given).
[[nodiscard]] std::string MakeDecoy(std::string_view target, DecoyMethod method, Enzyme enzyme,
                                    const models::StreamKey& key = {0, models::StreamUse::Decoy},
                                    const PeptideSet* targets = nullptr);

} // namespace zufall::proteomics
