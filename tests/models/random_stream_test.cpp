// The keyed streams: the generator against its published known answers,
// the words of a stream as its counters say, exact uniform indices, and
// streams of neighbouring seeds, records and copies that share nothing.
#include "models/RandomStream.h"
#include "models/Statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zufall::models {
namespace {

// Random123's known-answer vectors for Philox4x64-10 (kat_vectors: counter,
// key, result): zeros, all ones, and the digits of pi.
TEST(Philox4x64, KnownAnswers)
{
    struct Case {
        std::array<std::uint64_t, 4> counter;
        std::array<std::uint64_t, 2> key;
        std::array<std::uint64_t, 4> result;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x16554d9eca36314cu, 0xdb20fe9d672d0fdcu, 0xd7e772cee186176bu, 0x7e68b68aec7ba23bu}},
        {{~0ull, ~0ull, ~0ull, ~0ull},
         {~0ull, ~0ull},
         {0x87b092c3013fe90bu, 0x438c3c67be8d0224u, 0x9cc7d7c69cd777b6u, 0xa09caebf594f0ba0u}},
        {{0x243f6a8885a308d3u, 0x13198a2e03707344u, 0xa4093822299f31d0u, 0x082efa98ec4e6c89u},
         {0x452821e638d01377u, 0xbe5466cf34e90c6cu},
         {0xa528f45403e61d95u, 0x38c72dbd566e9788u, 0xa5a1610e72fd18b5u, 0x57bd43b5e52b7fe6u}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Philox4x64(c.counter, c.key), c.result) << std::hex << c.counter[0];
}

TEST(StreamWords, AreTheBlocksOfTheStreamsCounters)
{
    const StreamKey key{0x0123456789ABCDEFu, StreamUse::Shuffle, 41, 7};
    std::vector<std::uint64_t> expected;
    for (std::uint64_t block = 0; block < 6; ++block)
        for (const std::uint64_t word : Philox4x64({block, 41, 7, 0}, {key.seed, std::uint64_t(StreamUse::Shuffle)}))
            expected.push_back(word);
    // Every start and length, across block edges.
    for (std::size_t first = 0; first < 9; ++first) {
        for (std::size_t count = 0; first + count <= expected.size(); ++count) {
            std::vector<std::uint64_t> out(count + 1, 0xDEAD);
            StreamWords(key, first, out.data(), count);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], expected[first + i]) << first << "+" << i;
            ASSERT_EQ(out[count], 0xDEADu) << "wrote past the end";
        }
    }
    // Far out: the block counter is 64 bits wide.
    std::uint64_t far = 0;
    StreamWords(key, (std::uint64_t{1} << 62) + 1, &far, 1);
    EXPECT_EQ(far, Philox4x64({std::uint64_t{1} << 60, 41, 7, 0}, {key.seed, std::uint64_t(StreamUse::Shuffle)})[1]);
}

TEST(RandomStream, ReadsItsWordsInOrderAndHalvesLowFirst)
{
    const StreamKey key{5, StreamUse::Draw, 0, 0};
    std::vector<std::uint64_t> words(200);
    StreamWords(key, 0, words.data(), words.size());
    RandomStream stream(key);
    std::size_t at = 0;
    // Words and halves mixed: a half's word is not reused by Word().
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(stream.Word(), words[at++]);
        ASSERT_EQ(stream.Bits32(), static_cast<std::uint32_t>(words[at]));
        ASSERT_EQ(stream.Bits32(), static_cast<std::uint32_t>(words[at] >> 32));
        ++at;
        ASSERT_EQ(stream.Bits32(), static_cast<std::uint32_t>(words[at++]));
        ASSERT_EQ(stream.WordsUsed(), at);
    }
}

TEST(RandomStream, IndexStaysBelowItsBoundAtTheEdges)
{
    RandomStream stream({9, StreamUse::Draw, 0, 0});
    for (const std::uint32_t bound : {1u, 2u, 3u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 10000; ++i)
            ASSERT_LT(stream.Index(bound), bound);
    }
}

// Lemire's rejection is what makes an index exact. For bound = 3 * 2^30
// the plain multiply-shift (without it) maps the 2^32 words onto indices
// so that those of one residue class mod 3 get two words each and the
// others one: its classes come out 1/2, 1/4, 1/4 instead of 1/3 each.
// 300,000 draws: the chi-square limit at p = 0.001 for 2 degrees of
// freedom is 13.8; the plain map would give about 37,500.
TEST(RandomStream, IndexIsUniformWhereTheProductAloneIsNot)
{
    RandomStream stream({3, StreamUse::Draw, 0, 0});
    constexpr std::uint32_t bound = 3u << 30;
    constexpr int draws = 300000;
    std::vector<double> classes(3, 0);
    for (int i = 0; i < draws; ++i)
        classes[stream.Index(bound) % 3] += 1;
    EXPECT_LT(test::ChiSquare(classes, std::vector<double>(3, draws / 3.0)), 13.8);
}

// Draws of `count` indices below 20 from the stream `key`.
std::vector<std::uint32_t> Indices(const StreamKey& key, std::size_t count)
{
    RandomStream stream(key);
    std::vector<std::uint32_t> out(count);
    for (auto& index : out)
        index = stream.Index(20);
    return out;
}

// Streams that differ in one of their names, in the ways the window's
// generator coupled them (seeds one apart, 2^32 apart, the Weyl step of its
// records' seeds apart) and for neighbouring records and copies, must look
// like independent draws: a position equal with probability 1/20, and the
// difference of two indices mod 20 spread evenly. 200,000 positions: the
// equal count has standard deviation sqrt(n p (1 - p)) = 97.5 around
// 10,000; a limit of 6 of them (585) is passed by chance with probability
// 2e-9 at each of these fixed seeds. The difference's chi-square over 20
// cells is held to its 0.999 quantile (43.8); the window's generator, whose
// differences took two values, lands in the hundreds of thousands.
TEST(RandomStream, NeighbouringStreamsAreUnrelated)
{
    const std::uint64_t s = 12345;
    const StreamKey base{s, StreamUse::Draw, 0, 0};
    const StreamKey others[] = {
        {s + 1, StreamUse::Draw, 0, 0},
        {s + (std::uint64_t{1} << 32), StreamUse::Draw, 0, 0},
        {s + 0x9E3779B9u, StreamUse::Draw, 0, 0},
        {s ^ (std::uint64_t{1} << 63), StreamUse::Draw, 0, 0},
        {s, StreamUse::Composition, 0, 0},
        {s, StreamUse::Draw, 1, 0},
        {s, StreamUse::Draw, 0, 1},
    };
    constexpr std::size_t n = 200000;
    const std::vector<std::uint32_t> a = Indices(base, n);
    for (const StreamKey& other : others) {
        const std::vector<std::uint32_t> b = Indices(other, n);
        std::size_t equal = 0;
        std::vector<double> differences(20, 0);
        for (std::size_t i = 0; i < n; ++i) {
            equal += a[i] == b[i] ? 1 : 0;
            differences[(a[i] + 20 - b[i]) % 20] += 1;
        }
        const std::string name = "seed " + std::to_string(other.seed) + " record " + std::to_string(other.record) +
                                 " copy " + std::to_string(other.copy);
        EXPECT_NEAR(static_cast<double>(equal), n / 20.0, 585) << name;
        EXPECT_LT(test::ChiSquare(differences, std::vector<double>(20, n / 20.0)), test::ChiSquareLimit(19)) << name;
    }
}

} // namespace
} // namespace zufall::models
