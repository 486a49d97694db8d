// Decoys on strings: reversals against plain ones, shuffles that keep each
// peptide's residues and cut residue, and shuffles again where a target
// peptide came out.
#include "models/RandomStream.h"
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

// The stream of a test's decoy: its seed alone names it.
zufall::models::StreamKey Key(std::uint64_t seed)
{
    return {seed, zufall::models::StreamUse::Decoy, 0, 0};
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
                    const std::size_t kept = digest.KeptResidue(begin, end);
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
        for (std::uint64_t seed : {0ull, 7ull, ~0ull}) {
            SCOPED_TRACE(std::string(c.enzyme) + " seed " + std::to_string(seed));
            const std::string decoy = MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), Key(seed));
            ASSERT_EQ(decoy.size(), protein.size());
            std::size_t begin = 0;
            for (const auto end : ends) {
                EXPECT_EQ(Sorted(decoy.substr(begin, end - begin)), Sorted(protein.substr(begin, end - begin)));
                const std::size_t kept = digest.KeptResidue(begin, end);
                if (kept != end) {
                    EXPECT_EQ(decoy[kept], protein[kept]) << kept;
                }
                begin = end;
            }
            EXPECT_NE(decoy, protein);
            EXPECT_EQ(decoy, MakeDecoy(protein, DecoyMethod::Shuffle, digest.GetEnzyme(), Key(seed))) << "not repeatable";
        }
    }
    EXPECT_NE(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, Key(1)),
              MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, Key(2)));
}

TEST(Decoy, ShuffledDecoysOfFixedSeedsStayTheSame)
{
    // The same seed must give the same database, release after release.
    const std::string protein = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL";
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, Key(42)),
              "PLSMVDAKTNVKWGAAKGVYAEEGAAAHGELRMFSTFTLPKPGDYTFFVHSHSLQAKGGHKKSDDANTSAHLDMDALLHVAAANHAVPVLKL");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::AspN, Key(42)),
              "SLVPMADEATTGAGHWFYVSAPLKFVLATHYAKRGEMKGFPFNTAEKDAAQLHGVSKGSGHVKKDAATLVNHVADDLSMASLNAPDHLAKLH");
    EXPECT_EQ(MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::None, Key(42)),
              "AKFEALVHTQVFHMAGSGVKGDPDDDATFEYHSNAMHNAHAMLLLKSLWVPFPLGTSATKLVLKADVAKAGKLAAYHKHGTSRVGDSEAANP");
    // Shuffled again where a target peptide came out, and the stream left
    // where those shuffles ended.
    PeptideSet targets;
    targets.Insert("AAAAAAGK");
    DecoyMaker maker(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    const struct {
        const char* decoy;
        std::uint64_t words;
    } golden[] = {{"GAAAAAAKAAAGAAAKAAAGAAAK", 4u},
                  {"AAAAAGAKAGAAAAAKAGAAAAAK", 9u},
                  {"AAAAGAAKAAAGAAAKGAAAAAAK", 13u}};
    zufall::models::RandomStream seed(Key(14));
    std::string decoy;
    for (const auto& g : golden) {
        maker.Make("AAAAAAGKAAAAAAGKAGAAAAAK", seed, decoy);
        EXPECT_EQ(decoy, g.decoy);
        EXPECT_EQ(seed.WordsUsed(), g.words);
    }
    EXPECT_EQ(maker.Reshuffled(), 3u);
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
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        unchecked += MakeDecoy(protein, DecoyMethod::Shuffle, Enzyme::Trypsin, Key(seed)) == protein ? 1 : 0;
        zufall::models::RandomStream s(Key(seed));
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
    zufall::models::RandomStream seed(Key(3));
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
    zufall::models::RandomStream draw({99, zufall::models::StreamUse::Draw, 0, 0});
    for (int p = 0; p < 400; ++p) {
        std::string protein;
        for (int i = 0; i < 60; ++i)
            protein += "AAAAAAGLLKR"[draw.Index(11)];
        proteins.push_back(protein);
    }
    PeptideSet targets;
    PeptideBatch batch(Digest(Enzyme::Trypsin));
    for (const auto& p : proteins)
        batch.Insert(p, targets);
    batch.InsertRest(targets);
    std::vector<std::string_view> views(proteins.begin(), proteins.end());
    std::vector<zufall::models::RandomStream> seeds;
    for (std::uint32_t i = 0; i < proteins.size(); ++i)
        seeds.emplace_back(zufall::models::StreamKey{5, zufall::models::StreamUse::Decoy, i, 0});
    DecoyMaker many(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets), one(DecoyMethod::Shuffle, Enzyme::Trypsin, &targets);
    std::vector<std::string> decoys;
    many.MakeAll(views, seeds, decoys);
    ASSERT_EQ(decoys.size(), proteins.size());
    std::string decoy;
    for (std::size_t i = 0; i < proteins.size(); ++i) {
        zufall::models::RandomStream seed({5, zufall::models::StreamUse::Decoy, i, 0});
        one.Make(proteins[i], seed, decoy);
        ASSERT_EQ(decoys[i], decoy) << i;
        ASSERT_EQ(seeds[i].WordsUsed(), seed.WordsUsed()) << i;
    }
    EXPECT_GT(many.Reshuffled(), 0u);
    EXPECT_EQ(many.Reshuffled(), one.Reshuffled());
    EXPECT_EQ(many.Unresolved(), one.Unresolved());
}

} // namespace
