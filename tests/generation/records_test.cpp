#include "Errors.h"
#include "Records.h"
#include "SymbolList.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace zufall;
using namespace zufall::test;
using testing::ElementsAre;
using testing::ThrowsMessage;

namespace {

constexpr char Defaults[] = "acdefghiklmnpqrstvwy";
constexpr auto Block = static_cast<std::int32_t>(WriteBlockSize);

class RecordsTest : public testing::Test {
protected:
    ScratchDir dir;

    // What WriteRecords puts on a descriptor.
    std::string Written(std::int32_t length, std::string_view table, RecordLayout layout, std::uint32_t seed,
                        const RecordProgress& progress = {})
    {
        const auto path = dir / "out";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        WriteRecords(fd, length, table, layout, seed, progress);
        ::close(fd);
        return ReadFile(path);
    }
};

RecordLayout Fasta(std::uint32_t count, std::uint32_t width)
{
    return {RecordFormat::Fasta, count, width};
}

RecordLayout Raw(std::uint32_t count)
{
    return {RecordFormat::Raw, count, 60};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

} // namespace

TEST(FastaHeaderTest, NamesTheRecordAndTheSeedOfTheRun)
{
    EXPECT_EQ(FastaHeader(1, 0), ">zufall_1 seed=0\n");
    EXPECT_EQ(FastaHeader(4294967295u, 4294967295u), ">zufall_4294967295 seed=4294967295\n");
}

// Records k and k+1 must not restart or skip the generator: the raw output
// of N records of L symbols is byte for byte one run of N*L symbols, also
// when records and blocks end at different places.
TEST_F(RecordsTest, RawRecordsAreOneLongRun)
{
    const struct {
        std::uint32_t count;
        std::int32_t length;
    } cases[] = {{3, 150}, {1, 1}, {7, 1}, {2, Block - 1}, {3, Block / 2 + 3}, {1, 2 * Block + 1},
                 {0, 100}, {5, 0},  {5, -7}};
    for (const auto& c : cases) {
        const std::uint64_t total = c.length > 0 ? std::uint64_t{c.count} * static_cast<std::uint32_t>(c.length) : 0;
        EXPECT_EQ(Written(c.length, Defaults, Raw(c.count), 4711), ReferenceSequence(4711, total, Defaults))
            << c.count << " x " << c.length;
    }
}

TEST_F(RecordsTest, FastaWrapsResiduesAtTheWidth)
{
    const struct {
        std::int32_t length;
        std::uint32_t width;
        std::vector<std::size_t> lines; // residue line lengths
    } cases[] = {
        {12, 5, {5, 5, 2}},   {10, 5, {5, 5}},    {1, 60, {1}},      {59, 60, {59}},
        {60, 60, {60}},       {61, 60, {60, 1}},  {120, 60, {60, 60}}, {121, 60, {60, 60, 1}},
        {7, 1, {1, 1, 1, 1, 1, 1, 1}},            {7, 0, {7}},       {Block + 5, 0, {WriteBlockSize + 5}},
        {0, 60, {}},          {-3, 60, {}},       {0, 0, {}},
    };
    for (const auto& c : cases) {
        const std::string text = Written(c.length, Defaults, Fasta(1, c.width), 99);
        const auto lines = Lines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], ">zufall_1 seed=99");
        std::vector<std::size_t> lengths;
        std::string residues;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            lengths.push_back(lines[i].size());
            residues += lines[i];
        }
        EXPECT_EQ(lengths, c.lines) << c.length << " at width " << c.width;
        EXPECT_EQ(residues, ReferenceSequence(99, c.lines.empty() ? 0 : static_cast<std::size_t>(c.length), Defaults));
    }
}

TEST_F(RecordsTest, FastaLinesCrossingWriteBlocksStayWhole)
{
    const std::int32_t length = 2 * Block + 1;
    const auto lines = Lines(Written(length, "ACGT", Fasta(1, 60), 5));
    ASSERT_EQ(lines.size(), 1 + (static_cast<std::size_t>(length) + 59) / 60);
    std::string residues;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), i + 1 < lines.size() ? 60u : static_cast<std::size_t>(length) % 60) << i;
        residues += lines[i];
    }
    EXPECT_EQ(residues, ReferenceSequence(5, static_cast<std::size_t>(length), "ACGT"));
}

TEST_F(RecordsTest, FastaRecordsContinueOneStream)
{
    const std::string expected = ReferenceSequence(42, 450, Defaults);
    const std::string text = Written(150, Defaults, Fasta(3, 60), 42);
    EXPECT_THAT(Lines(text), ElementsAre(">zufall_1 seed=42", expected.substr(0, 60), expected.substr(60, 60),
                                         expected.substr(120, 30), ">zufall_2 seed=42", expected.substr(150, 60),
                                         expected.substr(210, 60), expected.substr(270, 30), ">zufall_3 seed=42",
                                         expected.substr(300, 60), expected.substr(360, 60),
                                         expected.substr(420, 30)));
}

TEST_F(RecordsTest, EmptyRecordsAreHeadersAndNoRecordsAreNothing)
{
    EXPECT_EQ(Written(0, Defaults, Fasta(2, 60), 1), ">zufall_1 seed=1\n>zufall_2 seed=1\n");
    EXPECT_EQ(Written(-1, "", Fasta(1, 0), 1), ">zufall_1 seed=1\n");
    EXPECT_EQ(Written(100, Defaults, Fasta(0, 60), 1), "");
    EXPECT_EQ(Written(100, "", Raw(0), 1), "");
}

TEST_F(RecordsTest, NothingToDrawFromFailsBeforeWriting)
{
    for (const RecordLayout layout : {Raw(1), Fasta(2, 60)}) {
        const auto path = dir / "out";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_THAT([&] { WriteRecords(fd, 1, "", layout, 0); },
                    ThrowsMessage<EStringListError>("List index out of bounds (0)"));
        ::close(fd);
        EXPECT_EQ(ReadFile(path), "");
    }
}

// A run of many short records must report by block, not by record, and
// must always end on the total.
TEST_F(RecordsTest, ProgressComesPerBlockAndAtTheEnd)
{
    const struct {
        std::int32_t length;
        RecordLayout layout;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    } cases[] = {
        {3 * Block + 10, Raw(1), {{WriteBlockSize, 3 * WriteBlockSize + 10}, {2 * WriteBlockSize, 3 * WriteBlockSize + 10},
                                  {3 * WriteBlockSize, 3 * WriteBlockSize + 10}, {3 * WriteBlockSize + 10, 3 * WriteBlockSize + 10}}},
        {3, Fasta(100000, 60), {{WriteBlockSize, 300000}, {300000, 300000}}},
        {5, Fasta(2, 0), {{10, 10}}},
        {0, Fasta(2, 60), {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        Written(c.length, Defaults, c.layout, 3, [&](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
        });
        EXPECT_EQ(calls, c.calls) << c.length << " x " << c.layout.count;
    }
}

class GenerateRecordsTest : public RecordsTest {};

TEST_F(GenerateRecordsTest, WritesTheFileAndReplacesWhatWasThere)
{
    const auto target = dir / "kette.fasta";
    WriteFile(target, std::string(5000, 'x'));
    EXPECT_EQ(GenerateRecords(target, "$C", SymbolList(), Fasta(1, 5), 0), Outcome::Completed);
    EXPECT_EQ(ReadFile(target), ">zufall_1 seed=0\naavfg\nqheik\ncl\n");
}

// A typo on the command line must never cost an existing file.
TEST_F(GenerateRecordsTest, ChecksEverythingBeforeTouchingTheDisk)
{
    const auto target = dir / "kept.ptn";
    WriteFile(target, "old");
    const SymbolList none{std::vector<std::string>{}};
    EXPECT_THAT([&] { GenerateRecords(target, "12x", SymbolList(), Raw(1), 0); },
                ThrowsMessage<EConvertError>("'12x' is not a valid integer value"));
    EXPECT_THAT([&] { GenerateRecords(target, "1", none, Fasta(1, 60), 0); },
                ThrowsMessage<EStringListError>("List index out of bounds (0)"));
    EXPECT_THROW(GenerateRecords(target, "1", SymbolList({"ab"}), Raw(1), 0), std::invalid_argument);
    EXPECT_EQ(GenerateRecords("", "1", SymbolList(), Raw(1), 0), Outcome::NoTarget);
    EXPECT_EQ(GenerateRecords(PlaceholderTarget, "1", SymbolList(), Raw(1), 0), Outcome::NoTarget);
    EXPECT_FALSE(Exists(dir / PlaceholderTarget));
    EXPECT_EQ(ReadFile(target), "old");

    // With nothing to draw, an empty list is no error: the file is emptied.
    EXPECT_EQ(GenerateRecords(target, "0", none, Raw(3), 0), Outcome::Completed);
    EXPECT_EQ(ReadFile(target), "");
}

TEST_F(GenerateRecordsTest, FileErrorsComeFromTheFileTable)
{
    EXPECT_THAT([&] { GenerateRecords(dir / "missing/k.fasta", "1", SymbolList(), Fasta(1, 60), 0); },
                ThrowsMessage<EInOutError>("Invalid filename"));
    EXPECT_THAT([&] { GenerateRecords("/dev/full", "1", SymbolList(), Fasta(1, 60), 0); },
                ThrowsMessage<EInOutError>("I/O error 28"));
}
