#include "models/Reverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zufall::models {
namespace {

TEST(Reverse, ReversesBytes)
{
    EXPECT_EQ(Reverse(""), "");
    EXPECT_EQ(Reverse("a"), "a");
    EXPECT_EQ(Reverse("MKv*"), "*vKM");
}

// The copy turns eight bytes at a time and the rest one by one: every
// length around those words, at every offset of the source, must come out
// as a plain reverse, touching nothing past the end of the target.
TEST(Reverse, CopyMatchesPlainReverseAtEveryLengthAndOffset)
{
    const std::string letters = "ACDEFGHIKLMNPQRSTVWYacdefghiklmnpqrstvwy";
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n = 0; offset + n <= letters.size(); ++n) {
            std::string expected = letters.substr(offset, n);
            std::reverse(expected.begin(), expected.end());
            std::string out(n + 8, '#');
            CopyReversed(letters.data() + offset, n, out.data());
            EXPECT_EQ(out.substr(0, n), expected) << offset << " " << n;
            EXPECT_EQ(out.substr(n), std::string(8, '#')) << offset << " " << n;
        }
    }
}

} // namespace
} // namespace zufall::models
