// The one way a target is replaced, met as users meet it: files on a tmpfs
// longer than the new output, links, devices, FIFOs, two writers, indexes
// beside the file, and what is left in the folder when a run fails.
#include "core/Errors.h"
#include "core/OutputFile.h"
#include "seqio/OutputTarget.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

using namespace zufall;
using namespace zufall::seqio;
using namespace zufall::test;
using testing::ElementsAre;
using testing::ThrowsMessage;
using testing::HasSubstr;

namespace {

// Every name in `folder`, hidden ones too.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

void Write(int fd, const std::string& text)
{
    WriteAll(fd, text.data(), text.size());
}

// A folder on a tmpfs, where /dev/shm users keep their scratch files; the
// test's own scratch folder where there is no /dev/shm.
class TmpfsDir {
public:
    TmpfsDir()
    {
        char pattern[] = "/dev/shm/zufall-target-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            m_path = pattern;
        else
            m_path = m_fallback.Path();
    }
    ~TmpfsDir()
    {
        if (m_path != m_fallback.Path())
            (void)!std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    ScratchDir m_fallback;
    std::string m_path;
};

const std::string LongOld(200000, 'o');

} // namespace

// A regular file is replaced whatever its folder is called: a target on
// /dev/shm longer than the new output holds the new output alone, with its
// permissions; until Commit it holds its old bytes.
TEST(OutputTarget, ARegularFileAnywhereIsReplacedWholeWhenComplete)
{
    const TmpfsDir dir;
    const auto target = dir / "old.fa";
    WriteFile(target, LongOld);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        OutputTarget out(target, -1);
        Write(out.Descriptor(), ">new\nACGT\n");
        EXPECT_EQ(ReadFile(target), LongOld) << "visible before it is complete";
        EXPECT_THAT(Listing(dir.Path()), ElementsAre("old.fa")) << "a temporary name is visible";
        out.Commit();
    }
    EXPECT_EQ(ReadFile(target), ">new\nACGT\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_THAT(Listing(dir.Path()), ElementsAre("old.fa"));
}

// A run that ends without Commit (a failure, an exception) leaves the old
// file, or no file where there was none, and nothing else.
TEST(OutputTarget, AnUncommittedRunLeavesTheFolderAsItWas)
{
    const TmpfsDir dir;
    WriteFile(dir / "old.fa", LongOld);
    {
        OutputTarget existing(dir / "old.fa", -1);
        OutputTarget fresh(dir / "new.fa", -1);
        Write(existing.Descriptor(), "partial");
        Write(fresh.Descriptor(), "partial");
        EXPECT_THAT(Listing(dir.Path()), ElementsAre("old.fa"));
    }
    EXPECT_THAT(Listing(dir.Path()), ElementsAre("old.fa"));
    EXPECT_EQ(ReadFile(dir / "old.fa"), LongOld);
}

// Links as the field's tools treat them: a symbolic link is written
// through (also a dangling one) and stays a link; every name of a file
// with hard links sees the new bytes; a loop of links is an error that
// changes nothing.
TEST(OutputTarget, LinksAreWrittenThroughAndLoopsRefused)
{
    const ScratchDir dir;
    WriteFile(dir / "real.fa", LongOld);
    ASSERT_EQ(::symlink("real.fa", (dir / "link.fa").c_str()), 0);
    ASSERT_EQ(::symlink("made.fa", (dir / "dangling.fa").c_str()), 0);
    WriteFile(dir / "hard.fa", LongOld);
    ASSERT_EQ(::link((dir / "hard.fa").c_str(), (dir / "other-name.fa").c_str()), 0);
    ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);

    for (const char* name : {"link.fa", "dangling.fa", "hard.fa"}) {
        OutputTarget out(dir / name, -1);
        Write(out.Descriptor(), std::string(">") + name + "\n");
        out.Commit();
    }
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link.fa").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(dir / "real.fa"), ">link.fa\n");
    EXPECT_EQ(ReadFile(dir / "made.fa"), ">dangling.fa\n");
    EXPECT_EQ(ReadFile(dir / "hard.fa"), ">hard.fa\n");
    EXPECT_EQ(ReadFile(dir / "other-name.fa"), ">hard.fa\n");

    EXPECT_THAT([&] { OutputTarget out(dir / "loop-a", -1); }, ThrowsMessage<EInOutError>("I/O error 40"));
    ASSERT_EQ(::lstat((dir / "loop-a").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"dangling.fa", "hard.fa", "link.fa", "loop-a", "loop-b",
                                                           "made.fa", "other-name.fa", "real.fa"}));
}

// What is no regular file is written as it is: /dev/null, and a FIFO
// whose reader gets the bytes in order.
TEST(OutputTarget, FifosAndDevicesAreWrittenDirectly)
{
    {
        OutputTarget null("/dev/null", -1);
        Write(null.Descriptor(), "gone");
        null.Commit();
    }
    const ScratchDir dir;
    const auto fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadFile(fifo); });
    {
        OutputTarget out(fifo, -1);
        Write(out.Descriptor(), ">fifo\nAC\n");
        out.Commit();
    }
    reader.join();
    EXPECT_EQ(got, ">fifo\nAC\n");
}

// A second writer of one target is refused while the first holds it,
// whether the target existed or not and whether the first is ptngen or
// the window; once the first is done, it is free.
TEST(OutputTarget, ASecondWriterIsRefusedOnEveryPath)
{
    const ScratchDir dir;
    WriteFile(dir / "old.fa", "old");
    for (const char* name : {"old.fa", "new.fa"}) {
        SCOPED_TRACE(name);
        auto first = std::make_unique<OutputTarget>(dir / name, -1);
        EXPECT_THAT([&] { OutputTarget second(dir / name, -1); }, ThrowsMessage<EInOutError>("I/O error 11"));
        if (std::string(name) == "old.fa") {
            EXPECT_THAT([&] { OutputFile window(dir / name); }, ThrowsMessage<EInOutError>("I/O error 11"));
        }
        Write(first->Descriptor(), "first");
        first->Commit();
        first.reset();
        OutputTarget later(dir / name, -1);
        later.Commit();
    }
    OutputFile window(dir / "old.fa");
    EXPECT_THAT([&] { OutputTarget second(dir / "old.fa", -1); }, ThrowsMessage<EInOutError>("I/O error 11"));
}

// Indexes describe the bytes they were made for: those of this run are put
// in place with the file, older ones beside a replaced file are removed,
// and an index that cannot be made is told by its own name before the
// file changes.
TEST(OutputTarget, IndexesAreReplacedWithTheirFileOrRemoved)
{
    const ScratchDir dir;
    const auto target = dir / "st.fa.gz";
    WriteFile(target, "old data");
    WriteFile(target + ".fai", "old fai");
    WriteFile(target + ".gzi", "old gzi");
    {
        OutputTarget out(target, -1);
        Write(out.Index(".fai"), "new fai");
        Write(out.Descriptor(), "new data");
        EXPECT_EQ(ReadFile(target + ".fai"), "old fai");
        out.Commit();
    }
    EXPECT_EQ(ReadFile(target), "new data");
    EXPECT_EQ(ReadFile(target + ".fai"), "new fai");
    EXPECT_FALSE(Exists(target + ".gzi")) << "an index of the old bytes stays";

    {
        OutputTarget plain(target, -1);
        Write(plain.Descriptor(), "plain");
        plain.Commit();
    }
    EXPECT_THAT(Listing(dir.Path()), ElementsAre("st.fa.gz"));

    ASSERT_EQ(::mkdir((target + ".fai").c_str(), 0755), 0);
    OutputTarget blocked(target, -1);
    try {
        (void)blocked.Index(".fai");
        ADD_FAILURE() << "a folder was taken for an index";
    } catch (const IndexFileError& e) {
        EXPECT_EQ(e.File(), target + ".fai");
        EXPECT_STREQ(e.what(), "File access denied");
    }
    EXPECT_EQ(ReadFile(target), "plain");
}

// A file we may write in a folder we may not: written all the same (its
// new bytes wait in $TMPDIR), as by the default command before; a new file
// there is refused.
TEST(OutputTarget, AWritableFileInAReadOnlyFolderIsWritten)
{
    const ScratchDir dir;
    const auto folder = dir / "ro";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    WriteFile(folder + "/old.fa", LongOld);
    ASSERT_EQ(::chmod((folder + "/old.fa").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string result = RunUnprivileged([&] {
        try {
            OutputTarget out(folder + "/old.fa", -1);
            Write(out.Descriptor(), "new");
            out.Commit();
        } catch (const Exception& e) {
            return std::string("existing: ") + e.what();
        }
        try {
            OutputTarget out(folder + "/new.fa", -1);
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("new file made");
    });
    EXPECT_EQ(result, "File access denied");
    EXPECT_EQ(ReadFile(folder + "/old.fa"), "new");
    EXPECT_THAT(Listing(folder), ElementsAre("old.fa"));
    ::chmod(folder.c_str(), 0755);
}
