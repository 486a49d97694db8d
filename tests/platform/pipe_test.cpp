// Pipes as a writer sees them: told from other descriptors, their buffer
// raised, and pages lent with the bytes arriving as they were.
#include "platform/FileDescriptor.h"
#include "platform/Pipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zufall::platform {
namespace {

// Runs IsPipe, RaisePipeBuffer and LendToPipe on real pipes and on /dev/null, each test owning
// both ends of a fresh pipe, so that a reader exists while the same thread writes and then reads.
struct OwnedPipe {
    FileDescriptor read, write;
};

OwnedPipe MakePipe()
{
    int ends[2];
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so needs a
    // void function.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

TEST(Pipe, IsToldFromOtherDescriptors)
{
    const OwnedPipe pipe = MakePipe();
    EXPECT_TRUE(IsPipe(pipe.read.Get()));
    EXPECT_TRUE(IsPipe(pipe.write.Get()));
    const FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_FALSE(IsPipe(null.Get()));
    EXPECT_FALSE(IsPipe(-1));
}

TEST(Pipe, BufferIsRaisedNeverLowered)
{
    const OwnedPipe pipe = MakePipe();
    const int before = ::fcntl(pipe.write.Get(), F_GETPIPE_SZ);
    // Stops at -1, which the cast below would turn into a huge size.
    ASSERT_GT(before, 0);
    RaisePipeBuffer(pipe.write.Get(), 4096); // smaller: kept
    EXPECT_EQ(::fcntl(pipe.write.Get(), F_GETPIPE_SZ), before);
    // Twice the default stays below the ceiling of unprivileged processes.
    RaisePipeBuffer(pipe.write.Get(), static_cast<std::size_t>(before) * 2);
    // Equality can be exact because Linux sizes pipes in powers of two: 65536 doubles to 131072
    // with no rounding.
    EXPECT_EQ(::fcntl(pipe.write.Get(), F_GETPIPE_SZ), before * 2);
    const FileDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    RaisePipeBuffer(null.Get(), 1 << 20); // no pipe: nothing happens, nothing breaks
}

TEST(Pipe, LentBytesArriveAndANonPipeRefusesLending)
{
    const OwnedPipe pipe = MakePipe();
    std::string block(10000, '\0');
    // 26 does not divide a 4096-byte page, so the second page starts with 'o', not 'a', and
    // swapped pages would show.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);
    // The block stays unchanged until it is read, as the pipe may still refer to its pages.
    const PipeLending lent = LendToPipe(pipe.write.Get(), block.data(), block.size());
    EXPECT_EQ(lent.bytes, block.size());
    EXPECT_EQ(lent.error, 0);
    EXPECT_FALSE(lent.refused);
    // '#' never occurs in the block, so a byte not read shows as a difference.
    std::string got(block.size(), '#');
    std::size_t at = 0;
    // A read may return less than asked: after 4096 bytes the next one asks for 5904.
    for (ssize_t n; at < got.size() && (n = ::read(pipe.read.Get(), got.data() + at, got.size() - at)) > 0;)
        at += static_cast<std::size_t>(n);
    EXPECT_EQ(got, block);

    // Opened for writing, so the refusal does not come from a missing access right.
    const FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const PipeLending refused = LendToPipe(null.Get(), block.data(), block.size());
    EXPECT_EQ(refused.bytes, 0u);
    EXPECT_NE(refused.error, 0);
    EXPECT_TRUE(refused.refused) << "errno " << refused.error;
}

} // namespace
} // namespace zufall::platform
