// The owned descriptor and the scoped signal block.
#include "platform/FileDescriptor.h"
#include "platform/SignalMask.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zufall::platform {
namespace {

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Both ends of a pipe, each owned.
std::pair<FileDescriptor, FileDescriptor> Pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

TEST(FileDescriptor, ClosesOnceWhoeverHoldsItLast)
{
    FileDescriptor reused, keep;
    {
        auto [read, write] = Pipe();
        ASSERT_TRUE(read && write);
        const int fd = read.Get();
        FileDescriptor moved(std::move(read));
        EXPECT_FALSE(read);
        EXPECT_EQ(read.Get(), -1);
        FileDescriptor assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Get(), fd);
        EXPECT_TRUE(IsOpen(fd));
        assigned = FileDescriptor();
        EXPECT_FALSE(IsOpen(fd));
        // The system hands the lowest free number out next: the same one.
        std::tie(reused, keep) = Pipe();
        ASSERT_EQ(reused.Get(), fd);
    }
    EXPECT_TRUE(IsOpen(reused.Get())) << "an emptied owner closed a descriptor it had handed on";
}

TEST(FileDescriptor, AssigningClosesWhatWasHeld)
{
    auto [read, write] = Pipe();
    const int old = read.Get();
    read = FileDescriptor();
    EXPECT_FALSE(IsOpen(old));
    EXPECT_TRUE(IsOpen(write.Get()));
}

TEST(FileDescriptor, CloseReportsOnceAndEmptiesTheOwner)
{
    auto [read, write] = Pipe();
    const int fd = write.Get();
    EXPECT_EQ(write.Close(), 0);
    EXPECT_FALSE(write);
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(write.Close(), EBADF) << "empty, as close(-1)";
    FileDescriptor never(1 << 20); // no such descriptor
    EXPECT_EQ(never.Close(), EBADF);
}

bool BlockedHere(int signal)
{
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

TEST(SignalBlock, BlocksForItsScopeAndNests)
{
    ASSERT_FALSE(BlockedHere(SIGUSR1));
    {
        const SignalBlock outer({SIGUSR1});
        EXPECT_TRUE(BlockedHere(SIGUSR1));
        EXPECT_FALSE(outer.WasBlocked(SIGUSR1));
        {
            const SignalBlock inner({SIGUSR1, SIGUSR2});
            EXPECT_TRUE(inner.WasBlocked(SIGUSR1));
            EXPECT_FALSE(inner.WasBlocked(SIGUSR2));
            EXPECT_TRUE(BlockedHere(SIGUSR2));
        }
        EXPECT_TRUE(BlockedHere(SIGUSR1)) << "the inner block must give back the outer one's mask";
        EXPECT_FALSE(BlockedHere(SIGUSR2));
    }
    EXPECT_FALSE(BlockedHere(SIGUSR1));
}

TEST(SignalBlock, APendingSignalIsDiscardedNotDelivered)
{
    // Delivered, SIGUSR1's default action would end the test process.
    const SignalBlock block({SIGUSR1});
    EXPECT_FALSE(IsPending(SIGUSR1));
    ASSERT_EQ(::pthread_kill(::pthread_self(), SIGUSR1), 0);
    EXPECT_TRUE(IsPending(SIGUSR1));
    DiscardPending(SIGUSR1);
    EXPECT_FALSE(IsPending(SIGUSR1));
    DiscardPending(SIGUSR1); // none waits: returns at once
}

} // namespace
} // namespace zufall::platform
