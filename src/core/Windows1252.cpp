/*
 * Converts text between UTF-8 and a single-byte code page, going through Unicode code points in
 * both directions. One table serves both ways, so a byte turned into text and back gives the same
 * byte. Decoding is strict and stops at the first character that is malformed or has no byte;
 * encoding cannot fail, because every byte has a code point.
 */
#include "core/Windows1252.h"

#include <array>
#include <cstdint>

namespace zufall {

namespace {

// Bytes 80..9F; the rest of the code page is Latin-1. Undefined bytes map to
// the C1 control of the same value (WHATWG index-windows-1252).
constexpr std::array<char16_t, 32> HighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Lead byte first, then six bits per following byte: U+20AC becomes E2 82 AC. Surrogates are not
// checked here; the code points come from FromWindows1252, which yields none.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at `pos`; returns its length, 0 if malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    // Smallest code point that needs this length. C0 80 would decode to 0, below 0x80, and is
    // refused as overlong.
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (80..BF) or F8..FF cannot start a character.
        return 0;
    }
    // Must come before the loop, which reads up to s[pos + len - 1].
    if (pos + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::optional<unsigned char> ToWindows1252(char32_t cp) noexcept
{
    // U+0080 is in neither range nor in the table, so it has no byte, while U+0081 is found in the
    // table.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

char32_t FromWindows1252(unsigned char byte) noexcept
{
    if (byte >= 0x80 && byte < 0xA0)
        return HighControls[byte - 0x80];
    return byte;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8, std::string* bad)
{
    std::string out;
    // Each character takes at least one byte in UTF-8 and exactly one here, so this is always
    // enough.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(utf8, pos, cp);
        if (len == 0) {
            // The length of a malformed character is unknown, so only its first byte is reported.
            if (bad)
                *bad = std::string(utf8.substr(pos, 1));
            return std::nullopt;
        }
        const auto byte = ToWindows1252(cp);
        if (!byte) {
            if (bad)
                *bad = std::string(utf8.substr(pos, len));
            return std::nullopt;
        }
        out += static_cast<char>(*byte);
        pos += len;
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // Only a lower bound: bytes from 80 up grow to two or three.
    out.reserve(bytes.size());
    for (const char c : bytes)
        AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(c)));
    return out;
}

} // namespace zufall
