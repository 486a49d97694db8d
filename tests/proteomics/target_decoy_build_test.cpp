// The two-pass target-decoy build on strings: the decoys and counts do not
// depend on how the targets are split among workers or in which order they
// come, and the report's figures are those counted here by hand.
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
    std::vector<std::vector<std::string>> decoys; ///< [copy][target]
    TargetDecoyCounts counts;
};

// Both passes on `workers` workers; worker w takes the targets k with
// k / piece % workers == w, pieces of different sizes in the two passes,
// and in pass 2 each worker's targets in shares of up to `share`.
Result Build(const std::vector<std::string>& proteins, DecoyMethod method, Enzyme enzyme, bool report, unsigned workers,
             std::size_t share, unsigned copies = 1)
{
    TargetDecoyBuild build(method, enzyme, {}, {}, report, 77, workers, copies);
    if (build.NeedsTargets()) {
        for (std::size_t k = 0; k < proteins.size(); ++k)
            build.AddTarget(static_cast<unsigned>(k / 5 % workers), proteins[k]);
        build.EndTargets(workers);
    }
    Result result;
    result.decoys.assign(copies, std::vector<std::string>(proteins.size()));
    for (std::size_t from = 0; from < proteins.size(); from += share) {
        const auto w = static_cast<unsigned>(from / share % workers);
        std::vector<std::string_view> targets;
        for (std::size_t k = from; k < std::min(from + share, proteins.size()); ++k)
            targets.push_back(proteins[k]);
        build.MakeDecoys(w, targets);
        for (unsigned c = 0; c < copies; ++c)
            for (std::size_t k = 0; k < targets.size(); ++k)
                result.decoys[c][from + k] = build.Decoy(w, k, c);
    }
    result.counts = build.Counts();
    return result;
}

std::string Folded(std::string_view text, bool foldIL)
{
    std::string folded(text);
    for (char& c : folded) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        c = foldIL && c == 'I' ? 'L' : c;
    }
    return folded;
}

// The searched peptides counted by hand: every run of one to three
// consecutive peptides of 7 to 50 residues, case folded, and I as L when
// asked.
std::vector<std::string> SearchedPeptides(const Digest& digest, std::string_view protein, bool foldIL)
{
    std::vector<std::uint32_t> ends;
    digest.Peptides(protein, ends);
    std::vector<std::uint32_t> starts = {0};
    starts.insert(starts.end(), ends.begin(), ends.end());
    std::vector<std::string> peptides;
    for (std::size_t a = 0; a < ends.size(); ++a)
        for (std::size_t b = a; b < ends.size() && b < a + 3; ++b) {
            const std::size_t length = ends[b] - starts[a];
            if (length >= 7 && length <= 50)
                peptides.push_back(Folded(protein.substr(starts[a], length), foldIL));
        }
    return peptides;
}

void ExpectSameCounts(const TargetDecoyCounts& a, const TargetDecoyCounts& b)
{
    for (const auto& [x, y] : {std::pair{a.exact, b.exact}, {a.folded, b.folded}, {a.exactFirst, b.exactFirst},
                                {a.foldedFirst, b.foldedFirst}}) {
        EXPECT_EQ(x.peptides, y.peptides);
        EXPECT_EQ(x.shared, y.shared);
    }
    EXPECT_EQ(a.decoys.peptides, b.decoys.peptides);
    EXPECT_EQ(a.decoys.redrawn, b.decoys.redrawn);
    EXPECT_EQ(a.decoys.rejectedByCollision, b.decoys.rejectedByCollision);
    EXPECT_EQ(a.decoys.unresolved, b.decoys.unresolved);
    EXPECT_EQ(a.decoys.stretchesRedrawn, b.decoys.stretchesRedrawn);
    EXPECT_EQ(a.decoys.identityFinal.above, b.decoys.identityFinal.above);
    EXPECT_EQ(a.decoys.fragmentsFirst.tenths, b.decoys.fragmentsFirst.tenths);
    EXPECT_EQ(a.targetPeptides, b.targetPeptides);
    EXPECT_EQ(a.decoyPeptides, b.decoyPeptides);
}

TEST(TargetDecoyBuild, DecoysAndCountsAreThoseOfOneWorkerWhateverTheSplitAndOrder)
{
    const std::vector<std::string> proteins = Proteins(700);
    std::vector<std::string> reordered(proteins.rbegin(), proteins.rend());
    std::rotate(reordered.begin(), reordered.begin() + 123, reordered.end());
    for (const DecoyMethod method : {DecoyMethod::Reverse, DecoyMethod::PseudoReverse, DecoyMethod::Shuffle}) {
        for (const bool report : {false, true}) {
            SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(method) << ", report " << report);
            const Result one = Build(proteins, method, Enzyme::Trypsin, report, 1, proteins.size(), 2);
            // Each decoy is the one DecoyMaker makes of the target alone,
            // avoiding all target peptides when shuffled.
            PeptideSet targets;
            PeptideBatch batch(Digest(Enzyme::Trypsin), {});
            for (const auto& p : proteins)
                batch.Insert(p, targets);
            batch.InsertRest(targets);
            targets.Order(1);
            DecoyMaker maker(method, Enzyme::Trypsin, 77, &targets);
            std::string decoy;
            for (std::size_t k = 0; k < proteins.size(); ++k)
                for (unsigned c = 0; c < 2; ++c) {
                    maker.Make(proteins[k], c, decoy);
                    ASSERT_EQ(one.decoys[c][k], decoy) << k;
                }
            if (method == DecoyMethod::Shuffle) {
                EXPECT_GT(one.counts.decoys.redrawn, 0u);
                EXPECT_GT(one.counts.decoys.rejectedByCollision, 0u);
                EXPECT_EQ(one.counts.decoys.redrawn, maker.Counts().redrawn);
                EXPECT_EQ(one.counts.decoys.unresolved, maker.Counts().unresolved);
            }
            const std::pair<unsigned, std::size_t> splits[] = {{3, 1}, {4, 37}, {2, 500}};
            for (const auto& [workers, share] : splits) {
                SCOPED_TRACE(testing::Message() << workers << " workers, shares of " << share);
                const Result split = Build(proteins, method, Enzyme::Trypsin, report, workers, share, 2);
                EXPECT_EQ(split.decoys, one.decoys);
                ExpectSameCounts(split.counts, one.counts);
            }
            // The same targets in another order: each its same decoy.
            const Result other = Build(reordered, method, Enzyme::Trypsin, report, 3, 50, 2);
            for (std::size_t k = 0; k < proteins.size(); ++k) {
                const std::size_t at = (proteins.size() - 1 - k + proteins.size() - 123) % proteins.size();
                ASSERT_EQ(reordered[at], proteins[k]);
                EXPECT_EQ(other.decoys[0][at], one.decoys[0][k]) << k;
                EXPECT_EQ(other.decoys[1][at], one.decoys[1][k]) << k;
            }
            ExpectSameCounts(other.counts, one.counts);
        }
    }
}

TEST(TargetDecoyBuild, ReportIsWhatIsCountedByHand)
{
    // Counted against sets of target peptides by hand, for a method that
    // keeps many of them (pseudo-reverse of runs of A) and one that avoids
    // them: decoy peptides that are target peptides, exactly and with I
    // and L alike, and the distinct ones of each side; none when not asked.
    std::vector<std::string> proteins = Proteins(300);
    for (std::size_t k = 0; k < proteins.size(); k += 3)
        std::replace(proteins[k].begin(), proteins[k].end(), 'L', 'I');
    for (const Enzyme enzyme : {Enzyme::Trypsin, Enzyme::LysC, Enzyme::None}) {
        const Digest digest(enzyme);
        std::set<std::string> exact, folded;
        for (const auto& p : proteins) {
            for (const auto& peptide : SearchedPeptides(digest, p, false))
                exact.insert(peptide);
            for (const auto& peptide : SearchedPeptides(digest, p, true))
                folded.insert(peptide);
        }
        for (const DecoyMethod method : {DecoyMethod::Reverse, DecoyMethod::PseudoReverse, DecoyMethod::Shuffle}) {
            SCOPED_TRACE(testing::Message() << EnzymeName(enzyme) << ", method " << static_cast<int>(method));
            const Result result = Build(proteins, method, enzyme, true, 2, 50);
            std::uint64_t peptides = 0, sharedExact = 0, sharedFolded = 0;
            std::set<std::string> distinct;
            for (const auto& decoy : result.decoys[0]) {
                for (const auto& peptide : SearchedPeptides(digest, decoy, false)) {
                    ++peptides;
                    sharedExact += exact.count(peptide);
                }
                for (const auto& peptide : SearchedPeptides(digest, decoy, true)) {
                    sharedFolded += folded.count(peptide);
                    distinct.insert(peptide);
                }
            }
            EXPECT_EQ(result.counts.exact.peptides, peptides);
            EXPECT_EQ(result.counts.exact.shared, sharedExact);
            EXPECT_EQ(result.counts.folded.shared, sharedFolded);
            EXPECT_EQ(result.counts.targetPeptides, folded.size());
            EXPECT_EQ(result.counts.decoyPeptides, distinct.size());
            if (method == DecoyMethod::PseudoReverse && enzyme != Enzyme::None) {
                EXPECT_GT(sharedExact, 0u);
            }
            if (method == DecoyMethod::Shuffle && enzyme != Enzyme::None) {
                EXPECT_GT(result.counts.foldedFirst.shared, sharedFolded) << "the first draws hit more";
            }
            const Result quiet = Build(proteins, method, enzyme, false, 2, 50);
            EXPECT_EQ(quiet.decoys, result.decoys);
            EXPECT_EQ(quiet.counts.exact.peptides, 0u);
            EXPECT_EQ(quiet.counts.folded.shared, 0u);
        }
    }
}

} // namespace
