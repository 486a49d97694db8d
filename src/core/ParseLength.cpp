/*
 * Turns a typed length into a number in one pass, giving up at the first character that does not
 * fit. After the leading spaces, the first one or two characters choose the hexadecimal or the
 * decimal branch, and each branch checks its range inside its digit loop. No state is kept between
 * calls, and a failure leaves only as an exception.
 */
#include "core/ParseLength.h"

#include "core/Errors.h"

#include <string>

namespace zufall {

namespace {

int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t ParseLength(std::string_view text)
{
    // Always throws; the declared result type just lets callers write it as a return. It captures
    // the whole text, so the message keeps the leading spaces skipped below.
    const auto fail = [&]() -> std::int32_t { throw EConvertError(std::string(text)); };

    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    const std::string_view rest = text.substr(pos);
    if (rest.empty())
        return fail();

    std::size_t prefix = 0;
    if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
        prefix = 1;
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        prefix = 2;

    if (prefix != 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty())
            return fail();
        std::uint64_t value = 0;
        for (const char c : digits) {
            const int digit = HexDigitValue(c);
            if (digit < 0)
                return fail();
            // The value is at most 0xFFFFFFFF here, so 64 bits hold the product and the check
            // below sees it unwrapped.
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // More than eight significant digits: leading zeros keep value 0.
            if (value > 0xFFFFFFFFu)
                return fail();
        }
        // Two's complement: 80000000..FFFFFFFF are the negative numbers.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    std::size_t i = 0;
    bool negative = false;
    if (rest[0] == '+' || rest[0] == '-') {
        negative = rest[0] == '-';
        i = 1;
    }
    if (i == rest.size())
        return fail();
    std::int64_t magnitude = 0;
    // The negative range reaches one further: "-2147483648" passes, while "2147483648" fails at
    // its last digit. Testing after each digit also keeps a very long text from overflowing the
    // 64-bit magnitude.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c < '0' || c > '9')
            return fail();
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return fail();
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace zufall
