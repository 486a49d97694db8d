// Uniform draws from keyed streams: the bytes against values derived
// outside this code, the rejected word's replacement, any cut of a stretch
// into calls, and every kernel against the plain extraction.
#include "models/UniformDraws.h"

#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zufall::models {
namespace {

constexpr char Amino[] = "acdefghiklmnpqrstvwy";

std::string Drawn(const UniformDraws& draws, const StreamKey& key, std::uint64_t first, std::size_t count)
{
    std::string out(count, '\0');
    draws.Fill(key, first, out.data(), count);
    return out;
}

// Derived by an independent Python Philox4x64-10 (Random123's rounds and
// constants, checked against its known answers) taking residue p as digit
// p % 11, most significant first, of floor(x * 20^11 / 2^64) for word
// p / 11 of the stream, written as the integer's base-20 digits (divisions,
// not the multiply extraction under test). Word 98712 of seed 1 is the
// first whose x * 20^11 mod 2^64 falls below 2^64 mod 20^11: its residues
// (the middle 11 of the second string) come from word 98712 of copy 1.
TEST(UniformDraws, GoldenResiduesFromTheSeed)
{
    const UniformDraws draws(Amino);
    EXPECT_EQ(draws.PerWord(), 11u);
    EXPECT_EQ(Drawn(draws, {42, StreamUse::Draw, 0, 0}, 0, 100),
              "tlsdtlyrrgaephrsirwlqhialevmsprivlatkiamhsgfswerrmmffehvhtkqflqegpviphshccmslpwkrtpaiacnagmntciknnkr");
    EXPECT_EQ(Drawn(draws, {1, StreamUse::Draw, 0, 0}, 98711 * 11, 33), "wlpadasfahshdrpepncphtcrqwiwanipq");
    std::uint64_t rejected = 0;
    StreamWords({1, StreamUse::Draw, 0, 0}, 98712, &rejected, 1);
    EXPECT_FALSE(draws.Accepts(rejected)) << "the golden string is to pass through a replaced word";
}

TEST(UniformDraws, ResiduesPerWordAreTheLargestPowerWithin2To48)
{
    const struct {
        std::uint32_t bound;
        unsigned perWord;
    } cases[] = {{2, 48}, {3, 30}, {4, 24}, {8, 16}, {9, 15}, {20, 11}, {32, 9}, {64, 8}, {65, 7}, {255, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(ResiduesPerWord(c.bound), c.perWord) << c.bound;
    EXPECT_EQ(UniformDraws("x").PerWord(), 0u);
    EXPECT_EQ(Drawn(UniformDraws("x"), {3, StreamUse::Draw, 0, 0}, 5, 4), "xxxx");
    EXPECT_THROW(UniformDraws(""), std::invalid_argument);
    EXPECT_THROW(UniformDraws(std::string(256, 'a')), std::invalid_argument);
}

// A block of a record computed from its position must be the same bytes
// as the record drawn in one piece: every cut, at every phase of a word
// and across the chunks Fill computes words in.
TEST(UniformDraws, AnyCutOfAStretchGivesTheSameBytes)
{
    for (const std::string& table : {std::string(Amino), std::string("ACGT"), std::string("01")}) {
        const UniformDraws draws(table);
        const StreamKey key{77, StreamUse::Draw, 5, 0};
        const std::string whole = Drawn(draws, key, 0, 20000);
        for (const std::size_t cut : {1u, 2u, 10u, 11u, 12u, 23u, 47u, 48u, 2815u, 2816u, 2817u, 9999u}) {
            std::string pieces;
            for (std::size_t at = 0; at < whole.size(); at += cut)
                pieces += Drawn(draws, key, at, std::min(cut, whole.size() - at));
            ASSERT_EQ(pieces, whole) << table << " in pieces of " << cut;
        }
    }
}

// Every kernel gives the plain extraction's bytes, for each alphabet size
// at the edges of the kernels' ranges and word counts around their widths.
TEST(UniformDraws, EveryKernelMatchesThePlainExtraction)
{
    std::vector<std::uint64_t> words(203);
    StreamWords({9, StreamUse::Draw, 0, 0}, 0, words.data(), words.size());
    words[0] = 0;
    words[1] = ~std::uint64_t{0};
    std::string symbols;
    for (int i = 0; i < 255; ++i)
        symbols.push_back(static_cast<char>(i + 1));
    const UniformIsa before = ActiveUniformIsa();
    for (const std::uint32_t bound : {2u, 7u, 8u, 9u, 16u, 17u, 20u, 31u, 32u, 33u, 63u, 64u, 65u, 255u}) {
        const UniformDraws draws(symbols.substr(0, bound));
        for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 17u, 203u}) {
            ASSERT_TRUE(SetUniformIsa(UniformIsa::Plain));
            std::string expected(count * draws.PerWord(), '\0');
            draws.Extract(words.data(), count, expected.data());
            for (const UniformIsa isa : AvailableUniformIsas()) {
                ASSERT_TRUE(SetUniformIsa(isa));
                std::string got(count * draws.PerWord() + 64, '#');
                draws.Extract(words.data(), count, got.data());
                EXPECT_EQ(got.substr(0, expected.size()), expected)
                    << UniformIsaName(isa) << ", " << bound << " symbols, " << count << " words";
                EXPECT_EQ(got.substr(expected.size()), std::string(64, '#')) << "written past the end";
            }
        }
    }
    SetUniformIsa(before);
}

TEST(UniformDraws, KernelsFollowTheProcessor)
{
    {
        const platform::CpuFeatureLimit none({});
        EXPECT_EQ(AvailableUniformIsas(), std::vector<UniformIsa>{UniformIsa::Plain});
        EXPECT_FALSE(SetUniformIsa(UniformIsa::Avx2));
    }
    EXPECT_EQ(AvailableUniformIsas().front(), UniformIsa::Plain);
}

} // namespace
} // namespace zufall::models
