// A BGZF stream whose writes fail gives its memory back: a long-lived
// caller (the Python module) must not lose htslib's buffers per failure.
#include "core/Errors.h"
#include "seqio/BgzfSink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <string>

using namespace zufall;
using namespace zufall::seqio;

namespace {

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

void FailOnFullDisk()
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::string text(1 << 20, 'A');
    try {
        BgzfSink sink(full, 1);
        sink.Write(text.data(), text.size());
        sink.Close();
        ADD_FAILURE() << "/dev/full took the stream";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "I/O error 28");
    }
    ::close(full);
}

} // namespace

// About 135 KB stayed behind per failed stream when htslib's close stopped
// at the failing flush.
TEST(BgzfSink, FailedStreamIsFreed)
{
    FailOnFullDisk(); // htslib loaded and its first allocations made
    const std::size_t before = HeapInUse();
    if (before == 0)
        GTEST_SKIP() << "the allocator tells nothing (a sanitizer's)";
    for (int k = 0; k < 4; ++k)
        FailOnFullDisk();
    EXPECT_LT(HeapInUse(), before + 16 * 1024) << "failed streams kept their memory";
}
