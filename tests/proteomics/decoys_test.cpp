// Decoys on strings: reversals against plain ones, shuffles that keep each
// peptide's residues and cut residue, and shuffles again where a target
// peptide came out.
#include "models/Draws.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"
#include "proteomics/TestProteins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zufall::models;
using namespace zufall::proteomics;
using namespace zufall::proteomics::test;

namespace {

std::string Sorted(std::string s)
{
    std::sort(s.begin(), s.end());
    return s;
}

TEST(Decoy, ReverseAndPseudoReverseAreThePlainReversals)
{
    // Long and short peptides side by side: decoys are written in blocks
    // that run past each peptide, and reversed eight bytes at a time.
    for (const char* residues : {"KRPkrpDdEeFfWwYyLlAG", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAGSKPrdCEFWYL"}) {
        for (const auto& protein : MixedProteins(residues)) {
            ASSERT_EQ(MakeDecoy(protein, DecoyMethod::Reverse, Enzyme::Trypsin), std::string(protein.rbegin(), protein.rend()));
            for (const char* name : Enzymes) {
                const Digest digest(*EnzymeByName(name));
                std::vector<std::uint32_t> ends;
                digest.Peptides(protein, ends);
                std::string expected = protein;
                std::size_t begin = 0;
                for (const auto end : ends) {
                    const std::size_t kept = digest.KeptResidue(protein, begin, end);
                    const bool after = digest.CutsAfterSite();
                    const std::size_t from = kept != end && !after ? begin + 1 : begin;
                    const std::size_t to = kept != end && after ? kept : end;
                    std::reverse(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                 expected.begin() + static_cast<std::ptrdiff_t>(to));
                    begin = end;
                }
                ASSERT_EQ(MakeDecoy(protein, DecoyMethod::PseudoReverse, digest.GetEnzyme()), expected)
                    << name << " " << protein;
            }
        }
    }
}

TEST(Decoy, ShuffleKeepsEachPeptidesResiduesAndItsCutResidue)
{
    const std::string protein = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL";
    for (const auto& c : DigestCases) {
        const Digest digest(*EnzymeByName(c.enzyme));
        std::vector<std::uint32_t> ends;
        digest.Peptides(protein, ends);
        for (std::uint32_t seed : {0u, 7u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.enzyme) + " seed " + std::to_string(seed));
            const std::string decoy = MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), seed);
            ASSERT_EQ(decoy.size(), protein.size());
            std::size_t begin = 0;
            for (const auto end : ends) {
                EXPECT_EQ(Sorted(decoy.substr(begin, end - begin)), Sorted(protein.substr(begin, end - begin)));
                const std::size_t kept = digest.KeptResidue(protein, begin, end);
                if (kept != end) {
                    EXPECT_EQ(decoy[kept], protein[kept]) << kept;
                }
                begin = end;
            }
            EXPECT_NE(decoy, protein);
            EXPECT_EQ(decoy, MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), seed)) << "not repeatable";
        }
    }
    EXPECT_NE(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 1),
              MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 2));
}

TEST(Decoy, ShuffledDecoysOfFixedSeedsStayTheSame)
{
    // Bytes that ptngen wrote before its shuffles were made faster (drawn a
    // record at a time): the same seed must give the same database.
    const std::string protein = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL";
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, 42),
              "DPSMVALKNTVKAAGWKGEGAAEAHYLAVGERTPFSLTMFKAFHFDYVGSTLQSPHKGHGKKVDDAVPNLNAMDHADAVATHLLSAHALSKL");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::AspN, 42),
              "ALSMPVDFYGHAGKFPATENGWLAMKTVAVTAFPARGFTHEEYLKSKDLHGKHQAGGVSVKKASDNTVALVAHADDMSSALLNAPDHHLKLA");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::None, 42),
              "SEVLYLSAKAHNLNGGTYKHHGAVSNLPAASLGEWPGTMHFDAFAADSLQKALHHAPATADRHVFKPKVEMKDSKDTTLFKDAGMVVVAGAL");
    // Shuffled again where a target peptide came out, and the seed left
    // where those shuffles ended.
    PeptideSet targets;
    targets.Insert("AAAAAAGK");
    DecoyMaker maker(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    const struct {
        const char* decoy;
        std::uint32_t seed;
    } golden[] = {{"GAAAAAAKAGAAAAAKGAAAAAAK", 45106705u},
                  {"AAGAAAAKAGAAAAAKGAAAAAAK", 1542906847u},
                  {"AAAAGAAKAAAAGAAKAAAAAGAK", 4261277095u}};
    std::uint32_t seed = 9;
    std::string decoy;
    for (const auto& g : golden) {
        maker.Make("AAAAAAGKAAAAAAGKAGAAAAAK", seed, decoy);
        EXPECT_EQ(decoy, g.decoy);
        EXPECT_EQ(seed, g.seed);
    }
    EXPECT_EQ(maker.Reshuffled(), 2u);
    EXPECT_EQ(maker.Unresolved(), 0u);
}

TEST(Decoy, ShuffleAvoidsTargetPeptidesWhereItCan)
{
    // AAAAAAGK has seven orders of its free residues, one of them itself:
    // unchecked, about one shuffle in seven gives the target back.
    const std::string protein = "AAAAAAGK";
    PeptideSet targets;
    targets.Insert(protein);
    int unchecked = 0;
    DecoyMaker maker(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::string decoy;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        unchecked += MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, seed) == protein ? 1 : 0;
        std::uint32_t s = seed;
        maker.Make(protein, s, decoy);
        EXPECT_NE(decoy, protein) << seed;
        EXPECT_EQ(Sorted(decoy), Sorted(protein));
        EXPECT_EQ(decoy.back(), 'K');
    }
    EXPECT_GT(unchecked, 10);
    EXPECT_GT(maker.Reshuffled(), 0u);
    EXPECT_EQ(maker.Unresolved(), 0u);

    // A peptide that cannot change is shuffled once and told as unresolved;
    // a short one (under 7 residues) is never checked.
    targets.Insert("AAAAAAAK");
    targets.Insert("AAGK");
    DecoyMaker stuck(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::uint32_t seed = 3;
    stuck.Make("AAAAAAAKAAGK", seed, decoy);
    EXPECT_EQ(decoy.substr(0, 8), "AAAAAAAK");
    EXPECT_EQ(stuck.Reshuffled(), 0u);
    EXPECT_EQ(stuck.Unresolved(), 1u);
}

TEST(Decoy, ManyAtOnceAreTheDecoysOfOneAtATime)
{
    // 400 proteins of 60 residues from a fixed stream, all their tryptic
    // peptides as targets: many first shuffles hit one, and the batch looks
    // them up in slot order, not in the order Make meets them.
    std::vector<std::string> proteins;
    std::uint32_t draw = 99;
    for (int p = 0; p < 400; ++p) {
        std::string protein;
        for (int i = 0; i < 60; ++i)
            protein += "AAAAAAGLLKR"[DrawIndex(draw, 11)];
        proteins.push_back(protein);
    }
    PeptideSet targets;
    PeptideBatch batch(Digest(Enzyme::Trypsin));
    for (const auto& p : proteins)
        batch.Insert(p, targets);
    batch.InsertRest(targets);
    std::vector<std::string_view> views(proteins.begin(), proteins.end());
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t i = 0; i < proteins.size(); ++i)
        seeds.push_back(RecordSeed(5, i + 1));
    const std::vector<std::uint32_t> starts = seeds;
    DecoyMaker many(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets), one(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::vector<std::string> decoys;
    many.MakeAll(views, seeds, decoys);
    ASSERT_EQ(decoys.size(), proteins.size());
    std::string decoy;
    for (std::size_t i = 0; i < proteins.size(); ++i) {
        std::uint32_t seed = starts[i];
        one.Make(proteins[i], seed, decoy);
        ASSERT_EQ(decoys[i], decoy) << i;
        ASSERT_EQ(seeds[i], seed) << i;
    }
    EXPECT_GT(many.Reshuffled(), 0u);
    EXPECT_EQ(many.Reshuffled(), one.Reshuffled());
    EXPECT_EQ(many.Unresolved(), one.Unresolved());
}

} // namespace
