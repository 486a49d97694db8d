#include "models/Draws.h"
#include "models/KletShuffle.h"
#include "models/MarkovChain.h"
#include "models/Statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
// alternate, lengths around k, case that counts, a real protein start, and
// bytes that are no letters (NUL, the top half: a byte indexes a table for
// k = 2, and a sign taken from it would read outside).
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
    std::string("\xFF" "A\0\x80\xFF\x80\0\xFF\xFF" "A\0\x80\x7F\xFF", 14),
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

// FNV-1a (64 bits) of a string: a fingerprint for golden outputs too long
// to spell out.
std::uint64_t Fingerprint(const std::string& s)
{
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3u;
    }
    return h;
}

// `length` residues drawn uniformly from `alphabet` with the generator.
std::string DrawnRecord(std::size_t length, std::uint32_t seed, std::string_view alphabet)
{
    std::string record;
    for (std::size_t i = 0; i < length; ++i)
        record.push_back(alphabet[DrawIndex(seed, static_cast<std::uint32_t>(alphabet.size()))]);
    return record;
}

const char Amino[] = "ACDEFGHIKLMNPQRSTVWY";
const char Wide[] = "ACDEFGHIKLMNPQRSTVWYacdefghiklmnpqrstvwyBJOUXZ*-bjouxz";

TEST(KletShuffle, SameBytesAndSeedAsEver)
{
    // Outputs are reproduced from a seed across versions: each kernel must
    // keep its draws, their order and the numbering of (k-1)-lets exactly.
    // Values recorded with the plain kernels these fast ones replaced.
    const std::string record = "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG";
    struct Short {
        unsigned k;
        std::uint32_t seed;
        const char* out;
        std::uint32_t seedAfter;
    };
    const Short shorts[] = {
        {1, 0x1u, "GAPKKLELYGFMLGSQVSNAFMSAATHRGHWTEAFVDGDYAHFKTALKSEPGATVPGKHV", 0x4BB2AB64u},
        {1, 0xC0FFEEu, "ATAYAPSVKYTVHKARTGGDGAQLAGEKEPLKDEGLLKAVFNHFSSTWVGMHHPMSFFAG", 0xD12BFA3Du},
        {2, 0x1u, "MFPHGAGHGKGAEADLSAHAALSPAQVKTYFDKVLSHFPTTKTNVGSFLERMVKAWGEYG", 0x02785B5Au},
        {2, 0xC0FFEEu, "MVKAGEALERMFPAADKGHAEYFDLSPTKTTYGAHFLSAQVLSFPHGSHGKTNVKVGAWG", 0xB46722CBu},
        {3, 0x1u, "MVLSFPTTKTYFPHFDLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSHGSAQVKGHG", 0x31A49308u},
        {3, 0xC0FFEEu, "MVLSPADKTYFPHFDLSFPTTKTNVKGHGSAQVKAAWGKVGAHAGEYGAEALERMFLSHG", 0xD12BFA3Du},
        {4, 0x1u, "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG", 0x3E68660Eu},
        {4, 0xC0FFEEu, "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG", 0xF6219ACFu},
        {5, 0x1u, "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG", 0xFF954069u},
        {5, 0xC0FFEEu, "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHG", 0x8A1226F6u},
    };
    for (const auto& c : shorts) {
        std::uint32_t seed = c.seed;
        EXPECT_EQ(KletShuffle(record, c.k, seed), c.out) << "k=" << c.k << " seed=" << c.seed;
        EXPECT_EQ(seed, c.seedAfter) << "k=" << c.k << " seed=" << c.seed;
    }

    // Long records take every path of the numbering: direct tables for
    // short (k-1)-lets, packed keys hashed, and whole strings hashed for
    // keys too wide to pack (20 symbols of 5 bits at k = 14, 54 of 6 bits
    // from k = 12); two symbols give many sequences even at k = 40.
    struct Long {
        unsigned k;
        std::uint64_t fingerprint;
        std::uint32_t seedAfter;
    };
    const std::string records[] = {DrawnRecord(2000, 7, Amino), DrawnRecord(400, 11, Wide),
                                   DrawnRecord(3000, 13, "AB")};
    const Long longs[3][9] = {
        {
            {1, 0xD55842C8384E79BBull, 0xA68C946Bu},
            {2, 0xFB8888825C39F75Full, 0xFEAAE972u},
            {3, 0xFC3F26F1AB64F523ull, 0x83D84E3Eu},
            {4, 0xB6E92C5AED9E85F1ull, 0x765D6A7Bu},
            {5, 0x87395887B28B8E57ull, 0x1EA85E80u},
            {6, 0x432B8E51C134B093ull, 0x7849923Fu},
            {12, 0x432B8E51C134B093ull, 0x8F3CD355u},
            {14, 0x432B8E51C134B093ull, 0xD6413FA7u},
            {40, 0x432B8E51C134B093ull, 0x5955CFC1u},
        },
        {
            {1, 0xCCE5CD3A055938D2ull, 0xF47925ABu},
            {2, 0x04C09AD0BF91A40Aull, 0x6461D6D2u},
            {3, 0x81E4564240856E1Cull, 0xA42EFE95u},
            {4, 0x2B0F68373E2A0D5Aull, 0xE4DC317Cu},
            {5, 0x2B0F68373E2A0D5Aull, 0xE4DC317Cu},
            {6, 0x2B0F68373E2A0D5Aull, 0x4CC1577Fu},
            {12, 0x2B0F68373E2A0D5Aull, 0xA42EFE95u},
            {14, 0x2B0F68373E2A0D5Aull, 0xDD332CE7u},
            {40, 0x2B0F68373E2A0D5Aull, 0x7CA50701u},
        },
        {
            {1, 0x2D3DDC0C295BC1F5ull, 0x0DF83823u},
            {2, 0xE53166E065620783ull, 0x0DF83823u},
            {3, 0x918B103A49728A93ull, 0x7F9A477Eu},
            {4, 0x8D21638181E26925ull, 0x25FB2F54u},
            {5, 0xD5EF8476364920D3ull, 0x1E0EE8F3u},
            {6, 0x2B63839B23ED933Bull, 0x6FC23BC1u},
            {12, 0x8BD3A55E062FD769ull, 0xD6479A41u},
            {14, 0xB8E8C96FC18A13E3ull, 0x42CAF783u},
            {40, 0xC23F90B478ECD655ull, 0x9B4737B9u},
        },
    };
    KletShuffler shufflers[] = {KletShuffler(1), KletShuffler(2), KletShuffler(3), KletShuffler(4),  KletShuffler(5),
                                KletShuffler(6), KletShuffler(12), KletShuffler(14), KletShuffler(40)};
    std::string out;
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 9; ++i) {
            const Long& c = longs[r][i];
            ASSERT_EQ(shufflers[i].K(), c.k);
            std::uint32_t seed = 2024;
            // The shuffler's tables are reused across the records, as in a run.
            shufflers[i].Shuffle(records[r], seed, out);
            EXPECT_EQ(Fingerprint(out), c.fingerprint) << "record " << r << " k=" << c.k;
            EXPECT_EQ(seed, c.seedAfter) << "record " << r << " k=" << c.k;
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

TEST(KletShuffle, BatchGivesWhatOneAtATimeGives)
{
    // The batch call walks up to four records side by side and must not mix
    // their tables: records of unequal lengths (so walks end at different
    // steps), some too short to shuffle, more than one group of four, and
    // one record twice in a group.
    std::vector<std::string> records = {DrawnRecord(700, 1, Amino), "", DrawnRecord(64, 2, Amino), "ABBA",
                                        DrawnRecord(1500, 3, Wide), DrawnRecord(9, 4, "AB"),
                                        DrawnRecord(333, 5, Amino), DrawnRecord(2, 6, Amino)};
    records.push_back(records[0]);
    records.push_back(DrawnRecord(1200, 7, Amino));
    for (unsigned k = 1; k <= 5; ++k) {
        SCOPED_TRACE("k=" + std::to_string(k));
        std::vector<std::string_view> views(records.begin(), records.end());
        std::vector<std::uint32_t> seeds, expectedSeeds;
        std::vector<std::string> outs, expected;
        KletShuffler one(k);
        for (std::size_t i = 0; i < records.size(); ++i) {
            seeds.push_back(static_cast<std::uint32_t>(1000 + i));
            expectedSeeds.push_back(seeds.back());
            expected.emplace_back();
            one.Shuffle(records[i], expectedSeeds.back(), expected.back());
            outs.emplace_back(records[i].size(), '?');
        }
        std::vector<char*> targets;
        for (auto& out : outs)
            targets.push_back(out.data());
        KletShuffler batch(k);
        batch.Shuffle(views, seeds, targets);
        EXPECT_EQ(outs, expected);
        EXPECT_EQ(seeds, expectedSeeds);
    }
}

TEST(KletShuffle, InPlaceGivesTheSame)
{
    const std::string record = DrawnRecord(500, 9, Amino);
    for (unsigned k = 1; k <= 4; ++k) {
        std::uint32_t a = 31, b = 31;
        std::string inPlace = record;
        KletShuffler(k).Shuffle(inPlace, a, inPlace.data());
        EXPECT_EQ(inPlace, KletShuffle(record, k, b)) << "k=" << k;
        EXPECT_EQ(a, b) << "k=" << k;
    }
}

TEST(KletShuffle, BatchRejectsSpansOfUnequalLength)
{
    KletShuffler shuffler(2);
    const std::string_view records[] = {"ABAB", "BABA"};
    std::uint32_t seeds[] = {1, 2};
    char out[4];
    char* const outs[] = {out};
    EXPECT_THROW(shuffler.Shuffle(records, seeds, outs), std::invalid_argument);
    EXPECT_THROW(shuffler.Shuffle(records, std::span<std::uint32_t>(seeds, 1), outs), std::invalid_argument);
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

TEST(MarkovChain, SameBytesAndSeedAsEver)
{
    // As for the shuffles: values recorded with the plain kernels.
    struct Case {
        unsigned order;
        std::uint64_t fingerprint;
        std::uint32_t seedAfter;
    };
    const std::string records[] = {DrawnRecord(2000, 7, Amino), DrawnRecord(400, 11, Wide)};
    const Case cases[2][5] = {
        {
            {0, 0xDD717414A9717D4Dull, 0x9B74A467u},
            {1, 0x50724D9FFBD28BA8ull, 0x39C495AEu},
            {2, 0xD46519AB5848B8C8ull, 0x1A086389u},
            {3, 0xA5F90C718578AF54ull, 0x5900F3E8u},
            {5, 0x9EF8FFBE34FDF960ull, 0x4BBAD332u},
        },
        {
            {0, 0xA1CA83D1FFAA3019ull, 0xE8E551A7u},
            {1, 0xE12226065F21C5F2ull, 0xE57151EEu},
            {2, 0x309ACAFE9A8DB712ull, 0x46A522C9u},
            {3, 0xBB9E426049AB499Bull, 0x34C81A28u},
            {5, 0xBB9E426049AB499Bull, 0xCC44F372u},
        },
    };
    for (int r = 0; r < 2; ++r) {
        for (const auto& c : cases[r]) {
            std::uint32_t seed = 77;
            const MarkovChain chain(records[r], c.order);
            EXPECT_EQ(Fingerprint(chain.Draw(records[r].size() + 5, seed)), c.fingerprint)
                << "record " << r << " order " << c.order;
            EXPECT_EQ(seed, c.seedAfter) << "record " << r << " order " << c.order;
        }
    }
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

TEST(DescendingDraws, SameAsDrawIndexOneAtATime)
{
    // The vector path's edges: runs shorter than a vector, exact multiples,
    // a partial last vector, and bounds from 2^32 - 1 down.
    struct Case {
        std::size_t count;
        std::uint32_t top;
    };
    const Case cases[] = {{0, 5},  {1, 1},   {2, 2},   {7, 7},          {8, 8},          {9, 9},
                          {15, 20}, {16, 16}, {17, 100}, {1000, 1000}, {33, 0xFFFFFFFFu}, {9, 0x80000000u}};
    for (const auto& c : cases) {
        std::uint32_t fast = 0x12345678, plain = 0x12345678;
        std::vector<std::uint32_t> out(c.count + 1, 0xDEADBEEF);
        DescendingDraws(fast, c.top, out.data(), c.count);
        for (std::size_t j = 0; j < c.count; ++j)
            ASSERT_EQ(out[j], DrawIndex(plain, c.top - static_cast<std::uint32_t>(j))) << "count " << c.count << " at " << j;
        EXPECT_EQ(fast, plain) << c.count;
        EXPECT_EQ(out[c.count], 0xDEADBEEF) << "wrote past the end, count " << c.count;
    }
}

} // namespace
