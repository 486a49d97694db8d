// Peptides compared between targets and decoys, as a search digests: the
// stretches of searched lengths with missed cleavages, put into the table a
// batch at a time and counted in it, I and L alike or not.
#include "proteomics/PeptideBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zufall::proteomics;

namespace {

TEST(PeptideBatch, SearchedStretchesAreThoseOfTheRules)
{
    // AAK|BBBBBBR|CCK|DDDDDDDDK|EP: a stretch ends where it grows past
    // the longest, or takes more missed cleavages than allowed.
    const std::string protein = "AAKBBBBBBRCCKDDDDDDDDKEP";
    const struct {
        PeptideRules rules;
        std::vector<std::string> stretches;
    } cases[] = {
        {{7, 50, 0, true}, {"BBBBBBR", "DDDDDDDDK"}},
        {{7, 50, 1, true}, {"AAKBBBBBBR", "BBBBBBR", "BBBBBBRCCK", "CCKDDDDDDDDK", "DDDDDDDDK", "DDDDDDDDKEP"}},
        {{7, 50, 2, true},
         {"AAKBBBBBBR", "AAKBBBBBBRCCK", "BBBBBBR", "BBBBBBRCCK", "BBBBBBRCCKDDDDDDDDK", "CCKDDDDDDDDK",
          "CCKDDDDDDDDKEP", "DDDDDDDDK", "DDDDDDDDKEP"}},
        {{3, 10, 1, true}, {"AAK", "AAKBBBBBBR", "BBBBBBR", "BBBBBBRCCK", "CCK", "DDDDDDDDK"}},
        {{1, 2, 2, true}, {"EP"}},
    };
    const Digest digest(Enzyme::Trypsin);
    std::vector<std::uint32_t> ends;
    digest.Peptides(protein, ends);
    for (const auto& c : cases) {
        std::vector<std::string> got;
        ForEachSearched(ends, c.rules, [&](std::size_t first, std::size_t last, std::uint32_t begin, std::uint32_t end) {
            EXPECT_EQ(begin, first == 0 ? 0u : ends[first - 1]);
            EXPECT_EQ(end, ends[last]);
            got.push_back(protein.substr(begin, end - begin));
        });
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.stretches) << c.rules.minLength << " to " << c.rules.maxLength << ", "
                                    << c.rules.missedCleavages;
    }
}

TEST(PeptideBatch, CountsDecoyPeptidesSharedWithTargets)
{
    // Target peptides (trypsin, no missed cleavage): AAAAAAAKPK (no cut
    // before P), ACDEFGHK, CCCCCCR, GGGGGGGGGG; MK is too short.
    const std::string targets[] = {"AAAAAAAKPKACDEFGHKCCCCCCR", "MKGGGGGGGGGG"};
    const Digest digest(Enzyme::Trypsin);
    PeptideSet set;
    // Batches of 3: the first is taken when full, the rest at the end.
    PeptideBatch batch(digest, {7, 50, 0, false}, 3);
    for (const auto& t : targets)
        batch.Insert(t, set);
    EXPECT_EQ(set.Size(), 3u);
    batch.InsertRest(set);
    EXPECT_EQ(set.Size(), 4u);
    // Decoy peptides AAAAAAAKPK HGFEDCAK CCCCCCR and GGGGGGGGGMK: two of
    // four shared; the decoys' peptides go into a set of their own too.
    PeptideSet decoys;
    PeptideOverlap overlap;
    batch.Count("AAAAAAAKPKHGFEDCAKCCCCCCR", set, overlap, &decoys);
    EXPECT_EQ(overlap.shared, 2u);
    batch.Count("GGGGGGGGGMK", set, overlap, &decoys);
    batch.CountRest(set, overlap, &decoys);
    EXPECT_EQ(overlap.peptides, 4u);
    EXPECT_EQ(overlap.shared, 2u);
    decoys.Order(1);
    EXPECT_EQ(decoys.Size(), 4u);
}

TEST(PeptideBatch, IAndLAreAlikeOnlyWhenFolded)
{
    const Digest digest(Enzyme::Trypsin);
    for (const bool fold : {false, true}) {
        PeptideSet set;
        PeptideBatch batch(digest, {7, 50, 0, fold});
        batch.Insert("PEPTIDEKLLIIGGR", set);
        batch.InsertRest(set);
        PeptideOverlap overlap;
        batch.Count("PEPTLDEKILLIGGR", set, overlap);
        batch.Count("peptideK", set, overlap);
        batch.CountRest(set, overlap);
        EXPECT_EQ(overlap.peptides, 3u);
        // Case never counts; I against L only without folding.
        EXPECT_EQ(overlap.shared, fold ? 3u : 1u) << fold;
    }
    // A long peptide folds alike whether or not it holds an I.
    const std::string longL(300, 'L'), longI = "I" + std::string(299, 'L');
    EXPECT_EQ(PeptideHash(longL, true), PeptideHash(longI, true));
    EXPECT_NE(PeptideHash(longL, false), PeptideHash(longI, false));
}

} // namespace
