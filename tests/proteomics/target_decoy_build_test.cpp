// The two-pass target-decoy build on strings: the decoys and counts do not
// depend on how the targets are split among workers, and the overlap is
// the number of decoy peptides that are target peptides.
#include "models/RandomStream.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/PeptideSet.h"
#include "proteomics/TargetDecoyBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace zufall::models;
using namespace zufall::proteomics;

namespace {

// Proteins from a fixed stream over few residues, so that many peptides
// recur and many first shuffles give a target peptide back.
std::vector<std::string> Proteins(std::size_t count)
{
    std::vector<std::string> proteins;
    zufall::models::RandomStream draw({31, zufall::models::StreamUse::Draw, 0, 0});
    for (std::size_t p = 0; p < count; ++p) {
        std::string protein;
        const std::size_t length = 20 + draw.Index(80);
        for (std::size_t i = 0; i < length; ++i)
            protein += "AAAAAGGLkKRP"[draw.Index(12)];
        proteins.push_back(protein);
    }
    return proteins;
}

struct Result {
    std::vector<std::string> decoys;
    TargetDecoyCounts counts;
};

// Both passes on `workers` workers; worker w takes the targets k with
// k / piece % workers == w, pieces of different sizes in the two passes,
// and in pass 2 each worker's targets in shares of up to `share`.
Result Build(const std::vector<std::string>& proteins, DecoyMethod method, Enzyme enzyme, bool count, unsigned workers,
             std::size_t share)
{
    TargetDecoyBuild build(method, enzyme, count, 77, workers);
    if (build.NeedsTargets()) {
        for (std::size_t k = 0; k < proteins.size(); ++k)
            build.AddTarget(static_cast<unsigned>(k / 5 % workers), proteins[k]);
        build.EndTargets(workers);
    }
    Result result;
    result.decoys.resize(proteins.size());
    for (std::size_t from = 0; from < proteins.size(); from += share) {
        const auto w = static_cast<unsigned>(from / share % workers);
        std::vector<std::string_view> targets;
        std::vector<std::uint64_t> numbers;
        for (std::size_t k = from; k < std::min(from + share, proteins.size()); ++k) {
            targets.push_back(proteins[k]);
            numbers.push_back(k + 1);
        }
        build.MakeDecoys(w, targets, numbers);
        for (std::size_t k = 0; k < targets.size(); ++k)
            result.decoys[from + k] = build.Decoy(w, k);
    }
    result.counts = build.Counts();
    return result;
}

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// The peptides of MinComparedPeptide residues or more, in upper case.
std::vector<std::string> ComparedPeptides(const Digest& digest, std::string_view protein)
{
    std::vector<std::uint32_t> ends;
    digest.Peptides(protein, ends);
    std::vector<std::string> peptides;
    std::uint32_t begin = 0;
    for (const std::uint32_t end : ends) {
        if (end - begin >= MinComparedPeptide)
            peptides.push_back(Upper(protein.substr(begin, end - begin)));
        begin = end;
    }
    return peptides;
}

TEST(TargetDecoyBuild, DecoysAndCountsAreThoseOfOneWorkerWhateverTheSplit)
{
    const std::vector<std::string> proteins = Proteins(700);
    for (const DecoyMethod method : {DecoyMethod::Reverse, DecoyMethod::PseudoReverse, DecoyMethod::Shuffle}) {
        for (const bool count : {false, true}) {
            SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(method) << ", count " << count);
            const Result one = Build(proteins, method, Enzyme::Trypsin, count, 1, proteins.size());
            // Each decoy is the one DecoyMaker makes from the target's own
            // stream, avoiding all target peptides when shuffled.
            PeptideSet targets;
            for (const auto& p : proteins)
                for (const auto& peptide : ComparedPeptides(Digest(Enzyme::Trypsin), p))
                    targets.Insert(peptide);
            targets.Order(1);
            DecoyMaker maker(method, Enzyme::Trypsin, &targets);
            std::string decoy;
            for (std::size_t k = 0; k < proteins.size(); ++k) {
                zufall::models::RandomStream seed({77, zufall::models::StreamUse::Decoy, k, 0});
                maker.Make(proteins[k], seed, decoy);
                ASSERT_EQ(one.decoys[k], decoy) << k;
            }
            if (method == DecoyMethod::Shuffle) {
                EXPECT_GT(one.counts.reshuffled, 0u);
                EXPECT_EQ(one.counts.reshuffled, maker.Reshuffled());
                EXPECT_EQ(one.counts.unresolved, maker.Unresolved());
            }
            const std::pair<unsigned, std::size_t> splits[] = {{3, 1}, {4, 37}, {2, 500}};
            for (const auto& [workers, share] : splits) {
                SCOPED_TRACE(testing::Message() << workers << " workers, shares of " << share);
                const Result split = Build(proteins, method, Enzyme::Trypsin, count, workers, share);
                EXPECT_EQ(split.decoys, one.decoys);
                EXPECT_EQ(split.counts.overlap.peptides, one.counts.overlap.peptides);
                EXPECT_EQ(split.counts.overlap.shared, one.counts.overlap.shared);
                EXPECT_EQ(split.counts.reshuffled, one.counts.reshuffled);
                EXPECT_EQ(split.counts.unresolved, one.counts.unresolved);
                EXPECT_EQ(split.counts.targetPeptides, one.counts.targetPeptides);
            }
        }
    }
}

TEST(TargetDecoyBuild, OverlapIsTheDecoyPeptidesThatAreTargetPeptides)
{
    // Counted against the set of target peptides by hand, for a method
    // that keeps many of them (pseudo-reverse of runs of A) and one that
    // avoids them; the report's figures, and none when not asked for.
    const std::vector<std::string> proteins = Proteins(300);
    for (const Enzyme enzyme : {Enzyme::Trypsin, Enzyme::LysC, Enzyme::None}) {
        const Digest digest(enzyme);
        std::set<std::string> targets;
        for (const auto& p : proteins)
            for (const auto& peptide : ComparedPeptides(digest, p))
                targets.insert(peptide);
        for (const DecoyMethod method : {DecoyMethod::Reverse, DecoyMethod::PseudoReverse, DecoyMethod::Shuffle}) {
            SCOPED_TRACE(testing::Message() << EnzymeName(enzyme) << ", method " << static_cast<int>(method));
            const Result result = Build(proteins, method, enzyme, true, 2, 50);
            std::uint64_t peptides = 0, shared = 0;
            for (const auto& decoy : result.decoys)
                for (const auto& peptide : ComparedPeptides(digest, decoy)) {
                    ++peptides;
                    shared += targets.count(peptide);
                }
            EXPECT_EQ(result.counts.overlap.peptides, peptides);
            EXPECT_EQ(result.counts.overlap.shared, shared);
            EXPECT_EQ(result.counts.targetPeptides, targets.size());
            if (method == DecoyMethod::PseudoReverse && enzyme != Enzyme::None) {
                EXPECT_GT(shared, 0u);
            }
            const Result quiet = Build(proteins, method, enzyme, false, 2, 50);
            EXPECT_EQ(quiet.decoys, result.decoys);
            EXPECT_EQ(quiet.counts.overlap.peptides, 0u);
            EXPECT_EQ(quiet.counts.overlap.shared, 0u);
        }
    }
}

} // namespace
