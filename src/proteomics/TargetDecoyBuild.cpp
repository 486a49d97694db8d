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
// peptides recur (39 bytes per distinct tryptic peptide there). Each
// missed cleavage allowed adds about as many stretches again (fewer where
// they grow past the longest searched). Without cuts (-e none) a peptide
// is a whole protein: nothing is reserved.
constexpr std::uint64_t BytesPerPeptide = 19;

PeptideRules OtherFolding(PeptideRules rules)
{
    rules.foldIL = !rules.foldIL;
    return rules;
}

} // namespace

TargetDecoyBuild::Worker::Worker(DecoyMethod method, Enzyme enzyme, std::uint64_t seed, const PeptideSet* avoided,
                                 const PeptideRules& rules, const PeptideRules& other, const DecoyGates& gates,
                                 bool report)
    : maker(method, enzyme, seed, avoided, rules, gates, report), gatePeptides(Digest(enzyme), rules),
      otherPeptides(Digest(enzyme), other), gateCount(Digest(enzyme), rules), otherCount(Digest(enzyme), other),
      gateFirst(Digest(enzyme), rules), otherFirst(Digest(enzyme), other)
{
}

TargetDecoyBuild::TargetDecoyBuild(DecoyMethod method, Enzyme enzyme, const PeptideRules& rules,
                                   const DecoyGates& gates, bool report, std::uint64_t seed, unsigned workers,
                                   unsigned copies)
    : m_enzyme(enzyme), m_rules(rules), m_report(report),
      m_needTargets(method == DecoyMethod::Shuffle || report), m_shuffle(method == DecoyMethod::Shuffle),
      m_reverseAsRead(method == DecoyMethod::Reverse && !report), m_copies(std::max(copies, 1u))
{
    m_workers.reserve(std::max(workers, 1u));
    for (unsigned w = 0; w < std::max(workers, 1u); ++w)
        m_workers.push_back(std::make_unique<Worker>(method, enzyme, seed, m_shuffle ? &m_targets : nullptr, rules,
                                                     OtherFolding(rules), gates, report));
}

TargetDecoyBuild::~TargetDecoyBuild() = default;

void TargetDecoyBuild::Reserve(std::uint64_t plainBytes)
{
    if (!Reserves())
        return;
    const auto peptides = static_cast<std::size_t>(plainBytes / BytesPerPeptide * (1 + m_rules.missedCleavages));
    m_targets.Reserve(peptides);
    if (m_report) {
        m_otherTargets.Reserve(peptides);
        m_decoyPeptides.Reserve(peptides * m_copies);
    }
}

void TargetDecoyBuild::AddTarget(unsigned worker, std::string_view target)
{
    if (!m_needTargets)
        return;
    Worker& w = *m_workers[worker];
    w.gatePeptides.Insert(target, m_targets);
    if (m_report)
        w.otherPeptides.Insert(target, m_otherTargets);
}

void TargetDecoyBuild::EndTargets(unsigned threads)
{
    for (auto& worker : m_workers) {
        worker->gatePeptides.InsertRest(m_targets);
        worker->otherPeptides.InsertRest(m_otherTargets);
    }
    if (m_needTargets)
        m_targets.Order(threads);
    if (m_report)
        m_otherTargets.Order(threads);
}

void TargetDecoyBuild::MakeDecoys(unsigned worker, std::span<const std::string_view> targets)
{
    Worker& w = *m_workers[worker];
    w.targets = targets;
    if (m_reverseAsRead)
        return;
    w.decoys.resize(m_copies);
    for (unsigned copy = 0; copy < m_copies; ++copy) {
        // The share's decoys together, so that the look-ups of their
        // peptides in the table of target peptides are done together.
        w.maker.MakeAll(targets, copy, w.decoys[copy]);
        if (!m_report)
            continue;
        for (const std::string& decoy : w.decoys[copy]) {
            w.gateCount.Count(decoy, m_targets, w.gateOverlap, &m_decoyPeptides);
            w.otherCount.Count(decoy, m_otherTargets, w.otherOverlap);
        }
        // A reversal's first draw is its decoy.
        const auto& firsts = m_shuffle ? w.maker.FirstDraws() : w.decoys[copy];
        for (const std::string& first : firsts) {
            w.gateFirst.Count(first, m_targets, w.gateFirstOverlap);
            w.otherFirst.Count(first, m_otherTargets, w.otherFirstOverlap);
        }
    }
}

TargetDecoyCounts TargetDecoyBuild::Counts()
{
    TargetDecoyCounts counts;
    PeptideOverlap gate, other, gateFirst, otherFirst;
    for (auto& worker : m_workers) {
        Worker& w = *worker;
        if (m_report) {
            w.gateCount.CountRest(m_targets, w.gateOverlap, &m_decoyPeptides);
            w.otherCount.CountRest(m_otherTargets, w.otherOverlap);
            w.gateFirst.CountRest(m_targets, w.gateFirstOverlap);
            w.otherFirst.CountRest(m_otherTargets, w.otherFirstOverlap);
        }
        const auto add = [](PeptideOverlap& sum, const PeptideOverlap& part) {
            sum.peptides += part.peptides;
            sum.shared += part.shared;
        };
        add(gate, w.gateOverlap);
        add(other, w.otherOverlap);
        add(gateFirst, w.gateFirstOverlap);
        add(otherFirst, w.otherFirstOverlap);
        counts.decoys.Merge(w.maker.Counts());
    }
    counts.exact = m_rules.foldIL ? other : gate;
    counts.folded = m_rules.foldIL ? gate : other;
    counts.exactFirst = m_rules.foldIL ? otherFirst : gateFirst;
    counts.foldedFirst = m_rules.foldIL ? gateFirst : otherFirst;
    counts.targetPeptides = m_targets.Size();
    if (m_report) {
        m_decoyPeptides.Order(1);
        counts.decoyPeptides = m_decoyPeptides.Size();
    }
    counts.tableBytes = m_targets.Bytes();
    return counts;
}

} // namespace zufall::proteomics
