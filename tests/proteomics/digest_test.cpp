// Enzymes on strings: hand-cut digests of each enzyme, the sixteen-at-a-
// time cut against the rule one position at a time, and the enzyme table's
// names and words.
#include "proteomics/Decoys.h"
#include "proteomics/Digest.h"
#include "proteomics/TestProteins.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace zufall::proteomics;
using namespace zufall::proteomics::test;

namespace {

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

TEST(Digest, NamesInEitherCaseAndInDecoyDatabasesSpellings)
{
    const struct {
        const char* name;
        Enzyme enzyme;
    } known[] = {{"Trypsin", Enzyme::Trypsin},   {"TRYPSIN/P", Enzyme::TrypsinP},   {"Lys-C", Enzyme::LysC},
                 {"Arg-C", Enzyme::ArgC},        {"Asp-N", Enzyme::AspN},           {"Chymotrypsin", Enzyme::Chymotrypsin},
                 {"no cleavage", Enzyme::None},  {"v8-e", Enzyme::GluC}, {"Glu-C", Enzyme::GluC}};
    for (const auto& k : known)
        EXPECT_EQ(EnzymeByName(k.name), k.enzyme) << k.name;
    // Nothing loose beyond case: blanks, other punctuation, other enzymes
    // (Lys-C/P, Asp-N/B and glutamyl endopeptidase, after D or E, cut
    // elsewhere than any rule of the table).
    for (const char* bad : {"", "trypsin ", " trypsin", "lysc", "glu_c", "pepsin", "Lys-C/P", "Asp-N/B", "no  cleavage",
                            "glutamyl endopeptidase"})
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

} // namespace
