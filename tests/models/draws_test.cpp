// DescendingDraws on each path the processor can take, the plain one forced
// by hiding AVX2: both must give the same draws and leave the same seed.
#include "models/Draws.h"
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zufall::models {
namespace {

using platform::CpuFeature;
using platform::CpuFeatureLimit;

struct Drawn {
    std::vector<std::uint32_t> out;
    std::uint32_t seed;
};

// One extra slot past `count` that must stay untouched.
Drawn Draw(std::uint32_t seed, std::uint32_t top, std::size_t count)
{
    Drawn drawn{std::vector<std::uint32_t>(count + 1, 0xDEADBEEF), seed};
    DescendingDraws(drawn.seed, top, drawn.out.data(), count);
    return drawn;
}

TEST(DescendingDraws, PlainAndAvx2PathsAgree)
{
    if (!platform::HasCpuFeature(CpuFeature::Avx2))
        GTEST_SKIP() << "no AVX2 here: only the plain path runs";
    // Every length across several vectors, bounds that stay positive and
    // ones that wrap below zero (taken modulo 2^32), seeds at the edges.
    const std::uint32_t seeds[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x12345678u, 2654435769u};
    const std::uint32_t tops[] = {1u, 3u, 20u, 1000u, 0x80000000u, 0xFFFFFFFFu};
    for (const std::uint32_t seed : seeds) {
        for (const std::uint32_t top : tops) {
            for (std::size_t count = 0; count <= 70; ++count) {
                const Drawn vector = Draw(seed, top, count);
                Drawn plain;
                {
                    const CpuFeatureLimit limit({CpuFeature::Sse2});
                    plain = Draw(seed, top, count);
                }
                ASSERT_EQ(vector.out, plain.out) << "seed " << seed << " top " << top << " count " << count;
                ASSERT_EQ(vector.seed, plain.seed) << "seed " << seed << " top " << top << " count " << count;
                ASSERT_EQ(vector.out[count], 0xDEADBEEF) << "wrote past the end, count " << count;
            }
        }
    }
}

TEST(DescendingDraws, PlainPathIsDrawIndexOneAtATime)
{
    const CpuFeatureLimit limit({});
    for (std::size_t count : {0u, 1u, 9u, 64u}) {
        std::uint32_t expected = 99u;
        const Drawn plain = Draw(99u, 50u, count);
        for (std::size_t j = 0; j < count; ++j)
            ASSERT_EQ(plain.out[j], DrawIndex(expected, 50u - static_cast<std::uint32_t>(j))) << count << " " << j;
        EXPECT_EQ(plain.seed, expected) << count;
    }
}

} // namespace
} // namespace zufall::models
