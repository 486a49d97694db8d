// The Linux pieces under the targets: the processors a run may use, names
// locked without files, files that appear only when complete, and names
// removed when a signal ends the process.
#include "platform/NameLock.h"
#include "platform/Processors.h"
#include "platform/RemoveOnSignal.h"
#include "platform/UnnamedFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace zufall::platform {
namespace {

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zufall-platform-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

int Entries(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.');
        ::closedir(dir);
    }
    return count;
}

// Runs `body` in a child and returns its wait status.
template <class Body>
int InChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(Processors, CgroupQuotaIsRoundedUpAndMaxIsNoLimit)
{
    const struct {
        const char* line;
        std::optional<unsigned> processors;
    } cases[] = {
        {"max 100000", std::nullopt}, {"200000 100000", 2u}, {"150000 100000", 2u}, {"50000 100000", 1u},
        {"1 100000", 1u},             {"100000", std::nullopt}, {"", std::nullopt}, {"x 100000", std::nullopt},
        {"100000 0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuQuotaProcessors(c.line), c.processors) << "'" << c.line << "'";
}

// As `taskset -c 0` starts it: one processor, whatever the machine has.
TEST(Processors, TheAffinityMaskBoundsThem)
{
    const int status = InChild([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            ::_exit(3);
        ::_exit(UsableProcessors() == 1 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "processor 0 is not ours to run on";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(UsableProcessors(), 1u);
}

// A key is held by one holder at a time, in this process or another,
// and let go when the holder goes, however it goes.
TEST(NameLock, OneHolderAtATimeUntilItEndsEvenByKill)
{
    NameLock first, second;
    const std::string key = "test-key-" + std::to_string(::getpid());
    ASSERT_EQ(first.Take(key), 0);
    EXPECT_EQ(second.Take(key), EADDRINUSE);
    EXPECT_EQ(second.Take(key + "-other"), 0);
    first.Release();
    EXPECT_EQ(second.Take(key), 0);
    second.Release();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        NameLock held;
        const char ok = held.Take(key) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(first.Take(key), EADDRINUSE);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(first.Take(key), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Nothing of the file is visible until Publish, which replaces the name
// in one step; a file never published leaves nothing, also when its
// process is killed.
TEST(UnnamedFile, AppearsOnlyWhenPublished)
{
    const std::string folder = Folder();
    ASSERT_FALSE(folder.empty());
    {
        UnnamedFile file;
        ASSERT_EQ(file.Create(folder, "out.fa", 0644), 0);
        ASSERT_EQ(::write(file.Descriptor(), "new", 3), 3);
        EXPECT_EQ(Entries(folder), 0);
        ASSERT_EQ(file.Publish(), 0);
        EXPECT_EQ(Entries(folder), 1);
    }
    const int status = InChild([&] {
        UnnamedFile file;
        if (file.Create(folder, "killed.fa", 0644) != 0)
            ::_exit(3);
        ::kill(::getpid(), SIGKILL);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Entries(folder), 1);
    UnnamedFile refused;
    EXPECT_EQ(refused.Create(folder + "/missing", "x", 0644), ENOENT);
    ::unlink((folder + "/out.fa").c_str());
    ::rmdir(folder.c_str());
}

// A name kept for removal goes when SIGTERM or SIGINT ends the process,
// which still ends by that signal; a released name stays.
TEST(RemoveOnSignal, TheNameGoesAndTheSignalStillEndsTheProcess)
{
    const std::string folder = Folder();
    ASSERT_FALSE(folder.empty());
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string kept = folder + "/kept", released = folder + "/released";
        const int status = InChild([&] {
            ::close(::open(kept.c_str(), O_WRONLY | O_CREAT, 0600));
            ::close(::open(released.c_str(), O_WRONLY | O_CREAT, 0600));
            RemoveOnSignal keep(kept), release(released);
            release.Release();
            ::raise(signal);
            ::_exit(0);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_NE(::access(kept.c_str(), F_OK), 0) << signal;
        EXPECT_EQ(::access(released.c_str(), F_OK), 0) << signal;
        ::unlink(released.c_str());
    }
    ::rmdir(folder.c_str());
}

} // namespace
} // namespace zufall::platform
