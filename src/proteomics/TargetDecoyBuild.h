// The two passes that make a target-decoy database, without its input or
// output: the first puts the targets' peptides into the table of target
// peptides, the second makes each target's decoy with that table (shuffles
// avoid its peptides; the report counts the decoy peptides it holds).
#pragma once

#include "models/Reverse.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics {

/// What a build found, summed over its workers.
struct TargetDecoyCounts {
    /// Decoy peptides of MinComparedPeptide residues or more, and those of
    /// them that are target peptides; both 0 unless the overlap is counted.
    PeptideOverlap overlap;
    std::uint64_t reshuffled = 0; ///< DecoyMaker::Reshuffled, summed
    std::uint64_t unresolved = 0; ///< DecoyMaker::Unresolved, summed
    std::size_t targetPeptides = 0; ///< distinct target peptides (PeptideSet::Size)
    std::size_t tableBytes = 0;     ///< bytes of the table of target peptides
};

/// One target-decoy build on `workers` worker threads, each with its own
/// index 0 to workers - 1 and its own working memory; the table of target
/// peptides is shared. Pass 1 (AddTarget on each target, then EndTargets)
/// comes before pass 2 (MakeDecoys), and is needed only when NeedsTargets.
/// The decoys and counts are the same however the targets are split among
/// the workers: each decoy draws from a stream of its own, keyed by the
/// run's seed and the target's number (StreamUse::Decoy, record number - 1).
///
/// Threads: calls with different worker indices may run at once, within a
/// pass; EndTargets and Counts run alone.
class TargetDecoyBuild {
public:
    /// `countOverlap`: whether pass 2 counts the decoy peptides that are
    /// target peptides (the report's figure). `workers` at least 1.
    TargetDecoyBuild(DecoyMethod method, Enzyme enzyme, bool countOverlap, std::uint64_t seed, unsigned workers);
    ~TargetDecoyBuild();
    TargetDecoyBuild(const TargetDecoyBuild&) = delete;
    TargetDecoyBuild& operator=(const TargetDecoyBuild&) = delete;

    /// Whether pass 2 needs the targets' peptides: for shuffles, and for
    /// counting the overlap.
    [[nodiscard]] bool NeedsTargets() const noexcept { return m_needTargets; }

    /// Whether Reserve sizes the table: when the targets are needed and the
    /// enzyme cuts. Otherwise the inputs' sizes need not be asked for.
    [[nodiscard]] bool Reserves() const noexcept { return m_needTargets && m_enzyme != Enzyme::None; }

    /// Sizes the table for targets of about `plainBytes` bytes of plain
    /// FASTA in all, before pass 1, so that it rarely grows while they go
    /// in. Nothing unless Reserves. Throws EOutOfMemory.
    void Reserve(std::uint64_t plainBytes);

    /// Pass 1, on worker `worker`: the peptides of `target` go into the
    /// table (a batch at a time); nothing unless NeedsTargets.
    void AddTarget(unsigned worker, std::string_view target);
    /// Ends pass 1: the workers' last batches go in and the table is
    /// ordered on `threads` threads.
    void EndTargets(unsigned threads);

    /// Pass 2, on worker `worker`: makes the decoys of `targets`, whose
    /// numbers (from 1, in the whole input) are `numbers`. Both must stay
    /// as they are until the decoys are read with Decoy.
    void MakeDecoys(unsigned worker, std::span<const std::string_view> targets, std::span<const std::uint64_t> numbers);
    /// The decoy of targets[k] of the worker's last MakeDecoys; the view
    /// lasts until the worker's next Decoy or MakeDecoys.
    [[nodiscard]] std::string_view Decoy(unsigned worker, std::size_t k)
    {
        // Inline: called once a record, on the path of the whole database.
        Worker& w = m_workers[worker];
        if (!m_reverseAsRead)
            return w.decoys[k];
        const std::string_view target = w.targets[k];
        w.reversed.resize(target.size());
        models::CopyReversed(target.data(), target.size(), w.reversed.data());
        return w.reversed;
    }

    /// The counts of the decoys made so far; the overlap once every
    /// worker's last decoys are counted, which this does.
    [[nodiscard]] TargetDecoyCounts Counts();

private:
    /// What one worker thread makes decoys with.
    struct Worker {
        Worker(DecoyMethod method, Enzyme enzyme, const PeptideSet* avoided);
        DecoyMaker maker;
        PeptideBatch peptides;
        PeptideOverlap overlap;
        std::span<const std::string_view> targets;
        std::vector<models::RandomStream> streams;
        std::vector<std::string> decoys;
        std::string reversed;
    };

    Enzyme m_enzyme;
    bool m_countOverlap;
    bool m_needTargets;
    /// Whole proteins reversed, their peptides not counted: no maker is
    /// needed, and Decoy reverses each target as it is read, into memory
    /// the worker keeps.
    bool m_reverseAsRead;
    std::uint64_t m_seed;
    PeptideSet m_targets;
    std::vector<Worker> m_workers;
};

} // namespace zufall::proteomics
