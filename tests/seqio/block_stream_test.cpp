// The slot count a stream takes: every slot of the most it takes in use
// through the pipelined run into a pipe, and one more refused up front
// rather than run past the bookkeeping it keeps per slot.
#include "seqio/BlockSinks.h"
#include "seqio/BlockStream.h"
#include "seqio/Records.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace zufall::seqio {
namespace {

constexpr char Table[] = "acdefghiklmnpqrstvwy";

// Raw residues of `length` through a pipe with `slots` buffers of
// `blockSize`: a filler thread runs ahead of the writes by up to `slots`
// blocks, so a run of many more blocks puts every slot to use.
std::string ThroughPipe(std::size_t slots, std::size_t blockSize, std::int32_t length, std::uint32_t seed)
{
    const StreamBuffers buffers(blockSize, slots);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string text;
    std::thread reader([&text, fd = fds[0]] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    {
        PipeSink sink(fds[1]);
        StreamRecords(sink, buffers, length, Table, {RecordFormat::Raw, 1, 0}, seed);
    }
    ::close(fds[1]);
    reader.join();
    return text;
}

TEST(StreamBuffers, TheMostSlotsAllServeAndOneMoreIsRefused)
{
    constexpr std::size_t Block = 4096;
    // Three times round the ring, and a partial block at the end.
    const auto length = static_cast<std::int32_t>(3 * MaxStreamSlots * Block + 123);
    const std::string expected = test::ReferenceSequence(8, static_cast<std::size_t>(length), Table);
    const std::string streamed = ThroughPipe(MaxStreamSlots, Block, length, 8);
    ASSERT_EQ(streamed.size(), expected.size());
    EXPECT_TRUE(streamed == expected) << "the residues differ";
    EXPECT_THROW(ThroughPipe(MaxStreamSlots + 1, Block, length, 8), std::invalid_argument);
    EXPECT_THROW(StreamBuffers(Block, 1000), std::invalid_argument);
}

} // namespace
} // namespace zufall::seqio
