// ParseLength against a second model of the length rules, written apart from
// the parser: value or error, and the exact error text.
#include "core/Errors.h"
#include "core/ParseLength.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllOf(const std::string& s, bool (*pred)(char))
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (!pred(c))
            return false;
    return true;
}

std::string WithoutLeadingZeros(const std::string& digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// Compares two digit strings without leading zeros as numbers.
bool NotAbove(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

std::optional<std::int32_t> Model(const std::string& text)
{
    std::string rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    for (const std::string prefix : {"0x", "0X", "$", "x", "X"}) {
        if (rest.rfind(prefix, 0) == 0) {
            const std::string digits = rest.substr(prefix.size());
            if (!AllOf(digits, IsHex))
                return std::nullopt;
            const std::string significant = WithoutLeadingZeros(digits);
            if (significant.size() > 8)
                return std::nullopt;
            const unsigned long value = significant.empty() ? 0 : std::strtoul(significant.c_str(), nullptr, 16);
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        }
    }
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.erase(0, 1);
    }
    if (!AllOf(rest, IsDec))
        return std::nullopt;
    const std::string significant = WithoutLeadingZeros(rest);
    if (!NotAbove(significant, negative ? "2147483648" : "2147483647"))
        return std::nullopt;
    const long long magnitude = significant.empty() ? 0 : std::atoll(significant.c_str());
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0; // a typed text holds no NUL, and what() could not show one
    const auto expected = Model(text);
    try {
        const std::int32_t value = zufall::ParseLength(text);
        if (!expected || *expected != value)
            std::abort();
    } catch (const zufall::EConvertError& e) {
        if (expected || std::string(e.what()) != "'" + text + "' is not a valid integer value")
            std::abort();
    }
    return 0;
}
