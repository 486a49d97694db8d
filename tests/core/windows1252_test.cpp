#include "core/Windows1252.h"

#include <gtest/gtest.h>

using namespace zufall;

TEST(Windows1252, EncodesWhatTheCodePageHoldsAndRefusesTheRest)
{
    struct Case {
        const char* utf8;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"acdefghiklmnpqrstvwy", "acdefghiklmnpqrstvwy"},
        {"\xC3\xA4", "\xE4"},          // ä
        {"\xE2\x82\xAC", "\x80"},      // €
        {"\xC5\xB8", "\x9F"},          // Ÿ
        {"\xC2\xA0", "\xA0"},          // no-break space
        {"\xC3\xBF", "\xFF"},          // ÿ
        {"\xC2\x81", "\x81"},          // an undefined byte's C1 control
        {" ", " "},
        {"", ""},
        {"\xC2\x80", std::nullopt},    // U+0080: the code page has € there
        {"\xCE\xB1", std::nullopt},    // α
        {"\xF0\x9F\xA7\xAC", std::nullopt}, // an emoji
        {"\xC3", std::nullopt},        // cut short
        {"\xE4", std::nullopt},        // a Latin-1 byte, not UTF-8
        {"\xC0\xAF", std::nullopt},    // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

TEST(Windows1252, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(byte)), byte) << b;
    }
}

TEST(Windows1252, NamesTheCharacterItCannotHold)
{
    std::string bad;
    EXPECT_FALSE(Utf8ToWindows1252("ab\xCE\xB1" "c", &bad));
    EXPECT_EQ(bad, "\xCE\xB1");
}
