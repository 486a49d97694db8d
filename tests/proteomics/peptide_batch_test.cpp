// Peptides compared between targets and decoys: the long enough ones of
// each protein, put into the table a batch at a time and counted in it.
#include "proteomics/PeptideBatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace zufall::proteomics;

namespace {

TEST(PeptideSet, CountsDecoyPeptidesSharedWithTargets)
{
    // Target peptides (trypsin): AAAAAAAKPK (no cut before P), ACDEFGHK,
    // CCCCCCR, GGGGGGGGGG; MK is too short to be compared.
    const std::string targets[] = {"AAAAAAAKPKACDEFGHKCCCCCCR", "MKGGGGGGGGGG"};
    const Digest digest(Enzyme::Trypsin);
    PeptideSet set;
    // Batches of 3: the first is taken when full, the rest at the end.
    PeptideBatch batch(digest, 3);
    for (const auto& t : targets)
        batch.Insert(t, set);
    EXPECT_EQ(set.Size(), 3u);
    batch.InsertRest(set);
    EXPECT_EQ(set.Size(), 4u);
    // Decoy peptides AAAAAAAKPK HGFEDCAK CCCCCCR and GGGGGGGGGMK: two of
    // four shared.
    PeptideOverlap overlap;
    batch.Count("AAAAAAAKPKHGFEDCAKCCCCCCR", set, overlap);
    EXPECT_EQ(overlap.shared, 2u);
    batch.Count("GGGGGGGGGMK", set, overlap);
    batch.CountRest(set, overlap);
    EXPECT_EQ(overlap.peptides, 4u);
    EXPECT_EQ(overlap.shared, 2u);
}

} // namespace
