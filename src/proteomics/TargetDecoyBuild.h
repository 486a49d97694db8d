// The two passes that make a target-decoy database, without its input or
// output: the first puts the targets' searched peptides into the table of
// target peptides, the second makes each target's decoys with that table
// (shuffles avoid its peptides; the report counts the decoy peptides it
// holds).
#pragma once

#include "models/Reverse.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// What a build found, summed over its workers. The overlaps are of
/// searched peptides (PeptideRules) and counted only for the report: the
/// decoys' (and their first draws') peptides, and those of them that are
/// target peptides, exactly and with I and L alike.
struct TargetDecoyCounts {
    PeptideOverlap exact, folded, exactFirst, foldedFirst;
    DecoyCounts decoys;                 ///< DecoyMaker::Counts, summed
    std::size_t targetPeptides = 0;     ///< distinct searched target peptides, I/L folded as the rules say
    std::size_t decoyPeptides = 0;      ///< the same of the decoys (report only)
    std::size_t tableBytes = 0;         ///< bytes of the table of target peptides the gates use
};

/// One target-decoy build on `workers` worker threads, each with its own
/// index 0 to workers - 1 and its own working memory; the tables are
/// shared. Pass 1 (AddTarget on each target, then EndTargets) comes before
/// pass 2 (MakeDecoys), and is needed only when NeedsTargets. The decoys
/// and counts are the same however the targets are split among the
/// workers and in whatever order they come: each peptide's decoy draws
/// from a stream of its own (DecoyMaker).
///
/// Threads: calls with different worker indices may run at once, within a
/// pass; EndTargets and Counts run alone.
class TargetDecoyBuild {
public:
    /// `report`: whether pass 2 counts what TargetDecoyCounts holds beyond
    /// the decoys' counts (a second table of the other I/L folding, and
    /// one of the decoys' peptides). `copies`: decoys per target, at
    /// least 1. `workers` at least 1.
    TargetDecoyBuild(DecoyMethod method, Enzyme enzyme, const PeptideRules& rules, const DecoyGates& gates,
                     bool report, std::uint64_t seed, unsigned workers, unsigned copies = 1);
    ~TargetDecoyBuild();
    TargetDecoyBuild(const TargetDecoyBuild&) = delete;
    TargetDecoyBuild& operator=(const TargetDecoyBuild&) = delete;

    /// Whether pass 2 needs the targets' peptides: for shuffles, and for
    /// the report.
    [[nodiscard]] bool NeedsTargets() const noexcept { return m_needTargets; }

    /// Whether Reserve sizes the table: when the targets are needed and the
    /// enzyme cuts. Otherwise the inputs' sizes need not be asked for.
    [[nodiscard]] bool Reserves() const noexcept { return m_needTargets && m_enzyme != Enzyme::None; }

    /// Sizes the tables for targets of about `plainBytes` bytes of plain
    /// FASTA in all, before pass 1, so that they rarely grow while they go
    /// in. Nothing unless Reserves. Throws EOutOfMemory.
    void Reserve(std::uint64_t plainBytes);

    /// Pass 1, on worker `worker`: the searched peptides of `target` go
    /// into the table (a batch at a time); nothing unless NeedsTargets.
    void AddTarget(unsigned worker, std::string_view target);
    /// Ends pass 1: the workers' last batches go in and the tables are
    /// ordered on `threads` threads.
    void EndTargets(unsigned threads);

    /// Pass 2, on worker `worker`: makes the decoys of `targets`, which
    /// must stay as they are until the decoys are read with Decoy.
    void MakeDecoys(unsigned worker, std::span<const std::string_view> targets);
    /// Decoy number `copy` (from 0) of targets[k] of the worker's last
    /// MakeDecoys; the view lasts until the worker's next Decoy or
    /// MakeDecoys.
    [[nodiscard]] std::string_view Decoy(unsigned worker, std::size_t k, unsigned copy = 0)
    {
        // Inline: called once a record, on the path of the whole database.
        Worker& w = *m_workers[worker];
        if (!m_reverseAsRead)
            return w.decoys[copy][k];
        const std::string_view target = w.targets[k];
        w.reversed.resize(target.size());
        models::CopyReversed(target.data(), target.size(), w.reversed.data());
        return w.reversed;
    }

    /// The counts of the decoys made so far; the overlaps once every
    /// worker's last decoys are counted, which this does.
    [[nodiscard]] TargetDecoyCounts Counts();

private:
    /// What one worker thread makes decoys with.
    struct Worker {
        Worker(DecoyMethod method, Enzyme enzyme, std::uint64_t seed, const PeptideSet* avoided,
               const PeptideRules& rules, const PeptideRules& other, const DecoyGates& gates, bool report);
        DecoyMaker maker;
        PeptideBatch gatePeptides, otherPeptides;           ///< pass 1: into each table
        PeptideBatch gateCount, otherCount, gateFirst, otherFirst; ///< pass 2: the report's
        PeptideOverlap gateOverlap, otherOverlap, gateFirstOverlap, otherFirstOverlap;
        std::span<const std::string_view> targets;
        std::vector<std::vector<std::string>> decoys; ///< [copy][k]
        std::string reversed;
    };

    Enzyme m_enzyme;
    PeptideRules m_rules;
    bool m_report;
    bool m_needTargets;
    bool m_shuffle;
    /// Whole proteins reversed without a report: no maker is needed, and
    /// Decoy reverses each target as it is read, into memory the worker
    /// keeps.
    bool m_reverseAsRead;
    unsigned m_copies;
    PeptideSet m_targets;      ///< folded as the rules say: the gates'
    PeptideSet m_otherTargets; ///< the other folding (report only)
    PeptideSet m_decoyPeptides; ///< the decoys' (report only)
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace zufall::proteomics
