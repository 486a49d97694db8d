#include "core/BlockRun.h"
#include "core/Errors.h"
#include "core/OutputFile.h"
#include "core/SymbolList.h"
#include "seqio/BlockSinks.h"
#include "seqio/Records.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zufall;
using namespace zufall::seqio;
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

// A run of many short records must report by written block, not by
// record, and must always end on the total. (Runs this short go by turns
// in WriteBlockSize blocks.)
TEST_F(RecordsTest, ProgressComesPerBlockAndAtTheEnd)
{
    constexpr std::uint64_t B = WriteBlockSize;
    const struct {
        std::int32_t length;
        RecordLayout layout;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    } cases[] = {
        {static_cast<std::int32_t>(3 * B + 10), Raw(1), {{B, 3 * B + 10}, {2 * B, 3 * B + 10}, {3 * B, 3 * B + 10},
                                                          {3 * B + 10, 3 * B + 10}}},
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
    // 400000 records of 3 residues (8 MB of FASTA): one call per block.
    std::vector<std::uint64_t> done;
    const std::string text = Written(3, Defaults, Fasta(400000, 60), 3, [&](std::uint64_t d, std::uint64_t total) {
        EXPECT_EQ(total, 1200000u);
        done.push_back(d);
    });
    EXPECT_EQ(done.size(), (text.size() + B - 1) / B);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 1200000u);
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

namespace {

// The FASTA text of a run, built longhand from the reference generator.
std::string ReferenceFasta(std::uint32_t seed, std::uint32_t count, std::int32_t length, std::uint32_t width,
                           std::string_view table)
{
    const std::size_t residues = length > 0 ? static_cast<std::size_t>(length) : 0;
    const std::string stream = ReferenceSequence(seed, residues * count, table);
    std::string text;
    for (std::uint32_t k = 0; k < count; ++k) {
        text += ">zufall_" + std::to_string(k + 1) + " seed=" + std::to_string(seed) + "\n";
        const std::string_view record = std::string_view(stream).substr(k * residues, residues);
        const std::size_t step = width == 0 ? std::max<std::size_t>(residues, 1) : width;
        for (std::size_t at = 0; at < residues; at += step)
            text += std::string(record.substr(at, step)) + "\n";
    }
    return text;
}

// Reads everything from `fd` on a thread of its own, until end of file.
class Drain {
public:
    explicit Drain(int fd)
        : m_thread([this, fd] {
              char buffer[65536];
              for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                  m_text.append(buffer, static_cast<std::size_t>(n));
              ::close(fd);
          })
    {
    }
    std::string Text()
    {
        m_thread.join();
        return m_text;
    }

private:
    std::string m_text;
    std::thread m_thread;
};

// A small block size puts the block boundaries where a short run can
// reach them; 4099 is no multiple of a line.
constexpr std::size_t SmallBlock = 4099;

// Keeps the writes on the thread that runs the stream, as a sink that
// writes on one thread only has them (BGZF): a filler thread and a writer.
class OneWriter final : public BlockSink {
public:
    explicit OneWriter(BlockSink& sink) : m_sink(sink) {}
    void Write(const char* data, std::size_t size) override { m_sink.Write(data, size); }
    bool LendsPages() const noexcept override { return m_sink.LendsPages(); }

private:
    BlockSink& m_sink;
};

struct Path {
    const char* name;
    std::size_t slots; // 1: by turns on one thread; more: two threads
    bool pipe;         // through a pipe (vmsplice), else a file (write)
    bool oneWriter;    // two threads: a filler and a writer, else both fill and write
};
constexpr Path Paths[] = {{"file by turns", 1, false, false},
                          {"file, threads taking turns", 4, false, false},
                          {"file, filler and writer", 4, false, true},
                          {"pipe by turns", 1, true, false},
                          {"pipe, threads taking turns", 4, true, false},
                          {"pipe, threads taking turns, two slots", 2, true, false},
                          {"pipe, filler and writer", 4, true, true},
                          {"pipe, filler and writer, two slots", 2, true, true}};

void StreamThrough(const Path& path, BlockSink& sink, const StreamBuffers& buffers, std::int32_t length,
                   const RecordLayout& layout, std::uint32_t seed)
{
    if (path.oneWriter) {
        OneWriter one(sink);
        StreamRecords(one, buffers, length, Defaults, layout, seed);
    } else {
        StreamRecords(sink, buffers, length, Defaults, layout, seed);
    }
}

std::string Streamed(const Path& path, const ScratchDir& dir, std::int32_t length, const RecordLayout& layout,
                     std::uint32_t seed, std::size_t blockSize = SmallBlock)
{
    const StreamBuffers buffers(blockSize, path.slots);
    if (!path.pipe) {
        const auto file = dir / "stream";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        DescriptorSink sink(fd);
        StreamThrough(path, sink, buffers, length, layout, seed);
        ::close(fd);
        return ReadFile(file);
    }
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Drain reader(fds[0]);
    {
        PipeSink sink(fds[1]);
        EXPECT_TRUE(sink.LendsPages());
        StreamThrough(path, sink, buffers, length, layout, seed);
    }
    ::close(fds[1]);
    return reader.Text();
}

} // namespace

// Every way out (one thread, two taking turns, a filler and a writer; file
// or pipe) gives the bytes of the longhand reference, with runs ending just
// before, on and after block and line boundaries, on either thread's block.
TEST_F(RecordsTest, EveryPathGivesTheSameBytes)
{
    const auto b = static_cast<std::int32_t>(SmallBlock);
    const struct {
        std::uint32_t count;
        std::int32_t length;
        RecordFormat format;
        std::uint32_t width;
    } cases[] = {
        {1, 1, RecordFormat::Raw, 0},          {1, 3 * b, RecordFormat::Raw, 0},
        {1, b - 1, RecordFormat::Raw, 0},      {1, b, RecordFormat::Raw, 0},
        {1, b + 1, RecordFormat::Raw, 0},      {3, 4 * b, RecordFormat::Raw, 0},
        {7, 9 * b + 13, RecordFormat::Raw, 0}, {1, 0, RecordFormat::Raw, 0},
        {1, 59, RecordFormat::Fasta, 60},      {1, 60, RecordFormat::Fasta, 60},
        {1, 61, RecordFormat::Fasta, 60},      {1, b - 20, RecordFormat::Fasta, 60},
        {2, b, RecordFormat::Fasta, 60},       {1, 20 * b + 7, RecordFormat::Fasta, 60},
        {300, 200, RecordFormat::Fasta, 60},   {1500, 17, RecordFormat::Fasta, 17},
        {9, 3000, RecordFormat::Fasta, 1},     {4, 3 * b + 5, RecordFormat::Fasta, 0},
        {3, 40000, RecordFormat::Fasta, 10000}, {5, 5000, RecordFormat::Fasta, 4099},
        {2000, 0, RecordFormat::Fasta, 60},    {12000, 1, RecordFormat::Fasta, 60},
    };
    for (const auto& c : cases) {
        const RecordLayout layout{c.format, c.count, c.width};
        const std::string expected =
            c.format == RecordFormat::Raw
                ? ReferenceSequence(77, static_cast<std::size_t>(c.length) * c.count, Defaults)
                : ReferenceFasta(77, c.count, c.length, c.width, Defaults);
        for (const Path& path : Paths) {
            const std::string got = Streamed(path, dir, c.length, layout, 77);
            EXPECT_EQ(got.size(), expected.size()) << path.name << ": " << c.count << " x " << c.length;
            EXPECT_TRUE(got == expected) << path.name << ": " << c.count << " x " << c.length << " width "
                                         << c.width;
        }
    }
}

// ptngen's own blocks, one huge page each, lent to a pipe and renewed.
TEST_F(RecordsTest, PipelineBlocksThroughAPipeGiveTheSameBytes)
{
    const auto length = static_cast<std::int32_t>(3 * RecordBlockSize + 7);
    const Path pipe{"pipe, threads taking turns", RecordSlots, true, false};
    EXPECT_TRUE(Streamed(pipe, dir, length, Raw(3), 8, RecordBlockSize) ==
                ReferenceSequence(8, 3 * static_cast<std::size_t>(length), Defaults));
    EXPECT_TRUE(Streamed(pipe, dir, length, Fasta(2, 60), 8, RecordBlockSize) ==
                ReferenceFasta(8, 2, length, 60, Defaults));
}

// A reader may move the pages it was lent on into a pipe of its own
// (splice, as pv does) and read them much later; they must still hold
// what was written, although the writer has long filled its buffers anew.
TEST_F(RecordsTest, PagesMovedOnByTheReaderKeepTheirBytes)
{
    int first[2];
    int second[2];
    ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(second[1], F_SETPIPE_SZ, 1 << 20), 0);
    const std::int32_t length = 3 << 20; // 3 MiB through four slots of 64 KiB
    std::string got;
    std::thread mover([&] {
        // Move up to 1 MiB on, wait while the writer refills its slots,
        // then read the moved pages and the rest.
        ssize_t moved = 0;
        while (moved < (1 << 20)) {
            const ssize_t n = ::splice(first[0], nullptr, second[1], nullptr, static_cast<std::size_t>((1 << 20) - moved), 0);
            if (n <= 0)
                break;
            moved += n;
        }
        ::close(second[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buffer[65536];
        for (ssize_t n; (n = ::read(second[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        for (ssize_t n; (n = ::read(first[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    {
        const StreamBuffers buffers(65536, 4);
        PipeSink sink(first[1]);
        StreamRecords(sink, buffers, length, Defaults, Raw(1), 5);
    }
    ::close(first[1]);
    mover.join();
    ::close(first[0]);
    ::close(second[0]);
    EXPECT_TRUE(got == ReferenceSequence(5, static_cast<std::size_t>(length), Defaults)) << got.size();
}

// `ptngen | head`: a reader that leaves early fails the next write with
// "I/O error 32" on every path, with no thread left behind; the caller
// makes that a quiet end.
TEST_F(RecordsTest, ReaderLeavingEarlyFailsTheNextWrite)
{
    for (const Path& path : Paths) {
        if (!path.pipe)
            continue;
        for (const RecordFormat format : {RecordFormat::Raw, RecordFormat::Fasta}) {
            int fds[2];
            ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            std::thread reader([fd = fds[0]] {
                char head[100];
                EXPECT_EQ(::read(fd, head, sizeof head), 100);
                ::close(fd);
            });
            const StreamBuffers buffers(SmallBlock, path.slots);
            const BrokenPipeAsError quietPipe;
            PipeSink sink(fds[1]);
            EXPECT_THAT([&] { StreamThrough(path, sink, buffers, 1 << 24, {format, 1, 60}, 1); },
                        ThrowsMessage<EInOutError>("I/O error 32"))
                << path.name;
            reader.join();
            ::close(fds[1]);
        }
    }
}

namespace {

// Refuses its write number `failing` (from 0) with ENOSPC and hands every
// other one on to the file: a stream that wrote on after a failure would
// leave more behind than the blocks before it.
class RefusingSink final : public BlockSink {
public:
    RefusingSink(int fd, std::size_t failing) : m_file(fd), m_failing(failing) {}
    void Write(const char* data, std::size_t size) override
    {
        if (m_writes++ == m_failing)
            throw FileError(ENOSPC, FileStep::Write);
        m_file.Write(data, size);
    }
    bool WritesOnAnyThread() const noexcept override { return true; }

private:
    DescriptorSink m_file;
    std::size_t m_failing;
    std::size_t m_writes = 0;
};

} // namespace

// A write that fails at block k keeps exactly blocks 0 .. k-1 on every
// path, whichever thread held the failing block, writes nothing after it,
// and its error leaves the stream. Once with a real fault (a
// file size limit: EFBIG, in a child), once with a sink that would take
// the later blocks again.
TEST_F(RecordsTest, FailedWriteKeepsExactlyTheBlocksBeforeIt)
{
    const auto b = static_cast<std::int32_t>(SmallBlock);
    const std::int32_t length = 6 * b + 5;
    const std::string all = ReferenceSequence(21, static_cast<std::size_t>(length), Defaults);
    const auto file = dir / "failing";
    // The message the stream ends with.
    const auto run = [&](const Path& path, BlockSink& sink) {
        const StreamBuffers buffers(SmallBlock, path.slots);
        std::string what = "no error";
        try {
            StreamThrough(path, sink, buffers, length, Raw(1), 21);
        } catch (const EInOutError& e) {
            what = e.what();
        }
        return what;
    };
    for (const std::size_t failing : {0, 1, 2, 5}) {
        std::string limitedByTurns;
        std::string refusedByTurns;
        for (const Path& path : Paths) {
            if (path.pipe)
                continue;
            const std::string trace = std::string(path.name) + ", failing block " + std::to_string(failing);
            const auto kept = [&] { return ReadFile(file) == all.substr(0, failing * SmallBlock); };

            const std::string limited = RunInChild(
                [&] { LimitFileSize(failing * SmallBlock); },
                [&] {
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    DescriptorSink sink(fd);
                    const std::string outcome = run(path, sink);
                    ::close(fd);
                    return outcome;
                });
            EXPECT_EQ(limited, "I/O error 27") << trace;
            if (path.slots == 1)
                limitedByTurns = limited;
            EXPECT_EQ(limited, limitedByTurns) << trace;
            EXPECT_TRUE(kept()) << trace;

            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            RefusingSink sink(fd, failing);
            const std::string refused = run(path, sink);
            ::close(fd);
            EXPECT_EQ(refused, "I/O error 28") << trace;
            if (path.slots == 1)
                refusedByTurns = refused;
            EXPECT_EQ(refused, refusedByTurns) << trace;
            EXPECT_TRUE(kept()) << trace << ": " << ReadFile(file).size() << " bytes";
        }
    }
}
