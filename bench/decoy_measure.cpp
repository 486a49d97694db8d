// Measures a target-decoy database made by any tool with the figures of
// `ptngen decoy -v`, so that decoys of other generators (DecoyDatabase) are
// judged by the same rules as ours:
//
//   decoy_measure DATABASE [TAG [ENZYME]]
//
// DATABASE holds targets and decoys, in any order; a decoy's ID is its
// target's with TAG (default DECOY_) before it. Peptides are those a search
// sees (PeptideRules' defaults: 7 to 50 residues, up to 2 missed
// cleavages, I and L alike; ENZYME default trypsin). Printed: the distinct
// target and decoy peptides, the decoy peptides that are target peptides
// (exactly, and with I and L alike), and for each peptide of the targets'
// digest of searched length, the shares of its decoy (the same stretch of
// the decoy protein) above the identity (0.5) and fragment-overlap (0.4)
// gates, and the peptides whose decoy makes or breaks a cut.
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"
#include "seqio/FastaReader.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zufall;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: decoy_measure DATABASE [TAG [ENZYME]]\n");
        return 2;
    }
    const std::string tag = argc > 2 ? argv[2] : "DECOY_";
    const auto enzyme = proteomics::EnzymeByName(argc > 3 ? argv[3] : "trypsin");
    if (!enzyme) {
        std::fprintf(stderr, "decoy_measure: no such enzyme\n");
        return 2;
    }
    std::vector<std::string> targets, decoys;
    std::unordered_map<std::string, std::size_t> byName;
    std::vector<std::pair<std::string, std::string>> decoyRecords;
    seqio::FastaReader reader(argv[1]);
    seqio::FastaRecord record;
    while (reader.Next(record)) {
        if (record.name.starts_with(tag)) {
            decoyRecords.emplace_back(record.name.substr(tag.size()), record.sequence);
        } else {
            byName.emplace(record.name, targets.size());
            targets.push_back(record.sequence);
        }
    }
    const proteomics::Digest digest(*enzyme);
    proteomics::PeptideRules folded, exact;
    exact.foldIL = false;
    proteomics::PeptideSet foldedTargets, exactTargets, decoyPeptides;
    proteomics::PeptideBatch fb(digest, folded), eb(digest, exact);
    for (const auto& t : targets) {
        fb.Insert(t, foldedTargets);
        eb.Insert(t, exactTargets);
    }
    fb.InsertRest(foldedTargets);
    eb.InsertRest(exactTargets);
    foldedTargets.Order(1);
    exactTargets.Order(1);

    proteomics::PeptideOverlap foldedOverlap, exactOverlap;
    proteomics::GateDistribution identity, fragments;
    proteomics::FragmentOverlap overlap;
    std::uint64_t sitesMoved = 0, unpaired = 0;
    std::vector<std::uint32_t> ends;
    for (const auto& [name, decoy] : decoyRecords) {
        fb.Count(decoy, foldedTargets, foldedOverlap, &decoyPeptides);
        eb.Count(decoy, exactTargets, exactOverlap);
        const auto found = byName.find(name);
        if (found == byName.end() || targets[found->second].size() != decoy.size()) {
            ++unpaired;
            continue;
        }
        const std::string& target = targets[found->second];
        digest.Peptides(target, ends);
        std::uint32_t begin = 0;
        for (const std::uint32_t end : ends) {
            const std::string_view t(target.data() + begin, end - begin), d(decoy.data() + begin, end - begin);
            sitesMoved += proteomics::KeepsSites(digest, t, d) ? 0 : 1;
            if (folded.Searched(t.size())) {
                identity.Add(proteomics::PositionalIdentity(t, d, true), 0.5);
                overlap.SetTarget(t);
                fragments.Add(overlap.Of(d), 0.4);
            }
            begin = end;
        }
    }
    fb.CountRest(foldedTargets, foldedOverlap, &decoyPeptides);
    eb.CountRest(exactTargets, exactOverlap);
    decoyPeptides.Order(1);
    const auto pct = [](std::uint64_t a, std::uint64_t b) { return b == 0 ? 0.0 : 100.0 * double(a) / double(b); };
    std::printf("targets\t%zu\ndecoys\t%zu\nunpaired_decoys\t%llu\n", targets.size(), decoyRecords.size(),
                static_cast<unsigned long long>(unpaired));
    std::printf("distinct_target_peptides\t%zu\ndistinct_decoy_peptides\t%zu\nratio\t%.4f\n", foldedTargets.Size(),
                decoyPeptides.Size(), double(decoyPeptides.Size()) / double(foldedTargets.Size()));
    std::printf("decoy_peptides\t%llu\nexact_collisions\t%llu\t%.3f%%\nil_collisions\t%llu\t%.3f%%\n",
                static_cast<unsigned long long>(exactOverlap.peptides),
                static_cast<unsigned long long>(exactOverlap.shared), pct(exactOverlap.shared, exactOverlap.peptides),
                static_cast<unsigned long long>(foldedOverlap.shared),
                pct(foldedOverlap.shared, foldedOverlap.peptides));
    std::printf("searched_peptides\t%llu\nidentity_above_0.5\t%llu\t%.3f%%\nfragment_overlap_above_0.4\t%llu\t%.3f%%\n"
                "peptides_moving_sites\t%llu\n",
                static_cast<unsigned long long>(identity.count), static_cast<unsigned long long>(identity.above),
                pct(identity.above, identity.count), static_cast<unsigned long long>(fragments.above),
                pct(fragments.above, fragments.count), static_cast<unsigned long long>(sitesMoved));
    return 0;
}
