#include "proteomics/TargetDecoyBuild.h"


#include <algorithm>

namespace zufall::proteomics {

namespace {

// Bytes of plain FASTA per peptide of 7 or more residues, a little fewer
// than measured, so that the table of target peptides reserved from the
// inputs' sizes rarely has to grow: 19.5 for trypsin (19.3 for trypsin/p,
// 19.1 for chymotrypsin, 24 to 27 for the other enzymes) in the benchmark
// database of random proteins of 400 residues, 60 to a line; 23 for
// trypsin (22 to 32) in a real one of 459503 proteins, more of whose
// peptides recur (39 bytes per distinct tryptic peptide there). Without
// cuts (-e none) a peptide is a whole protein: nothing is reserved.
constexpr std::uint64_t BytesPerPeptide = 19;

} // namespace

TargetDecoyBuild::Worker::Worker(DecoyMethod method, Enzyme enzyme, const PeptideSet* avoided)
    : maker(method, enzyme, avoided), peptides(Digest(enzyme))
{
}

TargetDecoyBuild::TargetDecoyBuild(DecoyMethod method, Enzyme enzyme, bool countOverlap, std::uint64_t seed,
                                   unsigned workers)
    : m_enzyme(enzyme), m_countOverlap(countOverlap),
      m_needTargets(method == DecoyMethod::Shuffle || countOverlap),
      m_reverseAsRead(method == DecoyMethod::Reverse && !countOverlap), m_seed(seed)
{
    m_workers.reserve(workers);
    for (unsigned w = 0; w < std::max(workers, 1u); ++w)
        m_workers.emplace_back(method, enzyme, method == DecoyMethod::Shuffle ? &m_targets : nullptr);
}

TargetDecoyBuild::~TargetDecoyBuild() = default;

void TargetDecoyBuild::Reserve(std::uint64_t plainBytes)
{
    if (Reserves())
        m_targets.Reserve(static_cast<std::size_t>(plainBytes / BytesPerPeptide));
}

void TargetDecoyBuild::AddTarget(unsigned worker, std::string_view target)
{
    if (m_needTargets)
        m_workers[worker].peptides.Insert(target, m_targets);
}

void TargetDecoyBuild::EndTargets(unsigned threads)
{
    for (Worker& worker : m_workers)
        worker.peptides.InsertRest(m_targets);
    if (m_needTargets)
        m_targets.Order(threads);
}

void TargetDecoyBuild::MakeDecoys(unsigned worker, std::span<const std::string_view> targets,
                                  std::span<const std::uint64_t> numbers)
{
    Worker& w = m_workers[worker];
    w.targets = targets;
    if (m_reverseAsRead)
        return;
    w.streams.clear();
    for (const std::uint64_t number : numbers)
        w.streams.emplace_back(models::StreamKey{m_seed, models::StreamUse::Decoy, number - 1, 0});
    // The share's decoys together, so that the look-ups of its shuffled
    // peptides in the table of target peptides are done together.
    w.maker.MakeAll(targets, w.streams, w.decoys);
    if (m_countOverlap)
        for (const std::string& decoy : w.decoys)
            w.peptides.Count(decoy, m_targets, w.overlap);
}

TargetDecoyCounts TargetDecoyBuild::Counts()
{
    TargetDecoyCounts counts;
    for (Worker& worker : m_workers) {
        if (m_countOverlap)
            worker.peptides.CountRest(m_targets, worker.overlap);
        counts.overlap.peptides += worker.overlap.peptides;
        counts.overlap.shared += worker.overlap.shared;
        counts.reshuffled += worker.maker.Reshuffled();
        counts.unresolved += worker.maker.Unresolved();
    }
    counts.targetPeptides = m_targets.Size();
    counts.tableBytes = m_targets.Bytes();
    return counts;
}

} // namespace zufall::proteomics
