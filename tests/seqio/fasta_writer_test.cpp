#include "core/Errors.h"
#include "core/OutputFile.h"
#include "seqio/FastaLayout.h"
#include "seqio/FastaText.h"
#include "seqio/FastaWriter.h"
#include "seqio/OutputTarget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace zufall;
using namespace zufall::seqio;
using namespace zufall::test;

namespace {

std::string WriteWith(const WriteStyle& style, const std::vector<std::pair<std::string, std::string>>& records)
{
    ScratchDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FastaWriter writer(fd, style);
    for (const auto& [header, residues] : records)
        writer.Write(header, residues);
    // The same records in pieces of 1, 2 and 3 residues give the same bytes.
    for (std::size_t piece = 1; piece <= 3; ++piece) {
        for (const auto& [header, residues] : records) {
            writer.BeginRecord(header);
            for (std::size_t at = 0; at < residues.size(); at += piece)
                writer.AddResidues(std::string_view(residues).substr(at, piece));
            writer.EndRecord();
        }
    }
    writer.Flush();
    ::close(fd);
    return ReadFile(path);
}

TEST(FastaWriter, LaysOutRecords)
{
    struct Case {
        const char* name;
        WriteStyle style;
        std::string expected;
    };
    const std::vector<std::pair<std::string, std::string>> records{{"a x", "MKVLa"}, {"b", ""}, {"c", "acDE*"}};
    const Case cases[] = {
        {"width 2", {true, 2, LetterCase::AsIs}, ">a x\nMK\nVL\na\n>b\n>c\nac\nDE\n*\n"},
        {"width = length", {true, 5, LetterCase::AsIs}, ">a x\nMKVLa\n>b\n>c\nacDE*\n"},
        {"one line", {true, 0, LetterCase::AsIs}, ">a x\nMKVLa\n>b\n>c\nacDE*\n"},
        {"upper, headers kept", {true, 60, LetterCase::Upper}, ">a x\nMKVLA\n>b\n>c\nACDE*\n"},
        {"lower", {true, 60, LetterCase::Lower}, ">a x\nmkvla\n>b\n>c\nacde*\n"},
        {"raw", {false, 60, LetterCase::AsIs}, "MKVLaacDE*"},
        {"raw lower", {false, 60, LetterCase::Lower}, "mkvlaacde*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteWith(c.style, records), c.expected + c.expected + c.expected + c.expected) << c.name;
}

// FastaBuffer formats on the threads of shuffle and decoy what FastaWriter
// would write, folding eight bytes at a time: every length
// around those words, every case, widths below and above them.
TEST(FastaBuffer, FormatsAsFastaWriterWrites)
{
    const std::string letters = "aZ*mK-yBqP";
    for (const std::uint32_t width : {0u, 1u, 7u, 8u, 9u, 60u}) {
        for (const LetterCase letterCase : {LetterCase::AsIs, LetterCase::Upper, LetterCase::Lower}) {
            const WriteStyle style{true, width, letterCase};
            std::vector<std::pair<std::string, std::string>> records;
            FastaBuffer buffer(style);
            for (std::size_t n = 0; n <= 40; ++n) {
                std::string residues;
                for (std::size_t i = 0; i < n; ++i)
                    residues += letters[(i * 7 + n) % letters.size()];
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict)
                // on chains of string concatenations.
                std::string header = "r";
                header.append(std::to_string(n)).append(" Desc");
                records.emplace_back(header, residues);
                buffer.BeginHeader("r");
                buffer.Append(std::to_string(n));
                buffer.Append(' ');
                buffer.Append("Desc");
                buffer.Residues(residues);
            }
            const std::string expected = WriteWith(style, records);
            EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), expected.substr(0, expected.size() / 4))
                << width << " " << static_cast<int>(letterCase);
        }
    }
}

TEST(FastaWriter, FullDeviceIsAnIoError)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FastaWriter writer(fd, {});
    try {
        writer.Write("a", std::string(10, 'A'));
        writer.Flush();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "I/O error 28");
    }
    ::close(fd);
}

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return static_cast<unsigned>(info.st_mode) & 07777u;
}

std::size_t Entries(const std::string& folder)
{
    // Hidden temporary files count too.
    std::size_t n = 0;
    FILE* ls = ::popen(("ls -A " + folder + " | wc -l").c_str(), "r");
    if (ls != nullptr) {
        if (std::fscanf(ls, "%zu", &n) != 1)
            n = 0;
        ::pclose(ls);
    }
    return n;
}

TEST(OutputTarget, ReplacesRegularFileOnlyOnCommitAndKeepsItsMode)
{
    ScratchDir dir;
    const std::string target = dir / "out.fa";
    WriteFile(target, "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        OutputTarget out(target, 1);
        WriteAll(out.Descriptor(), "new\n", 4);
        EXPECT_EQ(ReadFile(target), "old\n"); // nothing visible before the end
        // No commit: a failed run.
    }
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_EQ(Entries(dir.Path()), 1u) << "temporary file left behind";
    {
        OutputTarget out(target, 1);
        WriteAll(out.Descriptor(), "new\n", 4);
        out.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new\n");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(OutputTarget, NewFileGetsTheUsualModeAndLinksStay)
{
    ScratchDir dir;
    const mode_t old = ::umask(022);
    {
        OutputTarget out(dir / "new.fa", 1);
        WriteAll(out.Descriptor(), "x", 1);
        out.Commit();
    }
    ::umask(old);
    EXPECT_EQ(ModeOf(dir / "new.fa"), 0644u);

    WriteFile(dir / "real.fa", "old");
    ASSERT_EQ(::symlink("real.fa", (dir / "link.fa").c_str()), 0);
    {
        OutputTarget out(dir / "link.fa", 1);
        WriteAll(out.Descriptor(), "via link", 8);
        out.Commit();
    }
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link.fa").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(dir / "real.fa"), "via link");
}

TEST(OutputTarget, DevicesAreWrittenDirectly)
{
    OutputTarget out("/dev/null", 1);
    EXPECT_FALSE(out.IsStandardOutput());
    WriteAll(out.Descriptor(), "x", 1);
    out.Commit();
    OutputTarget standard("-", 7);
    EXPECT_TRUE(standard.IsStandardOutput());
    EXPECT_EQ(standard.Descriptor(), 7);
}

TEST(OutputTarget, FaultsBeforeAnythingIsWritten)
{
    ScratchDir dir;
    struct Case {
        std::string target;
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing/out.fa", "Invalid filename"},
        {dir.Path(), "File access denied"},
    };
    for (const auto& c : cases) {
        try {
            OutputTarget out(c.target, 1);
            ADD_FAILURE() << c.target;
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.target;
        }
    }
    // A folder we may not write to: the target stays as it was.
    ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
    WriteFile(dir / "ro/out.fa", "old");
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    const std::string result = RunUnprivileged([&] {
        try {
            OutputTarget out(dir / "ro/out.fa", 1);
            return std::string("opened");
        } catch (const EInOutError& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(result, "File access denied");
    EXPECT_EQ(ReadFile(dir / "ro/out.fa"), "old");
    ::chmod((dir / "ro").c_str(), 0755);
}

TEST(SameFile, ByInodeNotByName)
{
    ScratchDir dir;
    WriteFile(dir / "a", "x");
    WriteFile(dir / "b", "x");
    ASSERT_EQ(::symlink("a", (dir / "l").c_str()), 0);
    EXPECT_TRUE(SameFile(dir / "a", dir / "l"));
    EXPECT_TRUE(SameFile(dir / "a", dir.Path() + "/./a"));
    EXPECT_FALSE(SameFile(dir / "a", dir / "b"));
    EXPECT_FALSE(SameFile(dir / "a", dir / "none"));
    EXPECT_FALSE(SameFile("-", "-"));
}

} // namespace

// The stream cuts blocks where FastaLines::Fitting says: each count must
// fill the room without passing it (one residue more would), from every
// column, and the 32-byte copies must lay out what memcpy does.
TEST(FastaLines, FittingFillsTheRoomAndNoMore)
{
    const std::string residues(400, 'K');
    for (const std::uint32_t width : {0u, 1u, 3u, 7u, 60u}) {
        for (std::size_t before = 0; before <= 2 * std::size_t{width} + 1; ++before) {
            for (std::uint64_t room = 0; room <= 3 * std::uint64_t{width} + 3; ++room) {
                FastaLines lines(width);
                char scratch[1024];
                static_cast<void>(lines.Place(scratch, residues.data(), before)); // its column is what counts
                const std::uint64_t n = lines.Fitting(room);
                FastaLines exact = lines, over = lines, plusOne = lines;
                char a[512], b[512 + 64];
                const auto used = static_cast<std::uint64_t>(exact.Place(a, residues.data(), n) - a);
                const auto usedOver = static_cast<std::uint64_t>(over.Place<true>(b, residues.data(), n) - b);
                const auto usedMore = static_cast<std::uint64_t>(plusOne.Place(a, residues.data(), n + 1) - a);
                EXPECT_LE(used, room) << width << " " << before << " " << room;
                EXPECT_GT(usedMore, room) << width << " " << before << " " << room;
                EXPECT_EQ(usedOver, used);
                EXPECT_EQ(over.Column(), exact.Column());
            }
        }
    }
}
