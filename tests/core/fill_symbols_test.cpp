// The fast fill against the generator stepped one symbol at a time, on every
// instruction set this processor offers; the jump-ahead of the generator;
// and the longest runs through the write path, checked at their far end.
#include "core/Errors.h"
#include "core/FillSymbols.h"
#include "core/GenerateSequence.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "platform/CpuFeatures.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zufall;
using namespace zufall::test;

namespace {

// The edges of the seed range, the largest clock seed, a few arbitrary ones,
// and one new each run (failures name their seed, so it can be replayed).
const std::vector<std::uint32_t> Seeds = {0u,         1u,     2147483648u, 4294967295u,
                                          86399999u,  40503u, 2654435769u, 3735928559u,
                                          std::random_device{}()};

// Twenty distinct symbols, bytes above 0x7F and a NUL among them: a lookup
// that reads past the list, sign-extends or treats 0 as an end shows.
const std::string Distinct("acdefghi\xE4\x80klmn\0qrs y", 20);
// Duplicates: entries that repeat are drawn as separate entries.
const std::string Repeating = "aaaabbbbccccaaaabbbb";

std::vector<std::string> Tables()
{
    std::vector<std::string> tables;
    for (std::size_t size = 1; size <= 20; ++size) {
        tables.push_back(Distinct.substr(0, size));
        tables.push_back(Repeating.substr(0, size));
    }
    return tables;
}

// The seed `count` steps on, stepped one at a time.
std::uint32_t Stepped(std::uint32_t seed, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        seed = seed * 134775813u + 1u;
    return seed;
}

// Where two byte strings first differ (a length that differs counts too), or
// "same": long mismatches are reported by place, not printed whole.
std::string FirstDifference(const std::string& actual, const std::string& expected)
{
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end())
        return "same";
    return "differ at byte " + std::to_string(a - actual.begin()) + " of " + std::to_string(actual.size()) +
           " (expected length " + std::to_string(expected.size()) + ")";
}

// Fills `length` symbols from `seed` at `offset` into a guarded buffer and
// compares bytes, guards and the seed afterwards with the longhand generator.
void ExpectSameAsStepped(std::uint32_t seed, std::size_t length, const std::string& table,
                         std::size_t offset = 0)
{
    constexpr char Guard = '#';
    std::string buffer(offset + length + 64, Guard);
    std::uint32_t s = seed;
    FillSymbols(buffer.data() + offset, length, s, table.data(), static_cast<std::uint32_t>(table.size()));
    const std::string expected = ReferenceSequence(seed, length, table);
    ASSERT_EQ(FirstDifference(buffer.substr(offset, length), expected), "same")
        << "seed " << seed << " length " << length << " list size " << table.size();
    EXPECT_EQ(buffer.substr(0, offset) + buffer.substr(offset + length), std::string(offset + 64, Guard))
        << "wrote outside the block: length " << length;
    EXPECT_EQ(s, Stepped(seed, length)) << "seed after " << length;
}

// Runs a test on each instruction set in turn; the set chosen at start-up
// comes back afterwards.
class FillSymbolsOn : public testing::TestWithParam<FillIsa> {
protected:
    void SetUp() override { ASSERT_TRUE(SetFillIsa(GetParam())) << FillIsaName(GetParam()); }
    void TearDown() override { SetFillIsa(m_before); }

private:
    FillIsa m_before = ActiveFillIsa();
};

std::string IsaName(const testing::TestParamInfo<FillIsa>& info)
{
    std::string name = FillIsaName(info.param);
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryAvailableSet, FillSymbolsOn, testing::ValuesIn(AvailableFillIsas()), IsaName);

TEST_P(FillSymbolsOn, MatchesTheSteppedGeneratorAtLaneEdges)
{
    // Groups are 16, 32 and 64 symbols wide: each width, its neighbours, a
    // tail after whole groups, and an output that is not aligned.
    const std::size_t lengths[] = {0,  1,  2,   15,  16,  17,  31,  32,  33,  63,   64,
                                   65, 95, 127, 128, 129, 191, 255, 256, 257, 1000, 4099};
    const auto tables = Tables();
    for (const std::uint32_t seed : Seeds)
        for (const std::size_t length : lengths)
            for (const std::string& table : tables)
                ExpectSameAsStepped(seed, length, table, length % 3);
}

TEST_P(FillSymbolsOn, MatchesTheSteppedGeneratorOverMillions)
{
    // One and two halves of a 16-byte shuffle table, and both kinds of list.
    const std::size_t length = 3000017;
    for (const std::size_t size : {1, 2, 16, 17, 20}) {
        ExpectSameAsStepped(Seeds[5], length, Distinct.substr(0, size));
        ExpectSameAsStepped(Seeds[3], length, Repeating.substr(0, size));
    }
}

TEST_P(FillSymbolsOn, BlocksFilledOneAfterAnotherContinueTheSequence)
{
    // The seed handed back is where the next block starts.
    const std::string table = Distinct;
    const std::size_t pieces[] = {100, 64, 1, 4096, 63, 33, 70000};
    std::string joined;
    std::uint32_t seed = 77;
    for (const std::size_t piece : pieces) {
        std::string block(piece, '#');
        FillSymbols(block.data(), piece, seed, table.data(), 20);
        joined += block;
    }
    EXPECT_EQ(FirstDifference(joined, ReferenceSequence(77, joined.size(), table)), "same");
}

TEST(FillSymbols, PlainIsAlwaysThereAndTheFastestIsChosen)
{
    const std::vector<FillIsa> isas = AvailableFillIsas();
    ASSERT_FALSE(isas.empty());
    EXPECT_EQ(isas.front(), FillIsa::Plain);
    const FillIsa before = ActiveFillIsa();
    EXPECT_EQ(before, isas.back()) << "nothing else has forced a set yet";
    for (const FillIsa isa : {FillIsa::Plain, FillIsa::Sse41, FillIsa::Avx2, FillIsa::Avx512Vbmi}) {
        const bool offered = std::find(isas.begin(), isas.end(), isa) != isas.end();
        EXPECT_EQ(SetFillIsa(isa), offered) << FillIsaName(isa);
        EXPECT_EQ(ActiveFillIsa(), offered ? isa : FillIsa::Plain) << FillIsaName(isa);
        SetFillIsa(FillIsa::Plain);
    }
    SetFillIsa(before);
}

TEST(FillSymbols, HiddenFeaturesAreNeitherOfferedNorTaken)
{
    const FillIsa before = ActiveFillIsa();
    {
        const platform::CpuFeatureLimit limit({platform::CpuFeature::Sse2, platform::CpuFeature::Ssse3});
        EXPECT_EQ(AvailableFillIsas(), std::vector<FillIsa>{FillIsa::Plain});
        for (const FillIsa isa : {FillIsa::Sse41, FillIsa::Avx2, FillIsa::Avx512Vbmi})
            EXPECT_FALSE(SetFillIsa(isa)) << FillIsaName(isa);
    }
    EXPECT_EQ(ActiveFillIsa(), before);
    EXPECT_TRUE(SetFillIsa(before));
}

TEST(JumpAhead, AgreesWithSteppingOneAtATime)
{
    const std::uint64_t steps[] = {0, 1, 2, 3, 16, 63, 64, 65, 1000, 262144, 1u << 20 | 3u, 9999991};
    for (const std::uint32_t seed : Seeds)
        for (const std::uint64_t k : steps)
            EXPECT_EQ(JumpAhead(seed, k), Stepped(seed, k)) << "seed " << seed << " k " << k;
}

TEST(JumpAhead, GoldenValuesUpToTheFullPeriod)
{
    // Derived outside this code base with exact integers:
    // c_k = (a^k - 1) / (a - 1) mod 2^32, seed' = a^k * seed + c_k.
    struct Case {
        std::uint32_t seed;
        std::uint64_t k;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0u, 12u, 2039224980u},
        {0u, 1000000u, 2930247104u},
        {0u, 2147483647u, 2796574515u},
        {86399999u, 2147483647u, 2105039462u},
        {4294967295u, 1000000000u, 531865087u},
        {0u, 4294967295u, 649090867u},
        {2147483648u, 2147483648u, 0u},     // half the period adds 2^31
        {1u, 4294967296u, 1u},              // the full period returns
        {12345u, 4294967296u + 5u, Stepped(12345u, 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JumpAhead(c.seed, c.k), c.expected) << "seed " << c.seed << " k " << c.k;
    static_assert(JumpAhead(0u, 12) == 2039224980u, "usable at compile time");
}

namespace {

class LongRun : public testing::Test {
protected:
    ScratchDir dir;
};

SeedSource Seed(std::uint32_t value)
{
    return [value] { return value; };
}

// What the symbols from `first` to `first + count` of a run from `seed`
// must be, found by jumping the seed there instead of drawing up to it.
std::string SymbolsAt(std::uint32_t seed, std::uint64_t first, std::size_t count, const std::string& table)
{
    return ReferenceSequence(JumpAhead(seed, first), count, table);
}

} // namespace

TEST_F(LongRun, AFileOfTensOfMillionsEndsWhereTheJumpedSeedSays)
{
    const std::string amino = "acdefghiklmnpqrstvwy";
    const std::uint64_t length = 40000037; // not a whole number of blocks
    const std::uint32_t seed = 86399999;
    const auto target = dir / "lang.ptn";
    ASSERT_EQ(GenerateSequence(target, std::to_string(length), SymbolList(), Seed(seed)), Outcome::Completed);
    const std::string bytes = ReadFile(target);
    ASSERT_EQ(bytes.size(), length);
    EXPECT_EQ(bytes.substr(0, 100), SymbolsAt(seed, 0, 100, amino));
    const std::uint64_t block = 37 * WriteBlockSize; // across a block boundary in the middle
    EXPECT_EQ(bytes.substr(block - 50, 100), SymbolsAt(seed, block - 50, 100, amino));
    EXPECT_EQ(bytes.substr(length - 1000), SymbolsAt(seed, length - 1000, 1000, amino));
    EXPECT_EQ(RandSeed, JumpAhead(seed, length));
}

TEST_F(LongRun, BytesMatchTheReferenceWhereASecondThreadTakesOverTheFilling)
{
    // From ParallelWriteFrom on, two threads take turns, each drawing a
    // block into a buffer of its own and writing it: every block must still
    // land in order, whole, once, and the seed end where one thread leaves it.
    const std::string amino = "acdefghiklmnpqrstvwy";
    const std::uint64_t from = ParallelWriteFrom;
    for (const std::uint64_t length : {from - 1, from, from + 5 * WriteBlockSize + 77}) {
        const auto target = dir / "bloecke.ptn";
        const auto seed = static_cast<std::uint32_t>(length * 2654435761u);
        ASSERT_EQ(GenerateSequence(target, std::to_string(length), SymbolList(), Seed(seed)),
                  Outcome::Completed);
        EXPECT_EQ(FirstDifference(ReadFile(target), ReferenceSequence(seed, length, amino)), "same")
            << "length " << length;
        EXPECT_EQ(RandSeed, JumpAhead(seed, length)) << "length " << length;
    }
}

TEST(LongRunThroughAPipe, TheLongestSequenceEndsWhereTheJumpedSeedSays)
{
    // 2147483647 symbols, the most a length text allows, streamed through a
    // pipe: only the count and the last bytes are kept.
    const std::string table = "ACGT";
    const std::uint32_t seed = 4294967295u;
    constexpr std::uint64_t Length = 2147483647;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    std::uint64_t received = 0;
    std::string tail;
    std::thread reader([&] {
        constexpr std::size_t Keep = 4096;
        std::vector<char> buffer(1 << 20);
        ssize_t n;
        while ((n = ::read(fds[0], buffer.data(), buffer.size())) > 0) {
            const auto got = static_cast<std::size_t>(n);
            received += got;
            if (got >= Keep) {
                tail.assign(buffer.data() + got - Keep, Keep);
            } else {
                tail.append(buffer.data(), got);
                if (tail.size() > Keep)
                    tail.erase(0, tail.size() - Keep);
            }
        }
        ::close(fds[0]);
    });
    SymbolList list({"A", "C", "G", "T"});
    GenerateSequenceTo(fds[1], std::to_string(Length), list, Seed(seed));
    ::close(fds[1]);
    reader.join();
    EXPECT_EQ(received, Length);
    EXPECT_EQ(tail, SymbolsAt(seed, Length - 4096, 4096, table));
    EXPECT_EQ(RandSeed, JumpAhead(seed, Length));
}

TEST(LongRunThroughAPipe, AWriteFailingMidwayEndsTheGenerationWithItsError)
{
    // The reader leaves after some blocks: the write in hand fails with
    // EPIPE, everything received is the start of the sequence, and the
    // generation returns with the error instead of filling on (or hanging
    // with its second thread).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGPIPE, &ignore, &before);
    const std::string table = "acdefghiklmnpqrstvwy";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::size_t wanted = 5 * WriteBlockSize + 12345;
    std::string received;
    std::thread reader([&] {
        std::vector<char> buffer(65536);
        while (received.size() < wanted) {
            const ssize_t n = ::read(fds[0], buffer.data(), std::min(buffer.size(), wanted - received.size()));
            if (n <= 0)
                break;
            received.append(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
    });
    EXPECT_THAT([&] { GenerateSequenceTo(fds[1], "200000000", SymbolList(), Seed(9)); },
                testing::ThrowsMessage<EInOutError>("I/O error 32"));
    ::close(fds[1]);
    reader.join();
    ::sigaction(SIGPIPE, &before, nullptr);
    ASSERT_EQ(received.size(), wanted);
    EXPECT_EQ(FirstDifference(received, ReferenceSequence(9, wanted, table)), "same");
}
