/*
 * Runs GenerateSequence end to end against files in a scratch folder, then drives the layers
 * beneath it, WriteSequence, WriteSymbols and SymbolSource, directly. A call obtains a seed,
 * checks the target, parses the length, rejects an empty list if there is something to draw, and
 * only then opens the file and writes the drawn entries. The global RandSeed outlives a call, so
 * tests read it afterwards to see how many draws took place. Expected bytes come from fixed
 * literals, from a plain recomputation of the generator, or from ReferenceSequence. Faults are
 * provoked through real host conditions such as permissions, resource limits and device files.
 */
#include "core/BlockRun.h"
#include "core/Errors.h"
#include "core/GenerateSequence.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

using namespace zufall;
using namespace zufall::test;
using testing::ThrowsMessage;

namespace {

// The same twenty letters that a default SymbolList holds. The array also has a terminating zero
// byte, which is why FillSymbols, SymbolSource and WriteSymbols are given the count 20 rather than
// its size.
constexpr char Defaults[] = "acdefghiklmnpqrstvwy";

// Fixes the seed for a run, which makes the output repeatable. The value is captured by copy
// because the returned function is called after this one has ended.
SeedSource Seed(std::uint32_t value)
{
    return [value] { return value; };
}

// Makes one entry per byte, not per UTF-8 character, so the bytes E4 80 20 79 become four entries.
SymbolList ListOf(std::string_view chars)
{
    std::vector<std::string> entries;
    for (const char c : chars)
        entries.emplace_back(1, c);
    return SymbolList(entries);
}

// Passes an empty vector on purpose: a default-constructed SymbolList would hold the twenty
// letters instead.
SymbolList Empty()
{
    return SymbolList(std::vector<std::string>{});
}

// GoogleTest builds a new fixture for each test, so tests do not share a ScratchDir object.
class GenerateSequenceTest : public testing::Test {
protected:
    ScratchDir dir;
};

} // namespace

// Seed 0 gives the list indices 0, 0, 17, 4 for the first four draws, which in the default letters
// are a, a, v, f. The seed function here goes through SeedRandom, so the path from clock to file
// is covered, not just a fixed number.
TEST_F(GenerateSequenceTest, WorkedExampleFromMidnight)
{
    const auto target = dir / "kette.ptn";
    // A value-initialised UtcTime has zero in its fields, which is midnight and therefore seed 0.
    const auto midnight = [] { return UtcTime{}; };
    EXPECT_EQ(GenerateSequence(target, "12", SymbolList(), [&] {
                  SeedRandom(midnight);
                  return RandSeed;
              }),
              Outcome::Completed);
    EXPECT_EQ(ReadFile(target), "aavfgqheikcl");
}

TEST_F(GenerateSequenceTest, LongRunsMatchGoldenBytes)
{
    // First and last 16 bytes and the final seed, computed outside this
    // code base from the generator's definition.
    struct Case {
        std::uint32_t seed;
        const char* length;
        const char* head;
        const char* tail;
        std::uint32_t finalSeed;
    };
    // The seeds cover both ends of the 32-bit range, its middle and the last millisecond of a day.
    // $F4240 is 1000000 in hexadecimal, so that row also passes a hex length through.
    const Case cases[] = {
        {0u, "1000000", "aavfgqheikclctcg", "vgmsnihrpytdictq", 2930247104u},
        {4294967295u, "1000000", "yfmdvalyhsqvhptq", "kagytkwvgdlvqiwd", 588312255u},
        {2147483648u, "$F4240", "mmirsetqvwnynhns", "isagcvtfdlhpvnhe", 782763456u},
        {86399999u, "300000", "ryhfecvwptgthhrq", "lfadnggkywpggtcy", 4183088031u},
    };
    for (const auto& c : cases) {
        const auto target = dir / "golden.ptn";
        ASSERT_EQ(GenerateSequence(target, c.length, SymbolList(), Seed(c.seed)), Outcome::Completed);
        const std::string bytes = ReadFile(target);
        // std::stoul does not read the $ form, so that row's size is given in decimal. The check
        // must be fatal: with fewer than 16 bytes, size() - 16 below would wrap round and substr
        // would throw.
        ASSERT_EQ(bytes.size(), std::stoul(c.length[0] == '$' ? "1000000" : c.length));
        EXPECT_EQ(bytes.substr(0, 16), c.head) << c.seed;
        EXPECT_EQ(bytes.substr(bytes.size() - 16), c.tail) << c.seed;
        EXPECT_EQ(RandSeed, c.finalSeed) << c.seed;
    }
}

// Compares complete files with the reference, so a symbol lost, doubled or swapped where two
// blocks meet shows up.
TEST_F(GenerateSequenceTest, BytesMatchTheReferenceAcrossBlockBoundaries)
{
    const std::size_t b = WriteBlockSize;
    // Lengths just below, at and just above a boundary catch off-by-one errors; 2 * b + 1 leaves a
    // last block of a single symbol, 3 * b + 77 a short one.
    const std::size_t lengths[] = {1, 2, 127, 128, 129, 2000, b - 1, b, b + 1, 2 * b + 1, 3 * b + 77};
    // Lists of 20, 1, 2, 4, 4 and 19 entries. The three equal entries in aaab must keep their
    // weight of three in four, and bytes above 127 must reach the file unchanged.
    const char* const lists[] = {Defaults, "Q", "QW", "aaab", "\xE4\x80 y", "acdefghiklmnpqrstvw"};
    for (const char* list : lists) {
        for (const std::size_t length : lengths) {
            const auto target = dir / "ref.ptn";
            // Multiplying by an odd number and keeping 32 bits gives these different lengths
            // different seeds, yet the same ones in every run.
            const std::uint32_t seed = static_cast<std::uint32_t>(length * 2654435761u);
            ASSERT_EQ(GenerateSequence(target, std::to_string(length), ListOf(list), Seed(seed)),
                      Outcome::Completed);
            EXPECT_EQ(ReadFile(target), ReferenceSequence(seed, length, list))
                << "list " << list << " length " << length;
        }
    }
}

TEST_F(GenerateSequenceTest, EntriesLongerThanOneByteStraddleBlocks)
{
    // Only programmatic lists can hold such entries; their bytes still
    // follow draw order across block boundaries.
    const SymbolList list({"ab", "c", "def"});
    const std::size_t length = WriteBlockSize; // about 2*WriteBlockSize bytes
    const auto target = dir / "multi.ptn";
    ASSERT_EQ(GenerateSequence(target, std::to_string(length), list, Seed(7)), Outcome::Completed);
    std::string expected;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < length; ++i) {
        // Recomputes the generator; unsigned arithmetic wraps at 2^32 as the step requires. From 7
        // the first step gives 943430692, and three times that is still below 2^32, so the index
        // is 0 and the file starts with ab.
        seed = seed * 134775813u + 1u;
        // The product needs 64 bits: its upper half is the index, here 0, 1 or 2, and in 32 bits
        // that half would be lost.
        expected += list.Entry(static_cast<int>((static_cast<std::uint64_t>(seed) * 3) >> 32));
    }
    EXPECT_EQ(ReadFile(target), expected);
}

// The bad length would raise an error if it were parsed, so the NoTarget result also shows that
// the target is checked first.
TEST_F(GenerateSequenceTest, MissingTargetTouchesNothingButSeeds)
{
    for (const char* target : {"", "<Zieldatei>"}) {
        // Any value other than 99 will do, so that a seed left unset is noticed.
        RandSeed = 1;
        EXPECT_EQ(GenerateSequence(target, "not a number", Empty(), Seed(99)), Outcome::NoTarget);
        EXPECT_EQ(RandSeed, 99u) << "the seed is set before the target check";
    }
    EXPECT_FALSE(Exists("<Zieldatei>"));
}

// The placeholder is compared exactly, including case and blanks; a near miss is an ordinary file
// name.
TEST_F(GenerateSequenceTest, NearPlaceholdersAreFileNames)
{
    for (const char* name : {"<zieldatei>", " <Zieldatei>", "<Zieldatei> ", "kette"}) {
        const auto target = dir / name;
        EXPECT_EQ(GenerateSequence(target, "3", SymbolList(), Seed(0)), Outcome::Completed);
        EXPECT_EQ(ReadFile(target), "aav") << "no extension is added: " << name;
    }
}

// $FFFFFFFF parses as -1, so it counts as negative. With nothing to draw even an empty list is no
// error, and the old file is still emptied.
TEST_F(GenerateSequenceTest, NoSymbolsDrawnForZeroOrNegativeLengths)
{
    for (const char* length : {"0", "-5", "$FFFFFFFF", "-2147483648"}) {
        for (const SymbolList& list : {SymbolList(), Empty()}) {
            const auto target = dir / "empty.ptn";
            WriteFile(target, "old content");
            EXPECT_EQ(GenerateSequence(target, length, list, Seed(42)), Outcome::Completed);
            EXPECT_EQ(ReadFile(target), "") << length;
            EXPECT_EQ(RandSeed, 42u) << "the seed does not advance";
        }
    }
}

// With one entry the index is 0 whatever the seed: a 32-bit seed times 1 stays below 2^32, so the
// shift leaves nothing.
TEST_F(GenerateSequenceTest, ASingleEntryRepeats)
{
    const auto target = dir / "one.ptn";
    ASSERT_EQ(GenerateSequence(target, "300", ListOf("\xE4"), Seed(5)), Outcome::Completed);
    EXPECT_EQ(ReadFile(target), std::string(300, '\xE4'));
}

// Length and list have to be checked before the file is opened, since opening empties it. Both
// failures must leave the old content in place.
TEST_F(GenerateSequenceTest, ExistingFileSurvivesAnInvalidLengthOrAnEmptyList)
{
    const auto target = dir / "precious.ptn";
    WriteFile(target, "keep me");
    EXPECT_THAT([&] { GenerateSequence(target, "2000 ", SymbolList(), Seed(1)); },
                ThrowsMessage<EConvertError>("'2000 ' is not a valid integer value"));
    EXPECT_EQ(ReadFile(target), "keep me");
    // Length 1 is the smallest that needs an entry; with length 0 the empty list would be accepted
    // and the file emptied.
    EXPECT_THAT([&] { GenerateSequence(target, "1", Empty(), Seed(1)); },
                ThrowsMessage<EStringListError>("List index out of bounds (0)"));
    EXPECT_EQ(ReadFile(target), "keep me");

    const auto fresh = dir / "fresh.ptn";
    EXPECT_THROW(GenerateSequence(fresh, "12x", SymbolList(), Seed(1)), EConvertError);
    EXPECT_FALSE(Exists(fresh)) << "nothing is created for an invalid length";
}

TEST_F(GenerateSequenceTest, ExistingFileIsReplacedWithoutAQuestion)
{
    const auto target = dir / "old.ptn";
    // There are 5000 old bytes against 12 new ones, so without truncation a tail of z would
    // remain.
    WriteFile(target, std::string(5000, 'z'));
    ASSERT_EQ(GenerateSequence(target, "12", SymbolList(), Seed(0)), Outcome::Completed);
    EXPECT_EQ(ReadFile(target), "aavfgqheikcl");
}

TEST_F(GenerateSequenceTest, RelativeNamesResolveAgainstTheCurrentFolder)
{
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // The result is stored and checked after returning to the previous folder, because the working
    // folder belongs to the whole process and later tests would inherit it.
    const Outcome outcome = GenerateSequence("relativ.ptn", "4", SymbolList(), Seed(0));
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(outcome, Outcome::Completed);
    EXPECT_EQ(ReadFile(dir / "relativ.ptn"), "aavf");
}

TEST_F(GenerateSequenceTest, FileFaultsGiveTheTableText)
{
    ::mkdir((dir / "folder").c_str(), 0755);
    WriteFile(dir / "plain", "x");
    struct Case {
        const char* what;
        std::string target;
        const char* message;
        int code;
    };
    // The numbers in the generic messages are Linux errno values. /dev/full opens normally and
    // fails on writing, so that row tests the write step; 300 characters exceed the usual limit of
    // 255 bytes for one name.
    const Case cases[] = {
        {"a folder as target", dir / "folder", "File access denied", EISDIR},
        {"a missing folder", dir / "missing/kette.ptn", "Invalid filename", ENOENT},
        {"a file used as folder", dir / "plain/kette.ptn", "Invalid filename", ENOTDIR},
        {"a name too long", dir / std::string(300, 'n'), "I/O error 36", ENAMETOOLONG},
        {"a full device", "/dev/full", "I/O error 28", ENOSPC},
    };
    for (const auto& c : cases) {
        try {
            GenerateSequence(c.target, "2000", SymbolList(), Seed(0));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
            EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
        }
    }
    // Using plain as if it were a folder must not alter the file itself.
    EXPECT_EQ(ReadFile(dir / "plain"), "x");
}

TEST_F(GenerateSequenceTest, ANulInTheNameNamesNoFile)
{
    // The explicit length 3 keeps the zero byte and the b; converting the bare literal would stop
    // after a.
    const std::string target = dir / std::string("a\0b", 3);
    EXPECT_THAT([&] { GenerateSequence(target, "1", SymbolList(), Seed(0)); },
                ThrowsMessage<EInOutError>("I/O error 22"));
    // Host calls end a name at its first zero byte, so passing this one on unchecked would create
    // a file named a.
    EXPECT_FALSE(Exists(dir / "a"));
}

// Root bypasses permission bits, so the calls go through RunUnprivileged. The two targets fail
// differently: one file exists but may not be written, the other may not be created in its folder.
TEST_F(GenerateSequenceTest, PermissionFaultsWithoutRootsRights)
{
    const auto readOnlyFile = dir / "readonly.ptn";
    WriteFile(readOnlyFile, "unchanged");
    ::chmod(readOnlyFile.c_str(), 0444);
    const auto lockedFolder = dir / "locked";
    ::mkdir(lockedFolder.c_str(), 0555);

    for (const auto& target : {readOnlyFile, lockedFolder + "/kette.ptn"}) {
        const std::string result = RunUnprivileged([&] {
            try {
                GenerateSequence(target, "10", SymbolList(), Seed(0));
                // Both returns must have the type std::string, or the lambda's return type could
                // not be deduced.
                return std::string("completed");
            } catch (const EInOutError& e) {
                return std::string(e.what());
            }
        });
        EXPECT_EQ(result, "File access denied") << target;
    }
    EXPECT_EQ(ReadFile(readOnlyFile), "unchanged");
    EXPECT_FALSE(Exists(lockedFolder + "/kette.ptn"));
}

TEST_F(GenerateSequenceTest, TooManyOpenFiles)
{
    const auto target = dir / "kette.ptn";
    const std::string result = RunUnprivileged([&] {
        // Fill the descriptor table so the create is the one that fails.
        const rlimit limit{16, 16};
        // A limit of 16 allows new descriptors from 0 to 15. The loop below opens until it is
        // refused, which leaves no number for the target.
        setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        try {
            GenerateSequence(target, "10", SymbolList(), Seed(0));
            return std::string("completed");
        } catch (const EInOutError& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(result, "Too many open files");
    EXPECT_FALSE(Exists(target));
}

TEST_F(GenerateSequenceTest, ACharacterDeviceTargetIsWrittenToo)
{
    // Nothing can be read back from /dev/null, so the seed after 5000 steps has to show that the
    // drawing took place.
    EXPECT_EQ(GenerateSequence("/dev/null", "5000", SymbolList(), Seed(3)), Outcome::Completed);
    std::uint32_t seed = 3;
    for (int i = 0; i < 5000; ++i)
        seed = seed * 134775813u + 1u;
    EXPECT_EQ(RandSeed, seed) << "one draw per symbol";
}

TEST(WriteSequence, EmptyListWithSymbolsToDrawIsAListIndexError)
{
    // Descriptor -1 cannot be written to, so getting the list error shows that the list is checked
    // before output is tried.
    EXPECT_THAT([] { WriteSequence(-1, 1, {}, WriteMode::Blocks); },
                ThrowsMessage<EStringListError>("List index out of bounds (0)"));
}

// Blocks of any size, the last one short, lay out the symbols of one draw
// of the whole run, and each block's mark is where that whole draw stands
// after the block's last symbol: the window and the block streams set
// RandSeed from it after every block, written or failed.
TEST(SymbolSource, BlocksContinueOneStreamAndMarkTheSeedAfterEach)
{
    const std::uint64_t count = 1000;
    std::string whole(count, '\0');
    std::uint32_t wholeSeed = 4711;
    FillSymbols(whole.data(), count, wholeSeed, Defaults, 20);
    // With 1000 symbols, capacity 7 gives 142 full blocks and one of 6, capacity 999 gives 999 and
    // 1, and 4096 gives a single short block.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{999},
                                       std::size_t{1000}, std::size_t{4096}}) {
        SlotMarks marks;
        SymbolSource source(count, Defaults, 20, 4711, marks);
        std::string drawn;
        char block[4096 + BlockSlack];
        // Slots are reused in a ring, so a mark has to be checked before the loop comes back to
        // its slot.
        for (std::size_t slot = 0;; slot = (slot + 1) % MaxStreamSlots) {
            const std::size_t n = source.Fill(block, capacity, slot);
            EXPECT_EQ(marks.residues[slot], n) << capacity;
            // A block of zero symbols is the end signal, and its residue has been recorded like
            // that of the others.
            if (n == 0)
                break;
            EXPECT_TRUE(n == capacity || drawn.size() + n == count) << capacity;
            drawn.append(block, n);
            // The expected mark is found by drawing the whole prefix again from 4711, not by
            // continuing from the previous mark, so an error cannot carry over into the
            // expectation.
            std::uint32_t seed = 4711;
            std::string prefix(drawn.size(), '\0');
            FillSymbols(prefix.data(), prefix.size(), seed, Defaults, 20);
            ASSERT_EQ(marks.seedAfter[slot], seed) << capacity << " after " << drawn.size();
        }
        EXPECT_EQ(drawn, whole) << capacity;
        // Asking again after the end must still give zero, and the mark then holds the seed after
        // all 1000 symbols.
        EXPECT_EQ(source.Fill(block, capacity, 0), 0u);
        EXPECT_EQ(marks.seedAfter[0], wholeSeed);
    }
}

// A write that fails at block k (a file size limit: EFBIG, in a child)
// keeps exactly blocks 0 .. k-1, on one thread and on two taking turns
// (either thread's block), and leaves RandSeed after the block it lost:
// the seed is set before each write.
TEST_F(GenerateSequenceTest, FailedWriteKeepsTheBlocksBeforeItAndSeedsAfterItsBlock)
{
    const auto file = dir / "failing";
    constexpr std::uint32_t Start = 31;
    for (const std::uint64_t count : {3 * WriteBlockSize + 5, ParallelWriteFrom + 5}) {
        for (const std::uint64_t failing : {0, 1, 2}) {
            const std::string outcome = RunInChild(
                [&] { LimitFileSize(failing * WriteBlockSize); },
                [&] {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    RandSeed = Start;
                    std::string what = "no error";
                    try {
                        WriteSymbols(fd, count, Defaults, 20);
                    } catch (const EInOutError& e) {
                        what = e.what();
                    }
                    ::close(fd);
                    // The child's RandSeed is a separate copy, so its value comes back as part of
                    // the text.
                    return what + ", seed " + std::to_string(RandSeed);
                });
            const std::string trace = std::to_string(count) + " symbols, failing block " + std::to_string(failing);
            EXPECT_EQ(outcome, "I/O error 27, seed " + std::to_string(JumpAhead(Start, (failing + 1) * WriteBlockSize)))
                << trace;
            // Compared inside EXPECT_TRUE so that a mismatch does not print whole blocks.
            EXPECT_TRUE(ReadFile(file) == ReferenceSequence(Start, failing * WriteBlockSize, Defaults)) << trace;
        }
    }
}
