// The peptide hash: every residue counts, its case does not.
#include "proteomics/PeptideHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

using namespace zufall::proteomics;

namespace {

TEST(PeptideSet, HashTakesEveryResidueAndFoldsItsCase)
{
    // Each length up to 40 (the words of eight and the piece after them),
    // each position changed: the hash changes; put in lower case: it
    // does not.
    const std::string residues = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKLMNPQRSTVWY";
    for (std::size_t length = 1; length <= residues.size(); ++length) {
        const std::string peptide = residues.substr(0, length);
        const std::uint64_t hash = PeptideHash(peptide);
        for (std::size_t i = 0; i < length; ++i) {
            std::string changed = peptide;
            changed[i] = changed[i] == 'W' ? 'Y' : 'W';
            EXPECT_NE(PeptideHash(changed), hash) << length << " " << i;
            changed = peptide;
            changed[i] = static_cast<char>(changed[i] - 'A' + 'a');
            EXPECT_EQ(PeptideHash(changed), hash) << length << " " << i;
        }
        // Only its own bytes: the same residues inside a longer text.
        const std::string text = "MK" + peptide + "GG";
        EXPECT_EQ(PeptideHash(std::string_view(text).substr(2, length)), hash) << length;
    }
}

} // namespace
