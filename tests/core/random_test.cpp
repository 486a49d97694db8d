/*
 * Checks the generator step, its scaling to a bound and the seeding from a clock. The state is the
 * global RandSeed, so tests that draw or seed set it first and read it afterwards.
 */
#include "core/Random.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace zufall;

TEST(Random, WorkedExampleFromSeedZero)
{
    RandSeed = 0;
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < 12; ++i)
        indices.push_back(RandomIndex(20));
    EXPECT_THAT(indices, testing::ElementsAre(0, 0, 17, 4, 5, 13, 6, 3, 7, 8, 1, 9));
    EXPECT_EQ(RandSeed, 2039224980u);
}

// In the last row the seed steps to 33A35BED hex; multiplying by 2^32 - 1 and dropping 32 bits
// gives one less, 33A35BEC.
TEST(Random, StepAndScaleAtTheEdges)
{
    struct Case {
        std::uint32_t seed, bound, index, next;
    };
    // Derived outside the code (Python): next = seed*0x08088405+1 mod 2^32, index = next*bound>>32.
    const Case cases[] = {
        {0, 20, 0, 1},
        {0xFFFFFFFFu, 20, 19, 0xF7F77BFCu},
        {0xFFFFFFFFu, 0, 0, 0xF7F77BFCu},          // bound 0: 0, seed still advances
        {0xFFFFFFFFu, 1, 0, 0xF7F77BFCu},
        {0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0x80000001u},
        {0xF7F77BFCu, 0xFFFFFFFFu, 0x33A35BECu, 0x33A35BEDu},
    };
    for (const auto& c : cases) {
        RandSeed = c.seed;
        EXPECT_EQ(RandomIndex(c.bound), c.index) << c.seed << " " << c.bound;
        EXPECT_EQ(RandSeed, c.next) << c.seed;
    }
}

TEST(Random, SeedIsMillisecondsSinceMidnightUtc)
{
    struct Case {
        UtcTime time;
        std::uint32_t seed;
    };
    // 12:34:56.789 is 45296 seconds and 789 milliseconds, hence 45296789.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},
        {{0, 0, 0, 1}, 1},
        {{12, 34, 56, 789}, 45296789},
        {{23, 59, 59, 999}, 86399999},
    };
    for (const auto& c : cases) {
        // 12345 is none of the expected seeds, so a call that sets nothing would fail.
        RandSeed = 12345;
        SeedRandom([&] { return c.time; });
        EXPECT_EQ(RandSeed, c.seed);
    }
}

TEST(Random, SystemClockGivesATimeOfDay)
{
    const UtcTime now = SystemUtcTime();
    // A day has 24 * 3600 * 1000 = 86400000 milliseconds.
    EXPECT_LT(MillisecondsSinceMidnight(now), 86400000u);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}
