/*
 * Feeds ParseLength tables of accepted and rejected texts and compares the 32-bit result or the
 * exact EConvertError message. Together they fix the grammar: optional leading blanks, then either
 * a decimal number with an optional sign or an unsigned hexadecimal one after $, x or 0x.
 */
#include "core/Errors.h"
#include "core/ParseLength.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace zufall;

TEST(ParseLength, AcceptsDecimalAndHexAtTheEdges)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Hex digits fill the 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT32_MIN. Leading
    // zeros do not count towards the size.
    const Case cases[] = {
        {"2000", 2000},       {"   2000", 2000},     {"+5", 5},
        {"-5", -5},           {"007", 7},           {"0", 0},
        {"-0", 0},            {"$7D0", 2000},       {"x7d0", 2000},
        {"X7D0", 2000},       {"0x7D0", 2000},      {"0X7d0", 2000},
        {"2147483647", 2147483647},                 {"-2147483648", INT32_MIN},
        {"0002147483647", 2147483647},              {"$FFFFFFFF", -1},
        {"$0FFFFFFFF", -1},   {"$80000000", INT32_MIN},
        {"$7FFFFFFF", 2147483647},                  {"$0000000000001", 1},
        {" $10", 16},         {"0x0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLength(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseLength, RejectsEverythingElseWithTheTextAsTyped)
{
    // Blanks may stand in front but not behind, and a tab is not a blank. Decimal ends at the
    // signed range and hex at 32 bits, so $100000000 is too large.
    const char* const cases[] = {
        "2000 ",  "- 5",     "+ 5",        "-$7D0",      "+0x7D0",    "2147483648",
        "-2147483649",       "99999999999999999999",     "$100000000", "$1FFFFFFFF",
        "",       "   ",     "+",          "-",          "$",         "x",
        "X",      "0x",      "0X",         "2.000",      "2,000",     "2e3",
        "\t2000", "0x-1",    "$ 1",        "$G",         "12x",       "1 2",
        "\n",     "0$10",    "--5",        "x+1",        "２",       "2000\n",
    };
    for (const char* text : cases) {
        std::string expected = "'";
        expected.append(text).append("' is not a valid integer value");
        EXPECT_THAT([&] { (void)ParseLength(text); }, testing::ThrowsMessage<EConvertError>(expected))
            << '"' << text << '"';
    }
}
