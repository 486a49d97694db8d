// The one CPU-feature check and the limit tests put on it.
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <iterator>

namespace zufall::platform {
namespace {

constexpr CpuFeature Every[] = {CpuFeature::Sse2,    CpuFeature::Ssse3,    CpuFeature::Sse41,     CpuFeature::Avx2,
                                CpuFeature::Avx512F, CpuFeature::Avx512Bw, CpuFeature::Avx512Vbmi};

TEST(CpuFeatures, Sse2IsTheX86_64Baseline)
{
#if defined(__x86_64__)
    EXPECT_TRUE(HasCpuFeature(CpuFeature::Sse2));
#else
    EXPECT_FALSE(HasCpuFeature(CpuFeature::Sse2));
#endif
}

TEST(CpuFeatures, LimitHidesWhatItDoesNotListAndNestedLimitsRestoreInTurn)
{
    bool offered[std::size(Every)];
    for (std::size_t i = 0; i < std::size(Every); ++i)
        offered[i] = HasCpuFeature(Every[i]);
    {
        const CpuFeatureLimit outer({CpuFeature::Sse2, CpuFeature::Avx2});
        for (std::size_t i = 0; i < std::size(Every); ++i) {
            const bool listed = Every[i] == CpuFeature::Sse2 || Every[i] == CpuFeature::Avx2;
            EXPECT_EQ(HasCpuFeature(Every[i]), offered[i] && listed) << i;
        }
        {
            // A nested limit cannot bring back what the outer one hid.
            const CpuFeatureLimit inner({CpuFeature::Sse2, CpuFeature::Sse41});
            for (std::size_t i = 0; i < std::size(Every); ++i)
                EXPECT_EQ(HasCpuFeature(Every[i]), offered[i] && Every[i] == CpuFeature::Sse2) << i;
        }
        EXPECT_EQ(HasCpuFeature(CpuFeature::Avx2), offered[3]) << "the outer limit again";
        EXPECT_FALSE(HasCpuFeature(CpuFeature::Sse41));
    }
    for (std::size_t i = 0; i < std::size(Every); ++i)
        EXPECT_EQ(HasCpuFeature(Every[i]), offered[i]) << i;
}

TEST(CpuFeatures, EmptyLimitHidesEverything)
{
    const CpuFeatureLimit limit({});
    for (const CpuFeature feature : Every)
        EXPECT_FALSE(HasCpuFeature(feature));
}

} // namespace
} // namespace zufall::platform
