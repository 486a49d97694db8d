// Digest's cuts on the vector path and on the plain loop, forced by hiding
// SSE2: both must cut every protein in the same places.
#include "platform/CpuFeatures.h"
#include "proteomics/Digest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zufall::models {
namespace {

TEST(Digest, VectorAndPlainPathsCutAlike)
{
    if (!platform::HasCpuFeature(platform::CpuFeature::Sse2))
        GTEST_SKIP() << "no SSE2 here: only the plain loop runs";
    // Sites of every enzyme in both cases, prolines after them, and bytes
    // that are no residue; lengths around the 16-position blocks.
    const std::string letters = "KRkrEeDdFfWwYyLlPpPpAcGgx*\x80";
    std::mt19937 random(20240601);
    const Enzyme enzymes[] = {Enzyme::Trypsin, Enzyme::TrypsinP, Enzyme::LysC,         Enzyme::ArgC,
                              Enzyme::GluC,    Enzyme::AspN,     Enzyme::Chymotrypsin, Enzyme::None};
    std::vector<std::uint32_t> vector, plain;
    for (const Enzyme enzyme : enzymes) {
        const Digest digest(enzyme);
        for (std::size_t length = 0; length <= 70; ++length) {
            for (int round = 0; round < 20; ++round) {
                std::string protein(length, 'A');
                for (char& c : protein)
                    c = letters[random() % letters.size()];
                digest.Peptides(protein, vector);
                {
                    const platform::CpuFeatureLimit limit({});
                    digest.Peptides(protein, plain);
                }
                ASSERT_EQ(vector, plain) << EnzymeName(enzyme) << " on \"" << protein << "\"";
            }
        }
    }
}

} // namespace
} // namespace zufall::models
