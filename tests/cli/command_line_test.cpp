// The numbers the commands parse themselves, at their exact edges: seeds
// (64 bits, decimal or hexadecimal) and memory sizes (--memory).
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zufall::cli {
namespace {

TEST(ParseSeed, TakesSixtyFourBitsInDecimalOrHexAndNothingElse)
{
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    const Case valid[] = {
        {"0", 0},
        {"18446744073709551615", ~0ull},
        {"0xFFFFFFFFFFFFFFFF", ~0ull},
        {"0x0000000000000000000001", 1}, // leading zeros aside
        {"x2a", 42},
        {"$2A", 42},
        {"0X10", 16},
        {"4294967296", 4294967296ull},
    };
    for (const Case& c : valid)
        EXPECT_EQ(ParseSeed("--seed", c.text), c.value) << c.text;
    const char* invalid[] = {"", "18446744073709551616", "0x10000000000000000", "-1", "+1", " 1", "1 ", "0x",
                             "$", "x", "0x0x1", "1e3", "12a", "0xG"};
    for (const char* text : invalid) {
        try {
            (void)ParseSeed("--seed", text);
            ADD_FAILURE() << "'" << text << "' was taken";
        } catch (const UsageFault& fault) {
            EXPECT_EQ(fault.message, std::string("--seed: '") + text +
                                         "' is not a seed from 0 to 18446744073709551615 (decimal, or "
                                         "hexadecimal after 0x)");
        }
    }
    EXPECT_EQ(ParseSeed("--seed", "4294967295", 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_THROW((void)ParseSeed("--seed", "4294967296", 0xFFFFFFFFu), UsageFault);
}

TEST(ParseMemorySize, TakesBytesOrUnitsOfAtLeastOneMebibyte)
{
    struct Case {
        const char* text;
        std::uint64_t bytes;
    };
    const Case valid[] = {
        {"1048576", 1ull << 20}, {"1M", 1ull << 20}, {"1m", 1ull << 20}, {"1024K", 1ull << 20},
        {"4G", 4ull << 30},      {"2t", 2ull << 40}, {"16777215T", 16777215ull << 40},
    };
    for (const Case& c : valid)
        EXPECT_EQ(ParseMemorySize("--memory", c.text), c.bytes) << c.text;
    const char* invalid[] = {"", "1048575", "1023K", "0M", "16777216T", "18446744073709551616", "4GB", "4 G",
                             " 4G", "-1M", "+1M", "G", "1.5G", "4P"};
    for (const char* text : invalid) {
        try {
            (void)ParseMemorySize("--memory", text);
            ADD_FAILURE() << "'" << text << "' was taken";
        } catch (const UsageFault& fault) {
            EXPECT_EQ(fault.message, std::string("--memory: '") + text +
                                         "' is not a size of 1M or more (bytes, or a number with K, M, G or T)");
        }
    }
}

} // namespace
} // namespace zufall::cli
