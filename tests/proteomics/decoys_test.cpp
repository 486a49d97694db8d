// Enzymes and decoys on strings: hand-made digests and decoys for each
// enzyme, shuffles that keep each peptide's residues and cut residue, and
// shuffles again where a target peptide came out.
#include "models/Draws.h"
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/PeptideBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace zufall::models;
using namespace zufall::proteomics;

namespace {

std::string Sorted(std::string s)
{
    std::sort(s.begin(), s.end());
    return s;
}

// "MAKPLRGSKDE": K before P, R, K, D and E are sites of one enzyme or
// another; each row's peptides and decoys were cut and reversed by hand.
struct DigestCase {
    const char* enzyme;
    const char* protein;
    std::vector<std::uint32_t> ends;
    const char* pseudoReverse;
};

const DigestCase DigestCases[] = {
    {"trypsin", "MAKPLRGSKDE", {6, 9, 11}, "LPKAMRSGKED"},       // MAKPLR GSK DE: no cut in KP
    {"trypsin/p", "MAKPLRGSKDE", {3, 6, 9, 11}, "AMKLPRSGKED"},  // MAK PLR GSK DE
    {"lys-c", "MAKPLRGSKDE", {9, 11}, "SGRLPKAMKED"},            // MAKPLRGSK DE
    {"arg-c", "MAKPLRGSKDE", {6, 11}, "LPKAMREDKSG"},            // MAKPLR GSKDE
    {"glu-c", "MAKPLRGSKDE", {11}, "DKSGRLPKAME"},               // one peptide, ending in its site E
    {"asp-n", "MAKPLRGSKDE", {9, 11}, "KSGRLPKAMDE"},            // MAKPLRGSK DE: D stays first
    {"chymotrypsin", "MAKPLRGSKDE", {5, 11}, "PKAMLEDKSGR"},     // MAKPL RGSKDE
    {"none", "MAKPLRGSKDE", {11}, "EDKSGRLPKAM"},                // the whole protein reversed
    {"trypsin", "AGkRPDk", {3, 7}, "GAkDPRk"},                   // lower case; the last k kept too
    {"asp-n", "DAKDDC", {3, 4, 6}, "DKADDC"},                    // DAK D DC: a D at the start stays
    {"chymotrypsin", "FPWAYL", {3, 5, 6}, "PFWAYL"},             // FPW AY L: no cut in FP
    {"trypsin", "K", {1}, "K"},
    {"trypsin", "", {}, ""},
};

TEST(Digest, CutsAndPseudoReversesEachTableRow)
{
    for (const auto& c : DigestCases) {
        SCOPED_TRACE(std::string(c.enzyme) + " " + c.protein);
        const auto enzyme = EnzymeByName(c.enzyme);
        ASSERT_TRUE(enzyme.has_value());
        EXPECT_EQ(EnzymeName(*enzyme), c.enzyme);
        std::vector<std::uint32_t> ends{99}; // replaced, not appended to
        Digest(*enzyme).Peptides(c.protein, ends);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(MakeDecoy(c.protein, DecoyMethod::PseudoReverse, *enzyme), c.pseudoReverse);
        const std::string protein = c.protein;
        EXPECT_EQ(MakeDecoy(c.protein, DecoyMethod::Reverse, *enzyme), std::string(protein.rbegin(), protein.rend()));
    }
}

// Proteins of every length up to 100 and a few long ones, from a fixed
// stream, over residues that make and block cuts of every enzyme in both
// cases, and bytes that are none.
std::vector<std::string> MixedProteins(const char* residues)
{
    const auto count = static_cast<std::uint32_t>(std::string_view(residues).size());
    std::vector<std::string> proteins;
    std::uint32_t draw = 17;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int copy = 0; copy < 3; ++copy) {
            std::string protein;
            for (std::size_t i = 0; i < length; ++i)
                protein += residues[DrawIndex(draw, count)];
            proteins.push_back(protein);
        }
    for (const std::size_t length : {255u, 256u, 257u, 1000u}) {
        std::string protein;
        for (std::size_t i = 0; i < length; ++i)
            protein += residues[DrawIndex(draw, count)];
        proteins.push_back(protein);
    }
    return proteins;
}

constexpr const char* Enzymes[] = {"trypsin", "trypsin/p", "lys-c", "arg-c", "glu-c", "asp-n", "chymotrypsin", "none"};

TEST(Digest, CutsSixteenAtATimeWhereTheRuleCutsOneAtATime)
{
    // Dense sites put cuts at every offset of a block of sixteen and on both
    // sides of its edges; sparse ones give blocks without a cut. Bytes
    // 0x0B and 0x4B-like neighbours check that folding case merges only
    // letters.
    for (const char* residues : {"KRPkrpDdEeFfWwYyLlAG*-\x0b", "AAAAAAAAAAAAAAAAAAAAAAGSKPrd"}) {
        for (const auto& protein : MixedProteins(residues)) {
            for (const char* name : Enzymes) {
                const Digest digest(*EnzymeByName(name));
                std::vector<std::uint32_t> expected;
                for (std::size_t i = 1; i < protein.size(); ++i)
                    if (digest.CutsBefore(protein, i))
                        expected.push_back(static_cast<std::uint32_t>(i));
                if (!protein.empty())
                    expected.push_back(static_cast<std::uint32_t>(protein.size()));
                std::vector<std::uint32_t> ends;
                digest.Peptides(protein, ends);
                ASSERT_EQ(ends, expected) << name << " " << protein;
            }
        }
    }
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

TEST(Digest, NamesAreExact)
{
    for (const char* bad : {"", "Trypsin", "trypsin ", "lysc", "glu_c", "pepsin"})
        EXPECT_FALSE(EnzymeByName(bad).has_value()) << bad;
    EXPECT_EQ(EnzymeNames(), "trypsin, trypsin/p, lys-c, arg-c, glu-c, asp-n, chymotrypsin, none");
}

TEST(Digest, TableTellsEachRuleByNameAndInWords)
{
    // The help's and the messages' lists come from the table: each enzyme
    // once, in order, each rule in the words the help gives it.
    const struct {
        Enzyme enzyme;
        const char* cleavage;
    } rows[] = {{Enzyme::Trypsin, "after K/R not before P"}, {Enzyme::TrypsinP, "after K/R"},
                {Enzyme::LysC, "after K not before P"},      {Enzyme::ArgC, "after R not before P"},
                {Enzyme::GluC, "after E not before P"},      {Enzyme::AspN, "before D"},
                {Enzyme::Chymotrypsin, "after F/W/Y/L not before P"}, {Enzyme::None, "nowhere"}};
    const auto all = AllEnzymes();
    ASSERT_EQ(all.size(), std::size(rows));
    std::string names;
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k], rows[k].enzyme) << k;
        EXPECT_EQ(EnzymeCleavage(all[k]), rows[k].cleavage) << k;
        EXPECT_EQ(EnzymeByName(EnzymeName(all[k])), all[k]) << k;
        names += (k > 0 ? ", " : "") + std::string(EnzymeName(all[k]));
    }
    EXPECT_EQ(EnzymeNames(), names);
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
