#include "Draws.h"
#include "KletShuffle.h"
#include "MarkovChain.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

using namespace zufall;
using namespace zufall::models;
using zufall::test::ChiSquare;
using zufall::test::ChiSquareLimit;

namespace {

std::map<std::string, int> Klets(const std::string& s, unsigned k)
{
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i + k <= s.size(); ++i)
        ++counts[s.substr(i, k)];
    return counts;
}

// Records that stress the graph: repeats, a single symbol, two symbols that
// alternate, lengths around k, case that counts, a real protein start.
const std::string Records[] = {
    "",
    "A",
    "AB",
    "ABC",
    "AAAAAAAAAAAA",
    "ABABABABABAB",
    "AABBAABBAABBA",
    "aAaAbBbB*-",
    "MKVLAAGVKLAGLLLPAALAMKVLAAGVKLAGLL",
    "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKL",
    "ACDEFGHIKLMNPQRSTVWY",
};

TEST(KletShuffle, KeepsEveryKletCountAndBothEnds)
{
    for (unsigned k = 1; k <= 4; ++k) {
        for (const auto& record : Records) {
            for (std::uint32_t seed : {0u, 1u, 4242u, 0xFFFFFFFFu}) {
                SCOPED_TRACE("k=" + std::to_string(k) + " record=" + record + " seed=" + std::to_string(seed));
                const std::string out = KletShuffle(record, k, seed);
                ASSERT_EQ(out.size(), record.size());
                EXPECT_EQ(Klets(out, k), Klets(record, k));
                // Lower orders follow, and for k = 1 this is the permutation check.
                std::string a = out, b = record;
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                EXPECT_EQ(a, b);
                if (k >= 2 && record.size() >= k - 1) {
                    EXPECT_EQ(out.substr(0, k - 1), record.substr(0, k - 1));
                    EXPECT_EQ(out.substr(out.size() - (k - 1)), record.substr(record.size() - (k - 1)));
                }
            }
        }
    }
}

TEST(KletShuffle, LongRecordKeepsCountsUpToHighK)
{
    // Long enough for the hashed numbering of (k-1)-lets (the direct table
    // is only used while sigma^(k-1) is small).
    std::string record;
    std::uint32_t s = 7;
    for (int i = 0; i < 5000; ++i)
        record.push_back("ACDEFGHIKLMNPQRSTVWY"[DrawIndex(s, 20)]);
    for (unsigned k : {5u, 8u, 20u}) {
        std::uint32_t seed = 99;
        const std::string out = KletShuffle(record, k, seed);
        EXPECT_EQ(Klets(out, k), Klets(record, k)) << "k=" << k;
    }
}

TEST(KletShuffle, SameSeedSameOrderAndSeedAdvancesAlike)
{
    // Two letters, so that even 4-lets repeat and many orders share them.
    const std::string record = "AABBABABBBAABABAABBBABABAAABBBABABBAABAB";
    for (unsigned k = 1; k <= 4; ++k) {
        std::uint32_t a = 123, b = 123, c = 124;
        EXPECT_EQ(KletShuffle(record, k, a), KletShuffle(record, k, b));
        EXPECT_EQ(a, b);
        EXPECT_NE(KletShuffle(record, k, c), KletShuffle(record, k, a)) << "k=" << k;
    }
}

TEST(KletShuffle, ShufflerReusedAcrossRecordsGivesTheSameAsFresh)
{
    // The shuffler keeps tables between records: stale entries must not leak.
    KletShuffler shuffler(3);
    std::string out;
    for (const auto& record : Records) {
        std::uint32_t a = 5, b = 5;
        shuffler.Shuffle(record, a, out);
        EXPECT_EQ(out, KletShuffle(record, 3, b)) << record;
    }
}

TEST(KletShuffle, RejectsZero)
{
    EXPECT_THROW(KletShuffler(0), std::invalid_argument);
}

// Every sequence with the record's k-let counts and ends, found by brute
// force over the record's permutations.
std::vector<std::string> AllWithSameKlets(const std::string& record, unsigned k)
{
    std::string p = record;
    std::sort(p.begin(), p.end());
    const auto counts = Klets(record, k);
    std::vector<std::string> all;
    do {
        if (Klets(p, k) == counts && p.compare(0, k - 1, record, 0, k - 1) == 0 &&
            p.compare(p.size() - (k - 1), k - 1, record, record.size() - (k - 1), k - 1) == 0)
            all.push_back(p);
    } while (std::next_permutation(p.begin(), p.end()));
    return all;
}

TEST(KletShuffle, DrawsEverySequenceWithTheSameKletsEquallyOften)
{
    // Sizes of the classes, worked out by hand enumeration: they pin the
    // degrees of freedom the limits below are computed for.
    struct Case {
        std::string record;
        unsigned k;
        std::size_t classes;
    };
    const Case cases[] = {
        {"ABCAABBC", 1, 560},
        {"AABABBBAAB", 2, 36},
        {"ABCABBCAACB", 2, 63},
        {"MKVLAAGVKLA", 2, 6},
        {"AABAABABBAAB", 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record + " k=" + std::to_string(c.k));
        const auto all = AllWithSameKlets(c.record, c.k);
        ASSERT_EQ(all.size(), c.classes);
        std::map<std::string, std::size_t> slot;
        for (std::size_t i = 0; i < all.size(); ++i)
            slot[all[i]] = i;
        const double perClass = 100;
        const auto draws = static_cast<std::size_t>(perClass * static_cast<double>(all.size()));
        std::vector<double> observed(all.size(), 0), expected(all.size(), perClass);
        KletShuffler shuffler(c.k);
        std::uint32_t seed = 20240601;
        std::string out;
        for (std::size_t i = 0; i < draws; ++i) {
            shuffler.Shuffle(c.record, seed, out);
            const auto it = slot.find(out);
            ASSERT_NE(it, slot.end()) << out;
            ++observed[it->second];
        }
        EXPECT_LT(ChiSquare(observed, expected), ChiSquareLimit(static_cast<double>(all.size() - 1)));
        EXPECT_GT(*std::min_element(observed.begin(), observed.end()), 0) << "an order was never reached";
    }
}

TEST(Reverse, ReversesBytes)
{
    EXPECT_EQ(Reverse(""), "");
    EXPECT_EQ(Reverse("a"), "a");
    EXPECT_EQ(Reverse("MKv*"), "*vKM");
}

TEST(RecordSeed, DependsOnRunSeedAndNumber)
{
    std::set<std::uint32_t> seen;
    for (std::uint32_t run : {0u, 1u, 2u})
        for (std::uint64_t number = 1; number <= 1000; ++number)
            seen.insert(RecordSeed(run, number));
    EXPECT_EQ(seen.size(), 3000u);
    EXPECT_EQ(RecordSeed(5, 1), RecordSeed(5, 1));
}

TEST(NextSeeds, SameStatesAsOneStepAtATime)
{
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u}) {
        std::uint32_t fast = 0xDEADBEEF, plain = 0xDEADBEEF;
        std::vector<std::uint32_t> out(count);
        NextSeeds(fast, out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            plain = NextSeed(plain);
            ASSERT_EQ(out[i], plain) << "count " << count << " at " << i;
        }
        EXPECT_EQ(fast, plain) << count;
    }
}

} // namespace
